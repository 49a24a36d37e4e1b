// What earlier runs read, so that a run over files that have not changed
// since need not read them again.
//
// A run over a library it stamped before spends nearly all its time opening
// and reading files whose answer it already knows. The cache keeps, per file
// name, the reader's answer (no date, an impossible date, the date, or a file
// the reader rejects) with the identity the file had when it was read:
// device, inode, size, last-write time and change time. Any write to a file,
// a rename, a change of its owner or permissions, and any setting of its
// times moves its change time (ctime), which no process can set back short of
// turning the system clock back, so a file whose identity still matches holds
// the bytes that were read. A run then only asks for the file's status (one
// stat(2), no open, no read) and takes the answer.
//
// A change time only tells two states of a file apart when they lie at least
// one tick of the file system's clock apart: a file changed again within the
// tick of the status that was read keeps the same change time (and an editor
// that keeps the last-write time keeps the same identity). So, as version
// control indexes do with their "racy" entries, an answer is remembered only
// for a file whose change time lies more than that granularity before the
// moment its status was taken (FileDecision::seenAt); a file whose change
// time carries no nanoseconds counts as kept to the second. A file written a
// moment before it was read, and every file the run stamps (stamping moves
// the change time to the moment of the stamp), are read again next time,
// and remembered then.
//
// The cache is a plain file per read mode in $XDG_CACHE_HOME/dorvane
// (~/.cache/dorvane): a header, then one 24-byte entry per file name, sorted.
// Names and identities are kept as 64-bit hashes, so the file tells nothing of
// the paths; a hash collision would need two names (or two identities of the
// same name) to meet in 64 bits, about one in 10^19 per lookup. A cache
// written by a build whose reader differs (a digest of the reader's sources),
// for another read mode or in another time zone (a movie's date is turned
// into local time), a damaged or oversized file: each counts as empty.
//
// The cache proves its answers. The header holds a checksum of the whole
// file, so a file changed after it was written (a flipped bit, zeros after a
// crash) counts as empty; and each entry's check covers its name, the
// file's identity and its answer together, so an answer that is not the one
// remembered for that name and that state of the file is a miss, and the
// file is read. The file is read and written only at its own name, never
// through a link there (see ReplaceFileContent).
//
// Only files on file systems that keep a change time of their own are
// remembered: a FAT or exFAT card has none, and a network share may show a
// status older than its file, so files there are always read.
#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/decide_file.h"
#include "metadata/reader.h"

namespace dorvane {

class DateCache {
 public:
  // $XDG_CACHE_HOME/dorvane (by default ~/.cache/dorvane); empty when there is
  // no home directory.
  static std::string DefaultDirectory();
  // The cache of reads in `mode` kept in `directory`.
  static std::string FileIn(const std::string& directory, ReadMode mode);

  // The most names a cache keeps (24 bytes each, 48 MB in all). A run that
  // remembers more keeps its own names first.
  static constexpr std::size_t kMaxEntries = 2'000'000;

  // How the file system of a path is asked for (statfs(2)); tests put
  // another in its place.
  using StatFs = int (*)(const char*, struct statfs*);

  // An empty cache for reads in `mode`, kept in `path` (made with its
  // directory by Save); nothing is read yet. It keeps at most `maxEntries`
  // names (tests keep fewer than kMaxEntries).
  DateCache(std::string path, ReadMode mode, StatFs statFs = ::statfs,
            std::size_t maxEntries = kMaxEntries);

  // Reads the cache's file. Anything but a file this build wrote for the same
  // read mode and time zone leaves the cache empty: Save then replaces it.
  void Load();

  // The answer remembered for `path` when the file still has the identity it
  // was remembered with: fills the decision's outcome, date and status (the
  // file's status now) and answers true. False, without any system call,
  // when nothing is remembered for the name. Safe from several threads at
  // once, as long as no Remember or Load runs meanwhile.
  bool Find(const std::string& path, FileDecision& decision) const;

  // Remembers the answer of `decision` for `path`, with the status the read
  // found (`decision.status`), when it is conclusive, the file's change time
  // lies far enough before `decision.seenAt` and its file system keeps
  // change times. Only from one thread; seen by Find only after the next
  // Save and Load.
  void Remember(const std::string& path, const FileDecision& decision);

  // Makes room for the answers a run over `count` files may remember, so
  // that a first run's answers are held once rather than copied as they
  // grow. A re-run over files the cache knows remembers few: room for as
  // many files as it does not know.
  void Reserve(std::size_t count) {
    const std::size_t unknown = count > loaded_.size() ? count - loaded_.size() : 0;
    fresh_.reserve(std::min(unknown, max_entries_));
  }

  // Writes the loaded and the remembered answers back (the remembered ones
  // win), replacing the file whole; nothing is written when nothing was
  // remembered. 0 or the errno value.
  int Save();

  std::size_t LoadedCount() const { return loaded_.size(); }

  // Puts the checksum a cache file's bytes should have in place, so that a
  // test can change an entry and see what the entry's own check does.
  static void SealForTesting(std::string& file);

  // Whether the file system of `path` (with device number `device`) keeps a
  // change time that moves with every change of the file. Asked once per
  // device and cache.
  bool KeepsChangeTimes(const std::string& path, std::uint64_t device);

 private:
  struct Entry {
    std::uint64_t name;  // hash of the path's bytes
    // hash of the name, the file's identity (device, inode, size, mtime and
    // ctime) and the answer
    std::uint64_t check;
    std::uint64_t answer;  // outcome and date, packed
  };
  static_assert(sizeof(Entry) == 24, "entries are read and written as they lie");

  const std::string path_;
  const ReadMode mode_;
  const std::uint64_t zone_;  // the local time zone the answers were found in
  const StatFs stat_fs_;
  const std::size_t max_entries_;
  static constexpr unsigned kIndexBits = 16;
  std::vector<Entry> loaded_;  // sorted by name, names unique
  // starts_[b]: the first loaded entry whose name's top kIndexBits are at
  // least b.
  std::vector<std::uint32_t> starts_;
  std::vector<Entry> fresh_;                             // in the order remembered
  std::vector<std::pair<std::uint64_t, bool>> devices_;  // KeepsChangeTimes, asked
};

}  // namespace dorvane
