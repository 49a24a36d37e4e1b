/*
 * Stateless helpers on byte strings: ASCII case, trimming, number reading, and picking items out
 * of comma- or bar-separated lists. Letters and digits are tested by byte range, so the locale
 * plays no part and bytes of multi-byte UTF-8 characters pass unchanged. The trimming functions
 * return views into the caller's text, which must outlive them; the number readers write their
 * results only on success.
 */
#include "support/lists.h"

#include <cctype>
#include <charconv>

namespace dorvane {

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAsciiChar(c);
  return upper;
}

std::string_view TrimSpacesAndTabs(std::string_view text) {
  return TrimIf(text, [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view TrimControlsAndSpaces(std::string_view text) {
  // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
  // trim away UTF-8 text.
  return TrimIf(text, [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  // Summing the sizes first lets the appends below run without regrowing the string.
  for (const std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (const std::string_view part : parts) text += part;
  return text;
}

bool TextEquals(std::string_view text, std::string_view literal) { return text == literal; }

bool StartsWithText(std::string_view prefix, std::string_view text) {
  // substr clamps to the text's end, so a text shorter than the prefix simply compares unequal; an
  // empty prefix matches any text.
  return text.substr(0, prefix.size()) == prefix;
}

bool StartsWithChar(char c, std::string_view text) { return !text.empty() && text.front() == c; }

std::string DropFirstChar(std::string_view text) {
  return text.empty() ? std::string() : std::string(text.substr(1));
}

std::string CharToText(char c) { return std::string(1, c); }

bool ReadDecimalDigits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
  // The first test protects the subtraction, which is unsigned and would wrap to a huge value if
  // `at` lay past the end.
  if (at > text.size() || text.size() - at < count) return false;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  out = value;
  return true;
}

bool ParseInt32(std::string_view text, std::int32_t& out) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // from_chars takes "-" but not "+"; a leading "+" is a valid sign here.
  if (text[0] == '+') {
    start = 1;
    // With the plus skipped, from_chars would accept the minus of "+-5", so that is refused here.
    // The size test comes first because a lone "+" has no text[1].
    if (text.size() == 1 || text[1] == '-') return false;
  }
  std::int32_t value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  // Out-of-range values set `error`; trailing bytes, as in "12x", leave `end` short of `last`.
  if (error != std::errc() || end != last) return false;
  out = value;
  return true;
}

std::vector<std::string> SplitCommaFields(std::string_view text, int n) {
  std::vector<std::string> fields;
  if (n <= 0) return fields;
  fields.reserve(static_cast<std::size_t>(n));
  std::size_t pos = 0;
  // "a,b,c" with n = 2 gives "a" and "b": the rest is dropped, not joined to the last field. After
  // a trailing comma `pos` equals the size, which substr allows, and the field is empty.
  while (!text.empty() && static_cast<int>(fields.size()) < n) {
    const std::size_t comma = text.find(',', pos);
    fields.emplace_back(
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  fields.resize(static_cast<std::size_t>(n));
  return fields;
}

std::string ListItemAt(std::string_view list, int n) {
  if (list.empty() || n < 0) return std::string();
  std::size_t pos = 0;
  // Skips n bars: in "a|b|c" with n = 1, `pos` becomes 2 and the item is "b".
  for (int i = 0; i < n; ++i) {
    const std::size_t bar = list.find('|', pos);
    if (bar == std::string_view::npos) return std::string();
    pos = bar + 1;
  }
  const std::size_t bar = list.find('|', pos);
  return std::string(
      list.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
}

bool ListHasItem(std::string_view list, std::string_view item) {
  if (item.empty()) return false;
  // Bars on both sides make this a test of whole items: "jpg|png" becomes "|JPG|PNG|", which holds
  // "|PNG|" but not "|PN|". An empty list becomes a single "|", too short to match.
  std::string delimited = UpperAscii(list);
  if (delimited.empty() || delimited.front() != '|') delimited.insert(delimited.begin(), '|');
  if (delimited.back() != '|') delimited.push_back('|');
  return delimited.find('|' + UpperAscii(item) + '|') != std::string::npos;
}

void DefaultIfEmpty(std::string& text, std::string_view defaultText) {
  if (text.empty()) text = defaultText;
}

std::string TextAfterChar(std::string_view text, char c) {
  const std::size_t p = text.find(c);
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p + 1));
}

}  // namespace dorvane
