#include "support/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dorvane {

namespace {

std::error_code SystemError(int error) { return {error, std::system_category()}; }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::error_code ReplaceFileContent(const std::string& path, std::string_view content,
                                   bool durable) {
  return ReplaceFileContent(path, std::span<const std::string_view>(&content, 1), durable);
}

std::error_code ReplaceFileContent(const std::string& path,
                                   std::span<const std::string_view> pieces, bool durable) {
  return ReplaceFileContent(
      path,
      [pieces](int fd) {
        for (const std::string_view piece : pieces) {
          if (const int error = WriteFully(fd, piece); error != 0) return error;
        }
        return 0;
      },
      durable);
}

std::error_code ReplaceFileContent(const std::string& path, const std::function<int(int)>& write,
                                   bool durable) {
  // The name itself is replaced, never what a link there leads to: a link
  // planted at the name of a state file would otherwise let a run (as
  // another user, or as root with a user's HOME) replace any file. The
  // rename below never follows a link either, so one planted after this
  // look is replaced by the new file, its target left alone.
  struct stat old;
  const bool existed = lstat(path.c_str(), &old) == 0;
  if (existed && S_ISLNK(old.st_mode)) return SystemError(ELOOP);

  // A name of our own in the same directory (a rename works only within one
  // file system); O_EXCL (and O_NOFOLLOW) make sure no other file, and
  // nothing a link leads to, is written on the way.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return SystemError(errno);
  }
  if (fd < 0) return SystemError(EEXIST);

  int error = 0;
  if (existed && fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = write(fd);
  if (error == 0 && durable && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return SystemError(error);
  }
  if (!durable) return {};
  // The rename itself reaches the disk with the directory; a directory that
  // cannot be synced (some file systems refuse) leaves the new file in place.
  const int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

}  // namespace dorvane
