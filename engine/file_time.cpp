#include "engine/file_time.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/journal.h"
#include "sources/shooting_time.h"

namespace dorvane {

namespace {

// How a name is opened to look at the file it leads to, without opening the
// file itself: a device's or a pipe's open has effects of its own, and a
// name may lead to one since it was listed (or read from a journal). For a
// run a final symbolic link is followed, as the read followed it, and the
// file it leads to must then be the one read. An undo takes its names from a
// journal, where a link planted since would lead anywhere: there the name
// itself must be the file the run changed.
constexpr int kOpenToLook = O_PATH | O_CLOEXEC;

int LookFlags(const TimeChangeRequest& request) {
  return request.expected != nullptr ? kOpenToLook | O_NOFOLLOW : kOpenToLook;
}

// How the file is then opened to change its time: for writing, only to prove
// the right to change it; nothing is written and the file is never truncated
// or created.
constexpr int kOpenForStamping = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Whether the process holds `capability` in its effective set. Asked once
// per capability and process: the answer does not change during a run.
bool HoldsCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  const auto index = static_cast<std::size_t>(capability / 32);
  return (data[index].effective & (1u << (capability % 32))) != 0;
}

bool MayOverrideOwnership() {
  static const bool may = HoldsCapability(CAP_FOWNER);
  return may;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& st, std::uint64_t device, std::uint64_t inode) {
  return static_cast<std::uint64_t>(st.st_dev) == device &&
         static_cast<std::uint64_t>(st.st_ino) == inode;
}

// Whether the file `st` describes may be changed for `request`; fills the
// refusal of the request's result when not. A file that already has the new
// time is left as it is (`unchanged`): a run killed between writing its
// entry and setting the time leaves such a file, and so does a second name
// of a file the run has just stamped.
bool MayChange(const struct stat& st, TimeChangeRequest& request, uid_t user) {
  TimeChange& change = request.result;
  change.found = st.st_mtim;
  if (const FileExpectation* expected = request.expected; expected != nullptr) {
    if (!SameFile(st, expected->device, expected->inode)) {
      change.replaced = true;
      return false;
    }
    // Changed since: another last-write time, or the one expected with
    // another change time (written to and given that time again, by its
    // user or by a later run).
    const bool atTarget = SameTime(st.st_mtim, request.newTime);
    if (!expected->force && !atTarget &&
        (!SameTime(st.st_mtim, expected->lastWrite) ||
         (expected->changeKnown && !SameTime(st.st_ctim, expected->change)))) {
      change.modified = true;
      return false;
    }
  }
  if (const struct stat* read = request.read; read != nullptr) {
    if (!SameFile(st, static_cast<std::uint64_t>(read->st_dev),
                  static_cast<std::uint64_t>(read->st_ino))) {
      change.replaced = true;
      return false;
    }
    if (!SameTime(st.st_mtim, request.newTime) &&
        (st.st_size != read->st_size || !SameTime(st.st_ctim, read->st_ctim))) {
      change.replaced = true;
      return false;
    }
  }
  if (S_ISREG(st.st_mode) && SameTime(st.st_mtim, request.newTime)) {
    change.unchanged = true;
    return false;
  }
  change.error = CheckStampable(st, user);
  return change.error == 0;
}

// A name under /proc/self/fd that opens the file a descriptor holds.
using DescriptorName = std::array<char, 32>;

DescriptorName NameOfDescriptor(int fd) {
  DescriptorName name{};
  std::snprintf(name.data(), name.size(), "/proc/self/fd/%d", fd);
  return name;
}

// A file of the group on its way through ChangeLastWriteTimes. Descriptors
// opened here are closed here, also when a test's seam ends the run.
struct Opening {
  int look = -1;     // O_PATH descriptor, for a file given by name
  int write = -1;    // the descriptor the change goes through
  bool own = false;  // `write` was opened here
  struct stat status {};
  Opening() = default;
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;
  ~Opening() { Close(); }
  // 0, or the errno value of a close that failed after a change.
  int Close() {
    int error = 0;
    if (own && write >= 0 && close(write) != 0) error = errno;
    if (look >= 0) close(look);
    look = write = -1;
    own = false;
    return error;
  }
};

// Where /proc is not mounted the file is opened for writing by its name,
// without following a link (a link could be turned to a device meanwhile),
// and then must be the file looked at.
int OpenByNameInstead(const std::string& path, const struct stat& looked, bool& replaced) {
  const int fd = open(path.c_str(), kOpenForStamping | O_NOFOLLOW);
  if (fd < 0) return -errno;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    return -error;
  }
  if (!SameFile(st, static_cast<std::uint64_t>(looked.st_dev),
                static_cast<std::uint64_t>(looked.st_ino))) {
    close(fd);
    replaced = true;
    return -1;
  }
  return fd;
}

