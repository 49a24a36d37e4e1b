#include "support/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dorvane {
namespace {

TEST(Codepage, Cp932RoundTrips) {
  EXPECT_EQ(Cp932ToUtf8("Canon"), "Canon");
  EXPECT_EQ(Cp932ToUtf8("\x8E\xCA\x90\x5E"), "写真");  // two double-byte kanji
  EXPECT_EQ(Cp932ToUtf8("\xB6\xD2\xD7"), "ｶﾒﾗ");       // half-width katakana
  EXPECT_EQ(Cp932ToUtf8("\x87\x40"), "①");             // an NEC extension
  EXPECT_EQ(Cp932ToUtf8("a\x82"), "a\xEF\xBF\xBD");    // a lead byte cut off
  EXPECT_EQ(Utf8ToCp932("写真\r\n"), "\x8E\xCA\x90\x5E\r\n");
  EXPECT_EQ(Utf8ToCp932("a😀b"), "a?b");  // outside the code page
  EXPECT_EQ(Utf8ToCp932("ファイルのタイムスタンプを設定しました"),
            Utf8ToCp932("ファイル") + Utf8ToCp932("のタイムスタンプを設定しました"));
}

TEST(Codepage, EveryMalformedByteBecomesOneQuestionMarkAndNothingIsSwallowed) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"bad\xff.jpg", "bad?.jpg"},           // a byte that never starts a character
      {"写\xe5\x86.jpg", "\x8E\xCA??.jpg"},  // a character cut off
      {"\xf0\x9f\x98", "???"},               // cut off at the very end
      {"a\x80"
       "b",
       "a?b"},                    // a stray continuation byte
      {"\xed\xa0\x80x", "???x"},  // an encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp932(c.in), c.want) << c.in;
}

TEST(Codepage, Utf16Conversions) {
  EXPECT_EQ(Utf8ToUtf16("a写😀"), (std::u16string{u'a', u'写', 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(u"a写\U0001F600"), "a写😀");
  EXPECT_EQ(Utf16Length("a写😀"), 4u);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(1, 0xFFFD));
  // Every byte of a malformed sequence is one U+FFFD, the rest is kept: no
  // overlong form or encoded surrogate gets through as a character.
  constexpr char16_t r = 0xFFFD;
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80z"), (std::u16string{r, r, u'z'}));
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), (std::u16string{r, r, r}));
  EXPECT_EQ(Utf8ToUtf16("\xF8\x80\x80\x80"), (std::u16string{r, r, r, r}));
  EXPECT_EQ(Utf8ToUtf16("a\xE5\x86"), (std::u16string{u'a', r, r}));
  EXPECT_EQ(Utf8ToUtf16("\x80\xE5\x86\x99"), (std::u16string{r, u'写'}));
}

TEST(Codepage, WellFormedUtf8LengthDecodesOneSequence) {
  const struct {
    std::string_view in;
    std::size_t length;  // 0: not well formed
    char32_t cp;
  } cases[] = {
      // One to four bytes, at the ends of each length's range.
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {{"\0z", 2}, 1, 0},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE5\x86\x99z", 3, U'写'},  // the bytes after it are not looked at
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      // Overlong forms.
      {"\xC0\x80", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // Surrogates, and the characters beside them.
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      {"\xEE\x80\x80", 3, 0xE000},
      // Above U+10FFFF, and leads that start nothing.
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xF8\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      // Cut off, or a continuation byte missing.
      {"", 0, 0},
      {"\xC2", 0, 0},
      {"\xE5\x86", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      {"\xE5\x86z", 0, 0},
      {"\xC2\xC2\x80", 0, 0},
      // Stray continuation bytes.
      {"\x80", 0, 0},
      {"\xBF\x80", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0x12345;
    EXPECT_EQ(WellFormedUtf8Length(c.in, cp), c.length) << testing::PrintToString(c.in);
    if (c.length != 0) {
      EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.in);
    }
  }
}

}  // namespace
}  // namespace dorvane
