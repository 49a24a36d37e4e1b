/*
 * Builds the message for a failure: its kind picks a fixed phrase, and a nonzero errno value adds
 * the system's wording.
 */
#include "engine/failure_reason.h"

#include <cstring>

namespace dorvane {

std::string FailureText(const FailureReason& reason) {
  std::string text;
  switch (reason.kind) {
    // Returns before the errno step, so this kind gives an empty string even when an error is set.
    case FailureKind::kNone:
      return text;
    case FailureKind::kImpossibleDate:
      text = "impossible date";
      break;
    case FailureKind::kOutOfRange:
      text = "date outside 1980..2107";
      break;
    case FailureKind::kReadOnly:
      text = "read-only file";
      break;
    case FailureKind::kNotOwner:
      text = "not the file's owner";
      break;
    case FailureKind::kNotRegular:
      text = "not a regular file";
      break;
    case FailureKind::kReplaced:
      text = "file replaced since it was read";
      break;
    case FailureKind::kReadRefused:
      text = "read refused";
      break;
    case FailureKind::kWriteFailed:
      text = "time not set";
      break;
  }
  // For example, kWriteFailed with EPERM gives "time not set: Operation not permitted"; with 0 the
  // phrase stands alone.
  if (reason.error != 0) {
    text += ": ";
    text += std::strerror(reason.error);
  }
  return text;
}

}  // namespace dorvane