// An open that a signal broke off is made again.
int OpenAgain(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Looks at the file a request names, and opens it for its change: true when
// it is to change, else its result says why not.
bool Prepare(TimeChangeRequest& request, Opening& file, uid_t user) {
  if (request.descriptor != nullptr && request.descriptor->Get() >= 0) {
    // The file the run read, through the descriptor it read it by.
    file.status = *request.read;
    file.write = request.descriptor->Get();
    return MayChange(file.status, request, user);
  }
  file.look = OpenAgain(request.path->c_str(), LookFlags(request));
  if (file.look < 0 || fstat(file.look, &file.status) != 0) {
    request.result.error = errno;
    return false;
  }
  // An undo of a file the run was given through a symbolic link: the link's
  // target, by its own name, must be the very file the run changed.
  if (request.expected != nullptr && S_ISLNK(file.status.st_mode)) {
    close(file.look);
    file.look = -1;
    char* target = realpath(request.path->c_str(), nullptr);
    if (target == nullptr) {
      request.result.error = errno;
      return false;
    }
    file.look = OpenAgain(target, kOpenToLook | O_NOFOLLOW);
    std::free(target);
    if (file.look < 0 || fstat(file.look, &file.status) != 0) {
      request.result.error = errno;
      return false;
    }
  }
  if (!MayChange(file.status, request, user)) return false;
  // Opened for writing through the descriptor that was looked at.
  const DescriptorName name = NameOfDescriptor(file.look);
  int fd = OpenAgain(name.data(), kOpenForStamping);
  if (fd < 0 && errno == ENOENT && access("/proc/self/fd", X_OK) != 0) {
    fd = OpenByNameInstead(*request.path, file.status, request.result.replaced);
    if (request.result.replaced) return false;
    if (fd < 0) errno = -fd;
  }
  if (fd < 0) {
    request.result.error = errno;
    return false;
  }
  file.write = fd;
  file.own = true;
  return true;
}

// Checks the file once more through the descriptor that changes it, and
// changes it: true when it changed, with its status after the change in
// `after`.
bool Change(TimeChangeRequest& request, Opening& file, uid_t user, struct stat& after) {
  TimeChange& change = request.result;
  struct stat now;
  if (fstat(file.write, &now) != 0) {
    change.error = errno;
    return false;
  }
  // Written to while its line went to the disk: left alone.
  if (!MayChange(now, request, user)) return false;
  const timespec times[2] = {{0, UTIME_OMIT}, request.newTime};  // access, modification
  if (futimens(file.write, times) != 0) {
    change.error = errno;
    return false;
  }
  if (fstat(file.write, &after) != 0) {
    change.error = errno;
    return false;
  }
  if (!SameTime(after.st_mtim, request.newTime)) {
    // Beyond the file system's range: it kept the nearest time it holds.
    change.clamped = true;
    change.error = EOVERFLOW;
    change.found = after.st_mtim;
  }
  return true;
}

void ChangeGroup(std::span<TimeChangeRequest> requests, Journal* journal, ChangeThreads* threads) {
  const std::size_t n = requests.size();
  std::vector<Opening> files(n);
  const uid_t user = geteuid();
  std::string entries;
  std::int64_t count = 0;
  for (std::size_t k = 0; k < n; ++k) {
    TimeChangeRequest& request = requests[k];
    request.result = TimeChange{};
    if (!Prepare(request, files[k], user)) {
      files[k].Close();
      continue;
    }
    if (journal != nullptr) {
      journal->AppendEntry(entries, *request.path, files[k].status, request.newTime);
      ++count;
    }
  }
  // The group's entries are on the disk before the first of its files
  // changes; a journal that cannot be written changes nothing.
  const int recorded = count == 0 ? 0 : journal->WriteEntries(entries, count);
  JournalSeam* const seam = journal != nullptr ? journal->Seam() : nullptr;
  if (seam != nullptr && recorded == 0 && count > 0) seam->EntriesSynced();
  std::vector<struct stat> after(n);
  std::vector<char> changed(n, 0);
  const auto changeOne = [&](std::size_t k) {
    Opening& file = files[k];
    TimeChange& change = requests[k].result;
    if (file.write < 0) return;
    if (recorded != 0) {
      change.error = recorded;
      change.journalFailed = true;
    } else {
      const std::int64_t number = journal != nullptr ? journal->NextChange() : 0;
      if (seam != nullptr) seam->BeforeChange(number);
      changed[k] = Change(requests[k], file, user, after[k]) ? 1 : 0;
      if (seam != nullptr) seam->AfterChange(number);
    }
    // A close that fails after a change may mean the change did not last.
    int closed = file.Close();
    if (FileDescriptor* descriptor = requests[k].descriptor; descriptor != nullptr) {
      if (const int error = descriptor->Close(); closed == 0) closed = error;
    }
    if (closed != 0 && change.error == 0) change.error = closed;
  };
  if (threads != nullptr && n > 1) {
    threads->ForEach(n, changeOne);
  } else {
    for (std::size_t k = 0; k < n; ++k) changeOne(k);
  }
  if (journal == nullptr) return;
  std::string changes;
  std::int64_t lines = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (changed[k] == 0) continue;
    Journal::AppendChange(changes, after[k]);
    ++lines;
  }
  if (lines > 0) journal->WriteChanges(changes, lines);
}

}  // namespace

