// Conversions between UTF-8 (our texts), UTF-16 (display fitting) and code
// page 932 (Shift_JIS with the Windows extensions), the legacy code page of
// TIFF ASCII values and of the log file.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// Decodes code page 932 bytes; bytes below 0x80 decode as ASCII, and bytes the
// code page does not define become U+FFFD.
std::string Cp932ToUtf8(std::string_view bytes);
// Encodes into code page 932; characters it cannot hold become "?".
std::string Utf8ToCp932(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// True for a byte that continues a UTF-8 sequence (10xxxxxx).
inline bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at the start of `text` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), with its code
// point in `cp`; 0 when the text is empty or its first byte starts no such
// sequence.
std::size_t WellFormedUtf8Length(std::string_view text, char32_t& cp);
// Number of UTF-16 code units the UTF-8 text takes.
std::size_t Utf16Length(std::string_view text);

}  // namespace dorvane
