#include "support/fitting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dorvane {
namespace {

// Every code unit the same width; remembers what it was asked to measure.
class FixedWidthSurface : public TextSurface {
 public:
  explicit FixedWidthSurface(int charWidth, std::u16string font = u"Fixed", int points = 9)
      : char_width_(charWidth), font_(std::move(font)), points_(points) {}
  int TextWidth(std::u16string_view text) const override {
    measured.emplace_back(text);
    return static_cast<int>(text.size()) * char_width_;
  }
  std::u16string FontName() const override { return font_; }
  int FontPointSize() const override { return points_; }

  mutable std::vector<std::u16string> measured;

 private:
  int char_width_;
  std::u16string font_;
  int points_;
};

TEST(SplitHeadTest, SplitsAtFirstSeparator) {
  struct Case {
    std::u16string text, head, rest;
  };
  const Case cases[] = {
      {u"C:/a.jpg\t2018/03/23 11:47:00", u"C:/a.jpg", u"2018/03/23 11:47:00"},
      {u"a\tb\tc", u"a", u"b\tc"},
      {u"no separator", u"no separator", u""},
      {u"\tleading", u"", u"leading"},
      {u"trailing\t", u"trailing", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    EXPECT_EQ(SplitHead(text, u'\t'), c.head);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(StripLeadingCharTest, RemovesOnlyAnExactLeadingChar) {
  std::u16string text = u".jpg";
  EXPECT_TRUE(StripLeadingChar(text, u'.'));
  EXPECT_EQ(text, u"jpg");
  EXPECT_FALSE(StripLeadingChar(text, u'.'));
  EXPECT_EQ(text, u"jpg");
  std::u16string upper = u"Jpg";
  EXPECT_FALSE(StripLeadingChar(upper, u'j'));
  std::u16string empty;
  EXPECT_FALSE(StripLeadingChar(empty, u'.'));
  std::u16string twice = u"..jpg";
  EXPECT_TRUE(StripLeadingChar(twice, u'.'));
  EXPECT_EQ(twice, u".jpg");
}

TEST(AnsiByteLengthTest, CountsCodePage932Bytes) {
  EXPECT_EQ(AnsiByteLength(u""), 0);
  EXPECT_EQ(AnsiByteLength(u"a"), 1);
  EXPECT_EQ(AnsiByteLength(u"?"), 1);
  EXPECT_EQ(AnsiByteLength(u"\u6F22"), 2);          // a kanji
  EXPECT_EQ(AnsiByteLength(u"\uFF71"), 1);          // half-width katakana
  EXPECT_EQ(AnsiByteLength(u"\u0E01"), 2);          // Thai: not in the code page
  EXPECT_EQ(AnsiByteLength(u"\U0001F600"), 2);      // outside the basic plane: one "？"
  EXPECT_EQ(AnsiByteLength(u"a\u6F22\u0E01?"), 6);  // 1 + 2 + 2 + 1
  EXPECT_EQ(AnsiByteLength(u"\xDC00"), 2);          // a lone low surrogate
}

TEST(IsWidthCorrectedFontTest, PrefixAndSizeList) {
  const std::vector<int> corrected = {11, 13, 14, 16, 17, 19, 20, 32, 34, 35, 37,
                                      38, 40, 41, 53, 55, 56, 58, 59, 61, 62};
  for (int size = 0; size <= 70; ++size) {
    const bool listed = std::find(corrected.begin(), corrected.end(), size) != corrected.end();
    EXPECT_EQ(IsWidthCorrectedFont(u"Ricty Diminished", size), listed) << size;
  }
  EXPECT_TRUE(IsWidthCorrectedFont(u"Ricty Diminished Discord", 14));
  EXPECT_FALSE(IsWidthCorrectedFont(u"ricty diminished", 14));
  EXPECT_FALSE(IsWidthCorrectedFont(u"Ricty", 14));
  EXPECT_FALSE(IsWidthCorrectedFont(u" Ricty Diminished", 14));
}

TEST(MeasureTextWidthTest, CorrectionAddsOnePixelPerSingleByteChar) {
  FixedWidthSurface surface(7);
  EXPECT_EQ(MeasureTextWidth(surface, u"ab", false), 14);
  EXPECT_EQ(surface.measured, std::vector<std::u16string>{u"ab"});
  surface.measured.clear();
  EXPECT_EQ(MeasureTextWidth(surface, u"ab", true), 7 + 1 + 7 + 1);
  EXPECT_EQ(surface.measured, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(MeasureTextWidth(surface, u"a\u6F22", true), 7 + 1 + 7);
  EXPECT_EQ(MeasureTextWidth(surface, u"", true), 0);
}

TEST(FitTextToWidthTest, WorkedExample) {
  FixedWidthSurface surface(10);
  EXPECT_EQ(FitTextToWidth(u"ABCDEFGHIJ", surface, 50), u"A\u2026HIJ");
}

TEST(FitTextToWidthTest, Cases) {
  struct Case {
    std::u16string text;
    int maxWidth;
    std::u16string want;
  };
  const Case cases[] = {
      {u"ABCDEFGHIJ", 100, u"ABCDEFGHIJ"},     // fits exactly
      {u"ABCDEFGHIJ", 99, u"ABC\u2026FGHIJ"},  // half 49: ABCDE is 50
      {u"", 0, u""},
      {u"", 50, u""},
      {u"", -1, u"\u2026"},           // nothing fits a negative width
      {u"ABCDEFGHIJ", 0, u"\u2026"},  // only the ellipsis is left
      {u"ABCDEFGHIJ", -20, u"\u2026"},
      {u"A", 9, u"\u2026"},    // a single character that does not fit
      {u"AB", 10, u"\u2026"},  // head empty: pos falls back to 1
      {u"ABCDEFGHIJ", 5, u"\u2026"},
      {u"ABCDEFGHIJ", 35, u"\u2026IJ"},  // half 17: AB is 20, the head is empty
      {u"/home/user/photos/IMG_0001.JPG", 150, u"/home/\u20260001.JPG"},
  };
  FixedWidthSurface surface(10);
  for (const Case& c : cases) {
    EXPECT_EQ(FitTextToWidth(c.text, surface, c.maxWidth), c.want)
        << "width " << c.maxWidth << " text size " << c.text.size();
  }
}

TEST(FitTextToWidthTest, HeadAndEllipsisWiderThanTheLimitAreReturnedAsTheyAre) {
  // The head is chosen against half the width, the tail removal only stops
  // when nothing follows the ellipsis: with a one-pixel limit and 10-pixel
  // characters the result is the ellipsis alone, still 10 wide.
  FixedWidthSurface surface(10);
  EXPECT_EQ(FitTextToWidth(u"ABC", surface, 1), u"\u2026");
}

TEST(FitTextToWidthTest, CorrectedFontMeasuresCharByChar) {
  // 10 per character plus one per single-byte character: ABCDEFGHIJ is 110.
  FixedWidthSurface corrected(10, u"Ricty Diminished", 14);
  EXPECT_EQ(FitTextToWidth(u"ABCDEFGHIJ", corrected, 110), u"ABCDEFGHIJ");
  // Half of 60 is 30: AB is 22, ABC 33, so the head is A; A…HIJ is 11+10+33=54
  // ("…" is double-byte in code page 932), A…GHIJ would be 65.
  EXPECT_EQ(FitTextToWidth(u"ABCDEFGHIJ", corrected, 60), u"A\u2026HIJ");
  FixedWidthSurface plain(10, u"Ricty Diminished", 12);
  EXPECT_EQ(FitTextToWidth(u"ABCDEFGHIJ", plain, 100), u"ABCDEFGHIJ");
}

}  // namespace
}  // namespace dorvane
