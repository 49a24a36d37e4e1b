/*
 * Pins down the small text helpers at their edges: comparison, ASCII case folding, trimming, digit
 * reading, and the two kinds of list, comma-separated fields and items between "|". The helpers
 * share no state, so each check stands alone. What recurs is the answer for missing input: an
 * empty string, -1 or false rather than an error.
 */
#include "support/lists.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

using Fields = std::vector<std::string>;

TEST(TextHelpers, CompareAndCut) {
  EXPECT_TRUE(TextEquals("0", "0"));
  EXPECT_FALSE(TextEquals("0 ", "0"));
  // The prefix comes first and the text second, so an empty prefix matches, while "abcd" is longer
  // than "abc" and cannot be its start.
  EXPECT_TRUE(StartsWithText("", "abc"));
  EXPECT_TRUE(StartsWithText("ab", "abc"));
  EXPECT_FALSE(StartsWithText("Ab", "abc"));
  EXPECT_FALSE(StartsWithText("abcd", "abc"));
  EXPECT_TRUE(StartsWithChar('.', ".jpg"));
  EXPECT_FALSE(StartsWithChar('.', ""));
  EXPECT_EQ(DropFirstChar(".jpg"), "jpg");
  EXPECT_EQ(DropFirstChar("x"), "");
  EXPECT_EQ(DropFirstChar(""), "");
  EXPECT_EQ(CharToText('|'), "|");
}

TEST(TextHelpers, AsciiCase) {
  EXPECT_EQ(UpperAscii("Exif-jpg 0x1f \xC3\xA9"), "EXIF-JPG 0X1F \xC3\xA9");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("S0:Abc", "s0:aBC"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("abc", "abcd"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));                // 0x5B and 0x7B differ by 32 too
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\xA9", "\xC3\x89"));  // only ASCII letters fold
}

TEST(TextHelpers, TrimAndHexDigits) {
  // The two trims differ in what counts as blank: the first takes only space and tab, so line
  // breaks stop it; the second takes control bytes up to 0x20 as well, and 0x21 is the first byte
  // it keeps.
  const struct {
    const char* text;
    const char* spacesAndTabs;
    const char* controlsAndSpaces;
  } cases[] = {
      {" \t a b \t ", "a b", "a b"},
      {"\r\n x \r\n", "\r\n x \r\n", "x"},
      {"\x01\x20\x21", "\x01\x20\x21", "\x21"},
      {"\xE3\x80\x80x\xE3\x80\x80", "\xE3\x80\x80x\xE3\x80\x80",
       "\xE3\x80\x80x\xE3\x80\x80"},  // U+3000 is no blank
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpacesAndTabs(c.text), c.spacesAndTabs) << c.text;
    EXPECT_EQ(TrimControlsAndSpaces(c.text), c.controlsAndSpaces) << c.text;
  }
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  // Mostly the direct neighbours of the accepted ranges: '/' and ':' enclose the digits, '@' and
  // 'G' the upper-case letters, '`' and 'g' the lower-case ones.
  for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(HexDigitValue(c), -1);
}

TEST(TextHelpers, ReadDecimalDigits) {
  // The position is both input and output: reading two digits at 5 takes "01" and leaves it at 7,
  // on the next slash.
  std::size_t at = 5;
  int value = -1;
  EXPECT_TRUE(ReadDecimalDigits("2023/01/15", at, 2, value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(at, 7u);
  // The text has 10 characters, so 8 and 9 leave two digits and one where three are wanted, and 11
  // lies beyond the end.
  for (const std::size_t start : {std::size_t{8}, std::size_t{9}, std::size_t{11}}) {
    at = start;  // too few digits left, or a start past the end
    EXPECT_FALSE(ReadDecimalDigits("2023/01/15", at, 3, value)) << start;
    EXPECT_EQ(at, start);
  }
  at = 0;
  EXPECT_FALSE(ReadDecimalDigits("2+23", at, 4, value));
  EXPECT_FALSE(ReadDecimalDigits("20 3", at, 4, value));
  EXPECT_EQ(value, 1);  // untouched on failure
  // Asking for zero digits succeeds even on empty text and sets the value to 0.
  EXPECT_TRUE(ReadDecimalDigits("", at, 0, value));
  EXPECT_EQ(value, 0);
}

TEST(SplitCommaFields, AnswersExactlyNFields) {
  EXPECT_EQ(SplitCommaFields("18,55,3.5,5.6", 4), (Fields{"18", "55", "3.5", "5.6"}));
  // A surplus field is dropped, not joined to the last one; a short list is padded with empty
  // fields, so callers can index up to n - 1.
  EXPECT_EQ(SplitCommaFields("18,55,,5.6,9", 4), (Fields{"18", "55", "", "5.6"}));
  EXPECT_EQ(SplitCommaFields("35.0,40.0", 3), (Fields{"35.0", "40.0", ""}));
  EXPECT_EQ(SplitCommaFields("a,", 3), (Fields{"a", "", ""}));
  EXPECT_EQ(SplitCommaFields("", 3), (Fields{"", "", ""}));
  EXPECT_EQ(SplitCommaFields(" a , b", 2), (Fields{" a ", " b"}));
}

TEST(ListHelpers, PickTestAndDefault) {
  const std::string orientation = "?|左上・横(1)|?";
  EXPECT_EQ(ListItemAt(orientation, 0), "?");
  EXPECT_EQ(ListItemAt(orientation, 1), "左上・横(1)");
  EXPECT_EQ(ListItemAt(orientation, 2), "?");
  EXPECT_EQ(ListItemAt(orientation, 3), "");
  EXPECT_EQ(ListItemAt(orientation, -1), "");
  EXPECT_EQ(ListItemAt("", 0), "");
  EXPECT_EQ(ListItemAt("a||b", 1), "");
  EXPECT_EQ(ListItemAt("a||b", 2), "b");

  // Outer bars make no difference and case is ignored. "SW" fails because the bar separates the
  // letters, and an empty item is refused although a substring search would find it anywhere.
  for (const char* list : {"S|W", "|S|W|"}) {
    EXPECT_TRUE(ListHasItem(list, "S")) << list;
    EXPECT_TRUE(ListHasItem(list, "s")) << list;
    EXPECT_TRUE(ListHasItem(list, "W")) << list;
    EXPECT_FALSE(ListHasItem(list, "N")) << list;
    EXPECT_FALSE(ListHasItem(list, "SW")) << list;
    EXPECT_FALSE(ListHasItem(list, "")) << list;
  }
  EXPECT_TRUE(ListHasItem("S|W", "S|W"));  // a plain substring search

  std::string empty;
  DefaultIfEmpty(empty, "不明");
  EXPECT_EQ(empty, "不明");
  std::string blank(" ");
  DefaultIfEmpty(blank, "不明");
  EXPECT_EQ(blank, " ");

  EXPECT_EQ(TextAfterChar("0,200", ','), "200");
  // The cut is at the first comma, so later ones stay in the result.
  EXPECT_EQ(TextAfterChar("1,2,3", ','), "2,3");
  EXPECT_EQ(TextAfterChar("200", ','), "");
  EXPECT_EQ(TextAfterChar(",", ','), "");
}

}  // namespace
}  // namespace dorvane
