// Shortening texts to a pixel width with a middle ellipsis.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// What the fitting needs of a drawing surface: the width of a text in its
// current font, and that font's family name and size in points.
class TextSurface {
 public:
  virtual ~TextSurface() = default;
  virtual int TextWidth(std::u16string_view text) const = 0;
  virtual std::u16string FontName() const = 0;
  virtual int FontPointSize() const = 0;
};

// Returns the part before the first `separator` and leaves the part after it
// in `text`; without a separator returns the whole text and empties `text`.
std::u16string SplitHead(std::u16string& text, char16_t separator);
// Removes a leading `c` and answers true; otherwise answers false.
bool StripLeadingChar(std::u16string& text, char16_t c);
// Bytes the text takes in code page 932, a character it cannot hold counting
// as the full-width question mark (2 bytes).
int AnsiByteLength(std::u16string_view text);
bool IsWidthCorrectedFont(std::u16string_view fontName, int pointSize);
int MeasureTextWidth(const TextSurface& surface, std::u16string_view text, bool corrected);
std::u16string FitTextToWidth(std::u16string_view text, const TextSurface& surface, int maxWidth);

}  // namespace dorvane
