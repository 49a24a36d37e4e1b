// One line per entry: the escaped form of texts that may hold any byte (file
// names, values read from files), for rows, logs and the run journal.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

// The text with every byte that could split a line, move a column or drive a
// terminal written as a backslash escape, so that the result is valid UTF-8
// without control characters: "\\" for a backslash, "\t", "\r" and "\n", and
// "\xHH" (two upper-case hex digits) for every other C0 control, DEL, each
// byte of a UTF-8 encoded C1 control (U+0080..U+009F) and every byte that is
// not part of a valid UTF-8 sequence. A text without such bytes comes back
// unchanged.
std::string EscapeText(std::string_view text);

// The exact bytes behind an escaped text. False (and `out` untouched) when
// the text holds a backslash not followed by one of the escapes above.
bool UnescapeText(std::string_view text, std::string& out);

}  // namespace dorvane
