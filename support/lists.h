// Text helpers and "|"-delimited label lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

// The ASCII letters a-z in upper case; any other byte unchanged.
inline char UpperAsciiChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// The text with the ASCII letters a-z in upper case; other bytes unchanged.
std::string UpperAscii(std::string_view text);
// True when the texts are equal but for the letter case of ASCII letters.
// Inline: every tag list lookup compares keys with it.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
  }
  return true;
}

// The text without the leading and trailing bytes for which `isBlank` holds.
template <typename IsBlank>
std::string_view TrimIf(std::string_view text, IsBlank isBlank) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}
// Without leading and trailing spaces and tabs.
std::string_view TrimSpacesAndTabs(std::string_view text);
// Without leading and trailing characters up to U+0020 (spaces and control
// characters). In UTF-8 those are exactly the single bytes up to 0x20; no
// byte of a longer sequence is one.
std::string_view TrimControlsAndSpaces(std::string_view text);

// The value of a hexadecimal digit (either case); -1 for any other byte.
int HexDigitValue(char c);

// The texts one after the other. Used instead of operator+ chains that start
// with a literal, in which GCC 12 sees a false -Wrestrict overlap once they
// are inlined into a Release build.
std::string Concat(std::initializer_list<std::string_view> parts);

bool TextEquals(std::string_view text, std::string_view literal);
bool StartsWithText(std::string_view prefix, std::string_view text);
bool StartsWithChar(char c, std::string_view text);
std::string DropFirstChar(std::string_view text);
std::string CharToText(char c);

// Reads exactly `count` decimal digits of `text` from `at` into `out` and
// moves `at` past them. False, with `at` and `out` untouched, when the text
// ends first or one of the bytes is not a digit 0-9.
bool ReadDecimalDigits(std::string_view text, std::size_t& at, std::size_t count, int& out);

// Reads `text` as a decimal integer, optionally signed, within the signed
// 32-bit range. False (and `out` untouched) for anything else.
bool ParseInt32(std::string_view text, std::int32_t& out);

// Splits at every "," without trimming and answers exactly n fields: the first
// n found, padded with empty fields. An empty text has no fields.
std::vector<std::string> SplitCommaFields(std::string_view text, int n);

// Item n (from 0) of a "|"-separated list; empty when n is out of range.
std::string ListItemAt(std::string_view list, int n);
// True when `item` is one of the list's items, ignoring letter case.
bool ListHasItem(std::string_view list, std::string_view item);
// Replaces an empty `text` by `defaultText`.
void DefaultIfEmpty(std::string& text, std::string_view defaultText);
// The text after the first occurrence of `c`; empty when `c` does not occur.
std::string TextAfterChar(std::string_view text, char c);

}  // namespace dorvane
