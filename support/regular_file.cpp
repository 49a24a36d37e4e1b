#include "support/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dorvane {

namespace {

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path` with `flags`, once more without O_NOATIME where the process
// may not ask for it (it does not own the file).
int OpenForReading(const char* path, int flags) {
  int fd = OpenRetrying(path, flags);
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME) != 0) {
    fd = OpenRetrying(path, flags & ~O_NOATIME);
  }
  return fd;
}

}  // namespace

int OpenRegularFile(const std::string& path, int extraFlags, struct stat& status, int& error) {
  error = 0;
  const bool noFollow = (extraFlags & O_NOFOLLOW) != 0;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags;
  // The name is looked at before it is opened: opening a device can act on
  // it (a tape rewinds when it is closed, a modem line hangs up), so a name
  // that is no regular file is never opened. Twice at most: a name replaced
  // between the look and the open is looked at once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat named;
    if (::fstatat(AT_FDCWD, path.c_str(), &named, noFollow ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
      error = errno;
      return -1;
    }
    if (noFollow && S_ISLNK(named.st_mode)) {
      error = ELOOP;
      return -1;
    }
    if (!S_ISREG(named.st_mode)) return -1;  // never opened
    const int fd = OpenForReading(path.c_str(), flags);
    if (fd < 0) {
      error = errno;
      return -1;
    }
    if (::fstat(fd, &status) != 0) {
      error = errno;
      ::close(fd);
      return -1;
    }
    if (S_ISREG(status.st_mode) && status.st_dev == named.st_dev && status.st_ino == named.st_ino) {
      return fd;
    }
    // Replaced in between: a pipe opened without waiting for a writer, or a
    // device, is closed again unread.
    ::close(fd);
    if (!S_ISREG(status.st_mode)) return -1;
  }
  error = EAGAIN;  // the name kept changing
  return -1;
}

int OpenListedRegularFile(const char* path, int extraFlags, struct stat& status) {
  const int fd =
      OpenForReading(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | extraFlags);
  if (fd < 0) return -1;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace dorvane
