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

// 16-bit unsigned value in the given byte order; 0 on a short read.
std::uint32_t ReadU16(ImageStream& stream, bool bigEndian);
// 32-bit bit pattern in the given byte order; 0 on a short read.
std::uint32_t ReadU32(ImageStream& stream, bool bigEndian);

// Exposure code in 1/32 EV steps, where a third of a step is stored as 12 and
// two thirds as 20.
double DecodeEvCode(std::int32_t code);

std::string IntToText(std::int32_t value);   // "%i"
std::string U16ToText(std::uint16_t value);  // "%hu"
// printf's "%.Nf" without the process locale: the window runs under the
// user's locale, and a decimal comma would change the values.
std::string FixedText(double value, int decimals);

}  // namespace dorvane
