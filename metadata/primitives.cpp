#include "metadata/primitives.h"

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
  return DecodeU16(b, bigEndian);
}

std::uint32_t ReadU32(ImageStream& stream, bool bigEndian) {
  unsigned char b[4];
  if (stream.Read(b, 4) < 4) return 0;
  return DecodeU32(b, bigEndian);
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

}  // namespace dorvane
