#include "support/fitting.h"

#include <array>
#include <cstddef>

#include "support/codepage.h"

namespace dorvane {

namespace {

constexpr char16_t kEllipsis = u'\u2026';
constexpr char16_t kFullWidthQuestion = u'\uFF1F';
constexpr std::u16string_view kCorrectedFontPrefix = u"Ricty Diminished";
// The point sizes at which that font's single-byte glyphs draw one pixel
// wider than the width the surface reports for them.
constexpr std::array<int, 21> kCorrectedPointSizes = {11, 13, 14, 16, 17, 19, 20, 32, 34, 35, 37,
                                                      38, 40, 41, 53, 55, 56, 58, 59, 61, 62};

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c < 0xE000; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// Code page 932 holds no character outside the basic plane, and a converter
// that works one code unit at a time turns each surrogate into its own "?".
// Doing that here keeps the text and its round trip the same length.
std::string ToCp932PerCodeUnit(std::u16string_view text) {
  std::u16string units(text);
  for (char16_t& c : units) {
    if (IsSurrogate(c)) c = u'?';
  }
  return Utf8ToCp932(Utf16ToUtf8(units));
}

}  // namespace

std::u16string SplitHead(std::u16string& text, char16_t separator) {
  const std::size_t at = text.find(separator);
  if (at == std::u16string::npos) {
    std::u16string head = std::move(text);
    text.clear();
    return head;
  }
  std::u16string head = text.substr(0, at);
  text.erase(0, at + 1);
  return head;
}

bool StripLeadingChar(std::u16string& text, char16_t c) {
  if (text.empty() || text.front() != c) return false;
  text.erase(0, 1);
  return true;
}

int AnsiByteLength(std::u16string_view text) {
  std::string ansi = ToCp932PerCodeUnit(text);
  const std::u16string back = Utf8ToUtf16(Cp932ToUtf8(ansi));
  if (back != text && back.size() == text.size()) {
    // A character the code page lacks came back as "?": count it as the
    // full-width question mark, which is what a display of it would take.
    std::u16string rebuilt;
    rebuilt.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0 && IsLowSurrogate(text[i]) && IsHighSurrogate(text[i - 1])) continue;
      if (text[i] != back[i] && back[i] == u'?') {
        rebuilt.push_back(kFullWidthQuestion);
      } else {
        rebuilt.push_back(back[i]);
      }
    }
    ansi = Utf8ToCp932(Utf16ToUtf8(rebuilt));
  }
  return static_cast<int>(ansi.size());
}

bool IsWidthCorrectedFont(std::u16string_view fontName, int pointSize) {
  if (!fontName.starts_with(kCorrectedFontPrefix)) return false;
  for (const int size : kCorrectedPointSizes) {
    if (size == pointSize) return true;
  }
  return false;
}

int MeasureTextWidth(const TextSurface& surface, std::u16string_view text, bool corrected) {
  if (!corrected) return surface.TextWidth(text);
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::u16string_view one = text.substr(i, 1);
    width += surface.TextWidth(one);
    if (AnsiByteLength(one) == 1) ++width;
  }
  return width;
}

std::u16string FitTextToWidth(std::u16string_view text, const TextSurface& surface, int maxWidth) {
  const bool corrected = IsWidthCorrectedFont(surface.FontName(), surface.FontPointSize());
  std::u16string fitted(text);
  if (MeasureTextWidth(surface, fitted, corrected) <= maxWidth) return fitted;

  // The head keeps one character fewer than the longest prefix that fits into
  // half the width, but always at least the position in front of the first
  // character.
  const int half = maxWidth / 2;
  std::size_t pos = 0;  // 1-based position of the character the ellipsis goes in front of
  for (std::size_t n = 1; n < fitted.size(); ++n) {
    if (MeasureTextWidth(surface, std::u16string_view(fitted).substr(0, n), corrected) > half) {
      pos = n - 1;
      break;
    }
  }
  if (pos == 0) pos = 1;

  const std::size_t ellipsis = pos - 1;
  fitted.insert(fitted.begin() + static_cast<std::ptrdiff_t>(ellipsis), kEllipsis);
  // Drop characters after the ellipsis until the whole text fits; the head and
  // the ellipsis alone may still be too wide, and are then returned as they are.
  while (ellipsis + 1 < fitted.size()) {
    fitted.erase(ellipsis + 1, 1);
    if (MeasureTextWidth(surface, fitted, corrected) <= maxWidth) break;
  }
  return fitted;
}

}  // namespace dorvane
