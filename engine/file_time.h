// Changing a file's last-write time: the one way the run, the window and an
// undo change a file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace dorvane {

class Journal;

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
// last-write time the run set.
struct FileExpectation {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec lastWrite{};
};

struct TimeChange {
  int error = 0;           // errno value; 0 when changed, or left alone below
  bool replaced = false;   // the name leads to another file than expected, or
                           // the file read was written to since
  bool modified = false;   // the file's time is no longer the expected one
  bool unchanged = false;  // the file had the new time already: nothing written
  timespec found{};        // the last-write time the file had (when looked at)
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
  TimeChange result;
};

// Changes the last-write time of every requested file, a group at a time:
//   1. each name is opened without opening the file itself (O_PATH), so
//      that no device or pipe is ever opened, and its status is taken from
//      that descriptor; for an undo (`expected`) a final symbolic link is
//      not followed;
//   2. a file that is not the one expected or read, or not a regular file
//      this process may stamp, is left alone (see TimeChange);
//   3. the others are opened for writing through that very descriptor
//      (never truncated, nothing written: only to prove the right to change
//      them), so the file opened is the file checked;
//   4. their journal entries, with the status checked in 1, go out in one
//      write; when it fails, no file is changed and each fails with its error;
//   5. only the last-write time is set (the access time is left alone), and
//      every descriptor is closed.
void ChangeLastWriteTimes(std::span<TimeChangeRequest> requests, Journal* journal);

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
