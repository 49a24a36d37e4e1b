/*
 * Turns arbitrary bytes into one printable line and back. EscapeText walks the text once, trying
 * the named escapes first, then control bytes, then whole UTF-8 sequences, and copies only what
 * gets past all of these. UnescapeText can restore the exact bytes because a literal backslash is
 * doubled on the way out.
 */
#include "support/escape.h"

#include <utility>

#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

}  // namespace

std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    switch (byte) {
      case '\\':
        out += "\\\\";
        ++pos;
        continue;
      case '\t':
        out += "\\t";
        ++pos;
        continue;
      case '\r':
        out += "\\r";
        ++pos;
        continue;
      case '\n':
        out += "\\n";
        ++pos;
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      AppendHexEscape(out, byte);
      ++pos;
      continue;
    }
    // Only the length matters here; the decoded character is dropped. On length 0 a single byte is
    // escaped and the scan resumes at the next one, so a valid sequence right behind a stray byte
    // survives.
    char32_t ignored;
    const std::size_t length = WellFormedUtf8Length(text.substr(pos), ignored);
    if (length == 0) {
      AppendHexEscape(out, byte);
      ++pos;
      continue;
    }
    // The C1 controls U+0080..U+009F, encoded C2 80..C2 9F: some terminals
    // act on them as on ESC sequences.
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[pos + 1]) < 0xA0) {
      // Both bytes are escaped, U+0085 giving "\xC2\x85"; a raw second byte left alone would be
      // invalid UTF-8.
      AppendHexEscape(out, byte);
      AppendHexEscape(out, static_cast<unsigned char>(text[pos + 1]));
      pos += 2;
      continue;
    }
    out.append(text, pos, length);
    pos += length;
  }
  return out;
}

bool UnescapeText(std::string_view text, std::string& out) {
  // Decoding into a local string keeps `out` untouched on every false return.
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (++pos == text.size()) return false;
    switch (text[pos]) {
      case '\\':
        bytes += '\\';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'x': {
        // `pos` stands on the "x", so it and two digits need three bytes; "\x4" has two left and
        // is refused.
        if (text.size() - pos < 3) return false;
        const int high = HexDigitValue(text[pos + 1]);
        const int low = HexDigitValue(text[pos + 2]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
        pos += 2;
        break;
      }
      default:
        return false;
    }
  }
  out = std::move(bytes);
  return true;
}

}  // namespace dorvane