int CheckStampable(const struct stat& st) { return CheckStampable(st, geteuid()); }

int CheckStampable(const struct stat& st, uid_t effectiveUser) {
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if ((st.st_mode & 0222) == 0) return EACCES;
  // utimensat(2): setting the times to anything but the current time needs
  // ownership or CAP_FOWNER; write permission alone is not enough.
  if (st.st_uid != effectiveUser && !MayOverrideOwnership()) return EPERM;
  return 0;
}

int CheckStampable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (const int error = CheckStampable(st); error != 0) return error;
  // The run opens the file for writing; the dry run asks the same question
  // of the effective ids without the open, which file watchers would see.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

int FileDescriptor::Close() {
  if (fd_ < 0) return 0;
  const int error = close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return error;
}

ChangeThreads::ChangeThreads(std::size_t count) {
  threads_.Start(count, [this] { Work(); });
}

ChangeThreads::~ChangeThreads() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  threads_.Join();
}

void ChangeThreads::RunTasks(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_ && !error_) {
    const std::size_t index = next_++;
    ++running_;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*task_)(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !error_) error_ = error;
    if (--running_ == 0 && (next_ >= count_ || error_)) done_.notify_all();
  }
}

void ChangeThreads::Work() {
  std::unique_lock lock(mutex_);
  std::uint64_t seen = generation_;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    RunTasks(lock);
  }
}

void ChangeThreads::ForEach(std::size_t n, const std::function<void(std::size_t)>& task) {
  std::unique_lock lock(mutex_);
  task_ = &task;
  count_ = n;
  next_ = 0;
  error_ = nullptr;
  ++generation_;
  wake_.notify_all();
  RunTasks(lock);
  done_.wait(lock, [&] { return running_ == 0 && (next_ >= count_ || error_); });
  task_ = nullptr;
  count_ = 0;
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void ChangeLastWriteTimes(std::span<TimeChangeRequest> requests, Journal* journal,
                          ChangeThreads* threads) {
  // Files opened here by name hold two descriptors each: at most this many
  // at once, their entries sharing one sync of the journal. Files that come
  // with their descriptors (a run's, which bounds their number) are one
  // group.
  constexpr std::size_t kByName = 32;
  const bool allGiven = std::all_of(requests.begin(), requests.end(), [](const auto& request) {
    return request.descriptor != nullptr && request.descriptor->Get() >= 0;
  });
  const std::size_t kGroup = allGiven ? std::max<std::size_t>(requests.size(), 1) : kByName;
  for (std::size_t first = 0; first < requests.size(); first += kGroup) {
    ChangeGroup(requests.subspan(first, std::min(kGroup, requests.size() - first)), journal,
                threads);
  }
}

TimeChange ChangeLastWriteTime(const std::string& path, const timespec& newTime, Journal* journal,
                               const FileExpectation* expected, const struct stat* read) {
  TimeChangeRequest request{&path, newTime, expected, read, nullptr, {}};
  ChangeLastWriteTimes(std::span(&request, 1), journal);
  return request.result;
}

TimeChange CheckLastWriteTimeChange(const std::string& path, const timespec& newTime,
                                    const FileExpectation* expected) {
  TimeChangeRequest request{&path, newTime, expected, nullptr, nullptr, {}};
  struct stat st;
  bool looked = (LookFlags(request) & O_NOFOLLOW) != 0 ? lstat(path.c_str(), &st) == 0
                                                       : stat(path.c_str(), &st) == 0;
  // A link an undo meets is looked through, as the change would.
  if (looked && S_ISLNK(st.st_mode)) looked = stat(path.c_str(), &st) == 0;
  if (!looked) {
    request.result.error = errno;
    return request.result;
  }
  if (MayChange(st, request, geteuid())) request.result.error = CheckStampable(path);
  return request.result;
}

int SetFileLastWriteTime(const std::string& path, std::uint32_t packed, Journal* journal) {
  if (packed == 0) return EINVAL;
  const time_t when = PackedToEpoch(packed);
  if (when == kNoTime) return EINVAL;
  return ChangeLastWriteTime(path, timespec{when, 0}, journal).error;
}

}  // namespace dorvane
