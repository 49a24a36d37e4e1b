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

// The descriptor `fd` when it is open on a regular file, its status in
// `status`; else it is closed unread, and -1 (with `error` set when even its
// status could not be taken).
int KeepRegular(int fd, struct stat& status, int& error) {
  if (::fstat(fd, &status) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  if (S_ISREG(status.st_mode)) return fd;
  ::close(fd);
  return -1;
}

// A name that is a symbolic link: its target is looked at by the name, and
// only a regular file is opened; the descriptor's own status is then
// compared with it, so that a link turned meanwhile to a device or a pipe
// leaves that unopened or closed again unread.
int OpenLinkedRegularFile(const std::string& path, int flags, struct stat& status, int& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) {
      error = errno;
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
    ::close(fd);
    if (!S_ISREG(status.st_mode)) return -1;
  }
  error = EAGAIN;  // the name kept changing
  return -1;
}

}  // namespace

int OpenRegularFile(const std::string& path, int extraFlags, struct stat& status, int& error) {
  error = 0;
  const bool noFollow = (extraFlags & O_NOFOLLOW) != 0;
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (extraFlags & ~O_NOFOLLOW);
  // The name itself first, never through a link: a regular file (nearly
  // every name a run meets) costs this open and the descriptor's status.
  const int fd = OpenForReading(path.c_str(), flags | O_NOFOLLOW);
  if (fd >= 0) return KeepRegular(fd, status, error);
  const int refusal = errno;
  if (refusal == ELOOP && !noFollow) return OpenLinkedRegularFile(path, flags, status, error);
  if (refusal != ENOENT && refusal != ENOTDIR && refusal != ELOOP) {
    // A socket or a device without its driver (ENXIO), or one the process
    // may not open, is no regular file: said as such, not as a refusal.
    struct stat named;
    if (::lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return -1;
  }
  error = refusal;
  return -1;
}

}  // namespace dorvane
