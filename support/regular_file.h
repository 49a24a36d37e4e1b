// Opening a file for reading only when it is a regular file, so that no
// byte is read from a pipe or a device under a picture's or a sidecar's
// name.
#pragma once

#include <sys/stat.h>

#include <string>

namespace dorvane {

// Opens `path` for reading (O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
// with `extraFlags` added: O_NOFOLLOW refuses a link at the name, O_NOATIME
// is dropped again for a file whose owner this process is not) when it is a
// regular file. The name's status is looked at first and nothing else is
// opened; the descriptor's own status is then compared with it, so a name
// replaced in between by a pipe or a device is closed again unread (a pipe
// opened without blocking, a device never read). A regular file costs the
// look, the open and the descriptor's status. Answers the descriptor with
// `status` filled, or -1 with `error` set: the system's errno value, ELOOP
// for a link where O_NOFOLLOW was asked, or 0 when the name leads to
// something that is not a regular file (a directory, a pipe, a device).
int OpenRegularFile(const std::string& path, int extraFlags, struct stat& status, int& error);

// The same for a name its directory's listing gave as a regular file a
// moment ago (PathStore::SeenAsRegularFile), without the look: the name is
// opened with O_NOFOLLOW added, so a link put in its place is refused
// (ELOOP), and what the descriptor's status says is not a regular file (a
// pipe made there since, opened without waiting for a writer) is closed
// again unread. Answers -1 on any of that, and on every error; the caller
// then opens the name with OpenRegularFile, which says why. A file costs the
// open and the descriptor's status.
int OpenListedRegularFile(const char* path, int extraFlags, struct stat& status);

}  // namespace dorvane
