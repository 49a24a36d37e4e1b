/*
 * Pins down, by exact string comparison, how raw metadata numbers and strings become display text.
 * The tests run tables of inputs through the formatting functions with EXPECT checks, so one wrong
 * row does not hide the rows after it. Number formatters return a new string, while the lens and
 * date functions edit the string they are given.
 */
#include "metadata/value_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dorvane {
namespace {

// Rounding works on the stored double: 0.05 is held slightly above its decimal value and gives
// 0.1, while 0.25 is exact and goes to 0.2. A negative value that rounds to zero keeps its sign.
TEST(ValueText, FixedRoundsAsPrintfDoes) {
  const struct {
    double value;
    int decimals;
    const char* want;
  } cases[] = {
      {2.8, 1, "2.8"},
      {0.05, 1, "0.1"},
      {0.25, 1, "0.2"},  // an exact tie goes to the even digit
      {-0.04, 1, "-0.0"},
      {35.0, 8, "35.00000000"},
      {1e20, 0, "100000000000000000000"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedText(c.value, c.decimals), c.want) << c.value;
}

// A zero numerator or denominator yields the zero text of each format, so nothing divides by zero.
// Focal lengths round halves up, unlike FixedText: 25/10 gives 3mm and 245/10 gives 25mm, where a
// tie to even would give 2 and 24.
TEST(ValueText, Rationals) {
  const struct {
    std::uint32_t n, d;
    const char* general;
    const char* gps;
    const char* fNumber;
    const char* focalLength;
  } cases[] = {
      {0, 0, "0", "0.00000000", "0.0", "0mm"},
      {5, 0, "0", "0.00000000", "0.0", "0mm"},
      {0, 5, "0", "0.00000000", "0.0", "0mm"},
      {1, 250, "1/250", "0.00400000", "0.0", "0mm"},
      {10, 1250, "1/125", "0.00800000", "0.0", "0mm"},
      {1, 4, "1/4", "0.25000000", "0.2", "0mm"},
      {1, 3, "1/3", "0.33333333", "0.3", "0mm"},
      {3, 1000, "1/333", "0.00300000", "0.0", "0mm"},
      {3, 10, "3/10", "0.30000000", "0.3", "0mm"},
      {25, 10, "5/2", "2.50000000", "2.5", "3mm"},
      {245, 10, "49/2", "24.50000000", "24.5", "25mm"},
      {300, 10, "30", "30.00000000", "30.0", "30mm"},
      {4294967295u, 1, "4294967295", "4294967295.00000000", "4294967295.0", "4294967295mm"},
      {1, 4294967295u, "1/0", "0.00000000", "0.0", "0mm"},  // the reciprocal's low 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
    EXPECT_EQ(GeneralRationalText(c.n, c.d), c.general);
    EXPECT_EQ(GpsRationalText(c.n, c.d), c.gps);
    EXPECT_EQ(FNumberText(c.n, c.d), c.fNumber);
    EXPECT_EQ(FocalLengthText(c.n, c.d), c.focalLength);
  }
}

// Exposure bias carries a sign even when it rounds to zero, as 10/1250 = 0.008 gives +0.0; only a
// true zero has none. The general text leaves a minus on the denominator, so 1/-3 stays as it is.
TEST(ValueText, SignedRationals) {
  const struct {
    std::int32_t n, d;
    const char* general;
    const char* exposureBias;
  } cases[] = {
      {0, 3, "0", "0.0"},
      {3, 0, "0", "0.0"},
      {-2, 3, "-2/3", "-0.7"},
      {1, 3, "1/3", "+0.3"},
      {-1, 3, "-1/3", "-0.3"},
      {1, -3, "1/-3", "-0.3"},
      {6, -3, "-2", "-2.0"},
      {-6, 3, "-2", "-2.0"},
      {10, 1250, "1/125", "+0.0"},
      {-10, -1250, "1/125", "+0.0"},
      {25, 10, "5/2", "+2.5"},
      {INT32_MIN, -1, "-2147483648", "+2147483648.0"},  // the quotient's low 32 bits
      {1, INT32_MIN, "1/-2147483648", "-0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.d));
    EXPECT_EQ(GeneralSRationalText(c.n, c.d), c.general);
    EXPECT_EQ(ExposureBiasText(c.n, c.d), c.exposureBias);
  }
}

TEST(ValueText, NikonLens) {
  EXPECT_EQ(NikonLensValueText(0, 495, 10), "50");  // focal lengths round to whole mm
  EXPECT_EQ(NikonLensValueText(1, 55, 1), "55");
  EXPECT_EQ(NikonLensValueText(2, 35, 10), "3.5");  // apertures keep one decimal
  EXPECT_EQ(NikonLensValueText(3, 0, 10), "");      // unknown: empty field
  EXPECT_EQ(NikonLensValueText(2, 10, 0), "");

  // Four comma-separated values: two focal lengths, then two apertures. Equal ends collapse to
  // one, which also holds for two empty ones; a single empty end keeps the dash.
  const struct {
    const char* values;
    const char* want;
  } cases[] = {
      {"18,55,3.5,5.6", "18-55mm F/3.5-5.6"},
      {"50,50,1.8,1.8", "50mm F/1.8"},
      {"18,55,,5.6", "18-55mm F/-5.6"},
      {",,,", "mm F/"},
  };
  for (const auto& c : cases) {
    std::string text = c.values;
    ComposeLensText(text);
    EXPECT_EQ(text, c.want) << c.values;
  }
}

// Length in characters decides, not content: with exactly 19, the characters at index 4 and 7
// become slashes whatever they were, and the colons of the time stay.
TEST(ValueText, ExifDate) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"2018:03:23 11:47:00", "2018/03/23 11:47:00"},
      {"2018:03:23 11:47:00 ", "2018:03:23 11:47:00 "},  // 20 characters: untouched
      {"2018:03:23", "2018:03:23"},
      {"    :  :     :  :  ", "    /  /     :  :  "},  // any 19 characters
      {"abcdefghijklmnopqrs", "abcd/fg/ijklmnopqrs"},
      // A double-byte digit: 20 bytes, 19 characters.
      {"\xEF\xBC\x92"
       "018:03:23 11:47:00",
       "\xEF\xBC\x92"
       "018/03/23 11:47:00"},
      // A double-byte character where a colon was: replaced by one byte.
      {"2018\xEF\xBC\x9A"
       "03:23 11:47:00",
       "2018/03/23 11:47:00"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    RewriteExifDate(text);
    EXPECT_EQ(text, c.want) << c.text;
  }
}

}  // namespace
}  // namespace dorvane
