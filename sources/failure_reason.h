// Why a file's row says 失敗 or 不明: what the window shows in the row's
// tooltip and the command line prints on its standard error.
#pragma once

#include <string>

#include "sources/sidecars.h"

namespace dorvane {

enum class FailureKind {
  kNone,
  kImpossibleDate,  // 不明: the date text is no real calendar date and time
  kOutOfRange,      // 失敗: the date has no file time (before 1980 or after 2107)
  kReadOnly,        // 失敗: the file has no write permission, or its file system is read-only
  kNotOwner,        // 失敗: only the file's owner may set its times
  kNotRegular,      // 失敗: the name leads to a directory, link, device or pipe
  kReplaced,        // 失敗: the name leads to another file than the one read
  kReadRefused,     // 失敗: the system refused to open or read the file (`error`)
  kWriteFailed,     // 失敗: opening for writing or setting the time failed (`error`)
  // A sidecar the date was looked for in:
  kListingRefused,     // 失敗: its folder could not be listed (`error`)
  kSidecarRefused,     // 失敗: the system refused to open or read it (`error`)
  kSidecarNotRegular,  // no date from it: not a regular file (never opened)
  kSidecarTooLarge,    // no date from it: over 1 MiB (not read)
  kSidecarNoDate,      // no date from it: malformed, or without a date
};

struct FailureReason {
  FailureKind kind = FailureKind::kNone;
  int error = 0;  // the errno value the system answered, where there was one
  bool operator==(const FailureReason&) const = default;
};

// The reason in English words for the command line, with the system's
// message where there is an errno value: "read refused: Too many open files".
std::string FailureText(const FailureReason& reason);

// Why a sidecar gave no date, as a row's reason (kNone for kNone).
FailureReason SidecarFailure(const SidecarError& error);

}  // namespace dorvane
