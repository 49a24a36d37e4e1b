// One copy of the window per user: a lock file held with flock() for the
// whole life of the process. The kernel drops the lock when the process
// ends, however it ends, so a crashed copy never blocks the next start.
#pragma once

#include <string>

namespace dorvane {

inline constexpr const char* kSingleInstanceName = "Kelvora_is_running";

// The user's runtime directory ($XDG_RUNTIME_DIR), or the temporary
// directory when there is none; the lock file's name then carries the uid.
std::string SingleInstanceLockPath(const std::string& name);

class SingleInstanceLock {
 public:
  // Tries to take the lock at `lockPath`. When the file cannot be opened at
  // all the process runs as if it were the only copy.
  explicit SingleInstanceLock(const std::string& lockPath);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True when another process (or another lock object) holds the lock.
  bool AlreadyRunning() const { return already_running_; }

 private:
  int fd_ = -1;
  bool already_running_ = false;
};

}  // namespace dorvane
