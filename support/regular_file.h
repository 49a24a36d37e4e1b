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
// regular file. The name is opened without following a link, and the
// descriptor's status (fstat) tells what it is: a regular file costs those
// two calls. Anything else found at the name (a pipe, opened without
// waiting for a writer; a directory; a device node, opened without becoming
// the controlling terminal) is closed again unread. A symbolic link is
// looked through by the name first, and only a regular file behind it is
// opened, so a link to a device never opens the device. Answers the
// descriptor with `status` filled, or -1 with `error` set: the system's
// errno value, ELOOP for a link where O_NOFOLLOW was asked, or 0 when the
// name leads to something that is not a regular file.
int OpenRegularFile(const std::string& path, int extraFlags, struct stat& status, int& error);

}  // namespace dorvane
