#include "support/codepage.h"

#include <gtest/gtest.h>

#include <string>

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
}

}  // namespace
}  // namespace dorvane
