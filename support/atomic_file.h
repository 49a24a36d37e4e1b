// Replacing a small file whole, so that a failure at any step leaves the old
// content in place.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace dorvane {

// Writes `content` to a new file beside `path`, flushes it to the disk and
// renames it over `path`. A symbolic link at `path` is refused (ELOOP), its
// target left as it was: state files are written at their own name only,
// never where a link someone planted leads. An existing file's permission
// bits are kept; a new one gets the
// usual 0666 less the umask. Answers the system's reason of the first step
// that failed, with `path` as it was and no temporary file left behind; an
// empty error_code on success. With `durable` false nothing is flushed: the
// rename still replaces the file whole, but after a crash of the system the
// file may be empty or hold zeros (for a cache that checks what it reads).
std::error_code ReplaceFileContent(const std::string& path, std::string_view content,
                                   bool durable = true);
// The same with the content given in pieces, written one after another, so
// that a large content need not be copied into one string first.
std::error_code ReplaceFileContent(const std::string& path,
                                   std::span<const std::string_view> pieces, bool durable = true);
// The same with the content written by `write` to the new file's descriptor
// (answering 0 or the errno value), for a content made as it is written:
// then it need not be held whole at any moment.
std::error_code ReplaceFileContent(const std::string& path, const std::function<int(int)>& write,
                                   bool durable = true);

// Writes all of `data` to `fd`, going on after a short write or an
// interruption. 0, or the errno value of the write that failed.
int WriteFully(int fd, std::string_view data);

}  // namespace dorvane
