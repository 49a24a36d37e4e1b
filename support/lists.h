// Text helpers and "|"-delimited label lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

// The text with the ASCII letters a-z in upper case; other bytes unchanged.
std::string UpperAscii(std::string_view text);

bool TextEquals(std::string_view text, std::string_view literal);
bool StartsWithText(std::string_view prefix, std::string_view text);
bool StartsWithChar(char c, std::string_view text);
std::string DropFirstChar(std::string_view text);
std::string CharToText(char c);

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
