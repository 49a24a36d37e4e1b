/*
 * Checks that control characters, backslashes and bytes that are not valid UTF-8 become printable
 * escapes, and that unescaping restores the exact bytes. Two tests run both directions, and the
 * last gives the decoder texts it must refuse.
 */
#include "support/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvane {
namespace {

struct EscapeCase {
  const char* name;
  std::string raw;
  std::string escaped;
};

TEST(EscapeText, TableOfCases) {
  // The NUL case passes its length, 8, because a plain literal would stop at the NUL. The C1
  // literal is split since \x takes every hex digit after it and would swallow the 31.
  const EscapeCase cases[] = {
      {"plain ASCII", "/photos/IMG_0001.JPG", "/photos/IMG_0001.JPG"},
      {"Japanese stays", "写真/花.jpg", "写真/花.jpg"},
      {"empty", "", ""},
      {"backslash", "a\\b", "a\\\\b"},
      {"TAB CR LF", "a\tb\rc\nd", "a\\tb\\rc\\nd"},
      {"NUL and ESC", std::string("a\0b\x1b[31m", 8), "a\\x00b\\x1B[31m"},
      {"DEL", "a\x7f", "a\\x7F"},
      {"C1 control CSI",
       "a\xC2\x9B"
       "31m",
       "a\\xC2\\x9B31m"},
      {"first non-control after C1", "\xC2\xA0", "\xC2\xA0"},
      {"invalid lead byte", "bad\xff.jpg", "bad\\xFF.jpg"},
      {"lone continuation", "\x80x", "\\x80x"},
      {"truncated sequence at end", "a\xE3\x81", "a\\xE3\\x81"},
      {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"four-byte emoji stays", "\xF0\x9F\x93\xB7", "\xF0\x9F\x93\xB7"},
      {"text that looks escaped", "\\x41", "\\\\x41"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(EscapeText(c.raw), c.escaped) << c.name;
    std::string back;
    EXPECT_TRUE(UnescapeText(c.escaped, back)) << c.name;
    EXPECT_EQ(back, c.raw) << c.name;
  }
}

TEST(EscapeText, EveryByteRoundTripsAndNoLineBreakSurvives) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Ascending bytes never put a continuation byte after a lead byte, so each one from 0x80 up is
  // escaped singly; doubling adds the pair 0xFF, 0x00.
  const std::string escaped = EscapeText(all + all);
  EXPECT_EQ(escaped.find_first_of("\t\r\n"), std::string::npos);
  std::string back;
  ASSERT_TRUE(UnescapeText(escaped, back));
  EXPECT_EQ(back, all + all);
}

TEST(UnescapeText, RejectsMalformedEscapes) {
  for (const char* bad : {"a\\", "\\q", "\\x4", "\\xG0", "\\x"}) {
    // The preset text shows that a failed call leaves the output alone.
    std::string out = "kept";
    EXPECT_FALSE(UnescapeText(bad, out)) << bad;
    EXPECT_EQ(out, "kept") << bad;
  }
  std::string out;
  EXPECT_TRUE(UnescapeText("\\x4a\\x4A", out));
  EXPECT_EQ(out, "JJ");
}

}  // namespace
}  // namespace dorvane
