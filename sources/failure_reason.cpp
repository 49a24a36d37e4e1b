/*
 * Puts the reason a file failed into words, and translates sidecar faults into the same kind of
 * reason so that both can be shown alike. A reason pairs a kind with an errno value, and a value
 * of 0 means that the system gave no message.
 */
#include "sources/failure_reason.h"

#include <cstring>

namespace dorvane {

std::string FailureText(const FailureReason& reason) {
  std::string text;
  switch (reason.kind) {
    case FailureKind::kNone:
      // Returns at once, so no errno text is added even if `error` is set.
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
    case FailureKind::kListingRefused:
      text = "folder listing refused";
      break;
    case FailureKind::kSidecarRefused:
      text = "sidecar read refused";
      break;
    case FailureKind::kSidecarNotRegular:
      text = "sidecar not a regular file";
      break;
    case FailureKind::kSidecarTooLarge:
      text = "sidecar over 1 MiB";
      break;
    case FailureKind::kSidecarNoDate:
      text = "sidecar malformed or without a date";
      break;
  }
  // Tested for every other kind alike, not just those that usually carry an errno value. The
  // message is copied into `text` immediately, because a later strerror call may reuse its
  // storage.
  if (reason.error != 0) {
    text += ": ";
    text += std::strerror(reason.error);
  }
  return text;
}

// Only the two refusals pass their errno value on. The other faults are findings about the sidecar
// itself, so they carry 0 and FailureText adds no system message to them.
FailureReason SidecarFailure(const SidecarError& error) {
  switch (error.fault) {
    case SidecarFault::kNone:
      return {};
    case SidecarFault::kListingRefused:
      return {FailureKind::kListingRefused, error.error};
    case SidecarFault::kReadRefused:
      return {FailureKind::kSidecarRefused, error.error};
    case SidecarFault::kNotRegular:
      return {FailureKind::kSidecarNotRegular, 0};
    case SidecarFault::kTooLarge:
      return {FailureKind::kSidecarTooLarge, 0};
    case SidecarFault::kNoDate:
      return {FailureKind::kSidecarNoDate, 0};
  }
  return {};
}

}  // namespace dorvane
