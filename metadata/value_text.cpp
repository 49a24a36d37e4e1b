#include "metadata/value_text.h"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {
namespace {

// Divides numerator and denominator by 10, 2, 3 and 5 in turn, each as often
// as it goes into both. A divisor larger than either number is never tried,
// so a signed fraction with a negative part stays as it is.
template <typename T>
void ReduceFraction(T& n, T& d) {
  for (const T divisor : {T{10}, T{2}, T{3}, T{5}}) {
    while (divisor <= n && divisor <= d && n % divisor == 0 && d % divisor == 0) {
      n /= divisor;
      d /= divisor;
    }
  }
}

// The 1/x notation is used for quotients below this; the quotient is held in
// single precision on purpose, as the threshold is tested against that value.
constexpr float kReciprocalLimit = 0.25001f;

double Quotient(std::uint32_t n, std::uint32_t d) {
  return (n == 0 || d == 0) ? 0.0 : static_cast<double>(n) / d;
}

// Byte offset of character `index` (from 0) of a UTF-8 text.
std::size_t CharacterOffset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsUtf8Continuation(static_cast<unsigned char>(text[i]))) continue;
    if (seen++ == index) return i;
  }
  return text.size();
}

// Replaces the character at `index` (from 0) by `c`.
void ReplaceCharacter(std::string& text, std::size_t index, char c) {
  const std::size_t begin = CharacterOffset(text, index);
  const std::size_t end = CharacterOffset(text, index + 1);
  text.replace(begin, end - begin, 1, c);
}

}  // namespace

// std::to_chars rather than printf: the text must not depend on the C locale
// (a decimal comma under some locales), and it rounds exactly as printf's
// "%.Nf" does.
std::string FixedText(double value, int decimals) {
  // Room for the largest double (309 digits) with the decimals any caller
  // asks for.
  char text[400];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return std::string();
  return std::string(text, result.ptr);
}

// The values met here stay below 2^33, so the 64-bit conversion is always
// defined.
std::uint32_t RoundedLow32(double value) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value + 0.5));
}

std::string GeneralRationalText(std::uint32_t n, std::uint32_t d) {
  if (n == 0 || d == 0) return "0";
  ReduceFraction(n, d);
  if (n >= d && n % d == 0) return std::to_string(n / d);
  const float q = static_cast<float>(static_cast<double>(n) / static_cast<double>(d));
  if (q > 0 && q < kReciprocalLimit)
    return Concat({"1/", std::to_string(RoundedLow32(1.0 / static_cast<double>(q)))});
  return Concat({std::to_string(n), "/", std::to_string(d)});
}

// Quotients and reciprocals are formed in 64 bits and printed by their low 32
// bits ("%d"), which keeps -2^31 / -1 defined.
std::string GeneralSRationalText(std::int32_t n32, std::int32_t d32) {
  if (n32 == 0 || d32 == 0) return "0";
  std::int64_t n = n32;
  std::int64_t d = d32;
  ReduceFraction(n, d);
  const auto low32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  };
  if ((n < 0 ? -n : n) >= (d < 0 ? -d : d) && n % d == 0) return std::to_string(low32(n / d));
  const float q = static_cast<float>(static_cast<double>(n) / static_cast<double>(d));
  if (q > 0 && q < kReciprocalLimit) {
    const double reciprocal = 1.0 / static_cast<double>(q) + 0.5;
    return Concat({"1/", std::to_string(low32(static_cast<std::int64_t>(reciprocal)))});
  }
  return Concat({std::to_string(low32(n)), "/", std::to_string(low32(d))});
}

std::string GpsRationalText(std::uint32_t n, std::uint32_t d) {
  return FixedText(Quotient(n, d), 8);
}

std::string FNumberText(std::uint32_t n, std::uint32_t d) { return FixedText(Quotient(n, d), 1); }

std::string FocalLengthText(std::uint32_t n, std::uint32_t d) {
  const std::uint32_t mm = (n == 0 || d == 0) ? 0 : RoundedLow32(Quotient(n, d));
  return Concat({std::to_string(mm), "mm"});
}

std::string ExposureBiasText(std::int32_t n, std::int32_t d) {
  if (n == 0 || d == 0) return "0.0";
  std::string text = FixedText(static_cast<double>(n) / d, 1);
  if (text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

std::string NikonLensValueText(std::uint32_t k, std::uint32_t n, std::uint32_t d) {
  if (n == 0 || d == 0) return "";
  const double value = Quotient(n, d);
  return k < 2 ? std::to_string(RoundedLow32(value)) : FixedText(value, 1);
}

void ComposeLensText(std::string& text) {
  const std::vector<std::string> f = SplitCommaFields(text, 4);
  const auto range = [](const std::string& low, const std::string& high) {
    return low == high ? low : Concat({low, "-", high});
  };
  text = Concat({range(f[0], f[1]), "mm F/", range(f[2], f[3])});
}

// The texts come from code page 932, which decodes to the Basic Multilingual
// Plane only, so their UTF-16 length is their number of characters.
void RewriteExifDate(std::string& text) {
  if (Utf16Length(text) != 19) return;
  ReplaceCharacter(text, 7, '/');
  ReplaceCharacter(text, 4, '/');
}

}  // namespace dorvane
