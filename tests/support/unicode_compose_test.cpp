#include "support/unicode_compose.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvane {
namespace {

TEST(UnicodeCompose, ComposesLettersWithTheirMarks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain.jpg", "plain.jpg"},
      {"cafe\xCC\x81.jpg", "caf\xC3\xA9.jpg"},             // é
      {"caf\xC3\xA9.jpg", "caf\xC3\xA9.jpg"},              // already composed
      {"Cafe\xCC\x81 A\xCC\x8A", "Caf\xC3\xA9 \xC3\x85"},  // é, Å
      {"u\xCC\x88"
       "ber",
       "\xC3\xBC"
       "ber"},                                       // ü
      {"s\xCC\x8C", "\xC5\xA1"},                     // š (Extended-A)
      {"e\xCC\xA3\xCC\x82", "\xE1\xBB\x87"},         // ệ: two marks in turn
      {"\xD0\x98\xCC\x86", "\xD0\x99"},              // Й
      {"\xE3\x81\x8B\xE3\x82\x99", "\xE3\x81\x8C"},  // か + ゛ = が
      {"\xE3\x81\xAF\xE3\x82\x9A", "\xE3\x81\xB1"},  // は + ゜ = ぱ
      {"\xE3\x82\xAB\xE3\x82\x99", "\xE3\x82\xAC"},  // カ + ゛ = ガ
      {"\xE3\x82\xA6\xE3\x82\x99", "\xE3\x83\xB4"},  // ウ + ゛ = ヴ
      // a mark that composes with nothing stays; a mark at the start too
      {"x\xCC\x81", "x\xCC\x81"},
      {"\xCC\x81"
       "e",
       "\xCC\x81"
       "e"},
      {"\xE3\x81\x82\xE3\x82\x99", "\xE3\x81\x82\xE3\x82\x99"},  // あ has no voiced form
      // not UTF-8: unchanged
      {"e\xCC", "e\xCC"},
      {"\xC0\x80"
       "e\xCC\x81",
       "\xC0\x80"
       "e\xCC\x81"},
      {"\xED\xA0\x80", "\xED\xA0\x80"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposedText(c.text), c.expected) << c.text;
  EXPECT_FALSE(MayCompose("ascii only"));
  EXPECT_TRUE(MayCompose("caf\xC3\xA9"));
}

}  // namespace
}  // namespace dorvane
