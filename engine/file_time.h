// Changing a file's last-write time: the one way the run, the window and an
// undo change a file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "engine/worker_threads.h"

namespace dorvane {

class Journal;

// A descriptor a run keeps from the read of a file to the change of its
// time, closed with it. A copy holds none: a file whose decision was copied
// is opened by its name for the change.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor& /*other*/) {}
  FileDescriptor& operator=(const FileDescriptor& other) {
    if (this != &other) Close();
    return *this;
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() { Close(); }
  int Get() const { return fd_; }
  // 0, or the errno value of a close that failed.
  int Close();

 private:
  int fd_ = -1;
};

// Threads that make the changes of a group at the same time, so that a slow
// file system (a network share) has many calls in flight. Hand-offs block:
// no thread spins while it waits.
class ChangeThreads {
 public:
  explicit ChangeThreads(std::size_t count);
  ~ChangeThreads();
  ChangeThreads(const ChangeThreads&) = delete;
  ChangeThreads& operator=(const ChangeThreads&) = delete;
  // Runs task(i) for every i below n, on the threads and the calling one,
  // and returns once every task that began has ended. After a task throws,
  // no further task begins, and the first exception is thrown here.
  void ForEach(std::size_t n, const std::function<void(std::size_t)>& task);

 private:
  void Work();
  void RunTasks(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};  // the next task a thread claims
  std::atomic<bool> failed_{false};   // a task threw: no further one begins
  std::size_t running_ = 0;           // threads inside the group
  std::uint64_t generation_ = 0;
  std::exception_ptr error_;
  bool stopping_ = false;
  WorkerThreads threads_;
};

// Whether this process may set the last-write time of the file `st`
// describes, as far as its status tells: 0, or the errno value the run would
// meet. Setting an explicit time needs the file's owner as the effective user
// or the capability that overrides ownership (CAP_FOWNER); a file without any
// write permission bit is read-only, also for root (EACCES); only regular
// files are stamped (EISDIR for a directory, EINVAL for anything else). The
// run and the dry run both decide with it.
int CheckStampable(const struct stat& st);
// The same for a process whose effective user is `effectiveUser`.
int CheckStampable(const struct stat& st, uid_t effectiveUser);
// The dry run's whole test for `path`: CheckStampable on its status, then
// write access for the effective ids (which also refuses a read-only file
// system), all without opening the file for writing. 0 or an errno value.
int CheckStampable(const std::string& path);

// The file an undo may change: the same device and inode, still with the
// last-write time the run set and, when the journal knows it, the change
// time that change left (a later change of the file, by its user or by
// another run, moves it). `force` sets the time whatever the file's times.
struct FileExpectation {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec lastWrite{};
  bool changeKnown = false;
  timespec change{};
  bool force = false;
};

struct TimeChange {
  int error = 0;               // errno value; 0 when changed, or left alone below
  bool replaced = false;       // the name leads to another file than expected, or
                               // the file read was written to since
  bool modified = false;       // the file's times are no longer the expected ones
  bool unchanged = false;      // the file had the new time already: nothing written
  bool clamped = false;        // the file system kept another time (`found`):
                               // the time is beyond its range (error EOVERFLOW)
  bool journalFailed = false;  // the journal could not be written (`error`
                               // is its reason): the file was left alone
  timespec found{};            // the last-write time the file had (when looked at)
};

// One file whose time is to change, and what came of it.
struct TimeChangeRequest {
  const std::string* path = nullptr;
  timespec newTime{};
  // For an undo: the file the run changed, as it left it.
  const FileExpectation* expected = nullptr;
  // For a run: the file as it was read (its status taken before its bytes
  // were). Another device or inode means the name was replaced since; the
  // same inode with another size or change time means it was written to
  // since, and the date read may no longer be its own.
  const struct stat* read = nullptr;
  // For a run: the descriptor the file was read through (`read` is its
  // status, taken from it before its bytes were read), which the change
  // then goes through; it is closed once the change is made. Without one
  // the file is opened by its name.
  FileDescriptor* descriptor = nullptr;
  TimeChange result;
};

// Changes the last-write time of every requested file, a group at a time:
//   1. a file given by its descriptor is that file (nothing is asked of the
//      system before step 5); any other name is opened
//      without opening the file itself (O_PATH), so that no device or pipe
//      is ever opened, and its status is taken from that descriptor; for an
//      undo (`expected`) a final symbolic link is not followed blindly: its
//      target is opened by its own name and must be the file expected;
//   2. a file that is not the one expected or read, or not a regular file
//      this process may stamp, is left alone (see TimeChange);
//   3. one opened by name is opened for writing through that very
//      descriptor (never truncated, nothing written: only to prove the right
//      to change it), so the file opened is the file checked;
//   4. their journal entries go out in one write and are on the disk before
//      anything changes; when that fails, no file is changed and each says
//      so (`journalFailed`), and so does every later group;
//   5. then, file by file, its status is taken again from the descriptor
//      that changes it and checked as in 2 (a save in place meanwhile leaves
//      the file alone), only its last-write time is set (the access time is
//      left alone), its status is taken once more, and its "changed" line
//      with the change time the change left follows the group's entries
//      into the journal.
// With `threads`, the changes of each group (step 5) are made on them.
void ChangeLastWriteTimes(std::span<TimeChangeRequest> requests, Journal* journal,
                          ChangeThreads* threads = nullptr);

// ChangeLastWriteTimes for one file.
TimeChange ChangeLastWriteTime(const std::string& path, const timespec& newTime, Journal* journal,
                               const FileExpectation* expected = nullptr,
                               const struct stat* read = nullptr);
// What ChangeLastWriteTime would answer, found without opening the file for
// writing and without changing anything.
TimeChange CheckLastWriteTimeChange(const std::string& path, const timespec& newTime,
                                    const FileExpectation* expected = nullptr);

// Sets the file's last-write time to the packed local time through
// ChangeLastWriteTime, recording the change in `journal` when given. 0 on
// success, else an errno value; a packed value of 0 fails with EINVAL.
int SetFileLastWriteTime(const std::string& path, std::uint32_t packed, Journal* journal = nullptr);

}  // namespace dorvane
