#include "metadata/primitives.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace dorvane {

bool MatchSignature(ImageStream& stream, const char* signature) {
  const std::size_t n = std::strlen(signature);
  if (n == 0) return false;
  const std::int64_t start = stream.Position();
  char buffer[32];
  bool match = n <= sizeof buffer &&
               stream.Read(buffer, static_cast<std::int64_t>(n)) == static_cast<std::int64_t>(n) &&
               std::memcmp(buffer, signature, n) == 0;
  if (!match) stream.Seek(start);
  return match;
}

std::uint32_t ReadU16(ImageStream& stream, bool bigEndian) {
  unsigned char b[2];
  if (stream.Read(b, 2) < 2) return 0;
  return bigEndian ? (std::uint32_t{b[0]} << 8) | b[1] : (std::uint32_t{b[1]} << 8) | b[0];
}

std::uint32_t ReadU32(ImageStream& stream, bool bigEndian) {
  unsigned char b[4];
  if (stream.Read(b, 4) < 4) return 0;
  if (bigEndian) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
  }
  return (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) |
         b[0];
}

double DecodeEvCode(std::int32_t code) {
  const double sign = code < 0 ? -1.0 : 1.0;
  // The magnitude in 64 bits, so that the most negative code has one.
  const std::int64_t m = code < 0 ? -static_cast<std::int64_t>(code) : code;
  float f = static_cast<float>(m & 31);
  const std::int64_t w = m - (m & 31);
  // Thirds of a step are stored as 12 and 20 of 32; single precision as the
  // camera firmware's tables use.
  if (f == 12.0f) {
    f = 32.0f / 3.0f;
  } else if (f == 20.0f) {
    f = 64.0f / 3.0f;
  }
  return (static_cast<double>(w) + static_cast<double>(f)) * sign / 32.0;
}

std::string IntToText(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  return text;
}

std::string FixedText(double value, int decimals) {
  // Room for the largest double (309 digits) with the decimals any caller
  // asks for; to_chars rounds exactly as printf does.
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string();
  return std::string(text, result.ptr);
}

std::string U16ToText(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%hu", value);
  return text;
}

}  // namespace dorvane
