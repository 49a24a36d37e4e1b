// The byte-level reads every container reader is built from.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/image_stream.h"

namespace dorvane {

// True when the next bytes equal `signature` (its length without the NUL).
// On a mismatch, or when the file ends inside it, the position is restored.
// An empty signature answers false and touches nothing.
bool MatchSignature(ImageStream& stream, const char* signature);

// 16-bit unsigned value and 32-bit bit pattern of the bytes at `b`, in the
// given byte order. Inline: the IFD walker decodes seven per entry.
inline std::uint32_t DecodeU16(const unsigned char* b, bool bigEndian) {
  return bigEndian ? (std::uint32_t{b[0]} << 8) | b[1] : (std::uint32_t{b[1]} << 8) | b[0];
}
inline std::uint32_t DecodeU32(const unsigned char* b, bool bigEndian) {
  return bigEndian ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                         (std::uint32_t{b[2]} << 8) | b[3]
                   : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) |
                         (std::uint32_t{b[1]} << 8) | b[0];
}

// 16-bit unsigned value in the given byte order; 0 on a short read.
std::uint32_t ReadU16(ImageStream& stream, bool bigEndian);
// 32-bit bit pattern in the given byte order; 0 on a short read.
std::uint32_t ReadU32(ImageStream& stream, bool bigEndian);

// Exposure code in 1/32 EV steps, where a third of a step is stored as 12 and
// two thirds as 20.
double DecodeEvCode(std::int32_t code);

// Decimal texts for TagList values: "%i" and "%hu", without grouping. Both
// are std::to_string, which never depends on the locale.
inline std::string IntToText(std::int32_t value) { return std::to_string(value); }
inline std::string U16ToText(std::uint16_t value) { return std::to_string(value); }

}  // namespace dorvane
