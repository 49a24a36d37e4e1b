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
// A run that looks for dates in other places than the shooting date (another
// list of sources, a shift, offsets, exact seconds) has answers that rest on
// more than the file: the listing of its folder (a sidecar or a details file
// added, removed or renamed there moves the folder's change time) and each
// sidecar or details file read. Such an answer is remembered under the file's
// name together with the choice it was found for, with the identity of each
// of those beside the file's, and the racy rule applies to each: the folder's
// change time must lie a tick before the moment it was listed, a sidecar's
// before the moment the file's read began. A later run with the same choice
// then takes one stat(2) of the file, of its folder (once per folder) and of
// each sidecar the answer came from, and reads nothing; any change of one of
// them, or another choice, reads again.
//
// The cache is a plain file per read mode in $XDG_CACHE_HOME/dorvane
// (~/.cache/dorvane): a header, then one 24-byte entry per file name (and
// choice), sorted, then the records of the entries whose answers rest on
// more than the file, in the entries' order. Names and identities are kept
// as 64-bit hashes, so the file tells little of the paths (a record keeps the
// names of the sidecars it watches, as the part that differs from the file's
// own name). A name's top 24 bits are those of its folder's hash, so that the
// entries of one folder lie together; two files of one folder share a name
// about once in 10^12 pairs, and then one of them is only read each time. A
// wrong answer needs more: the identity a file has now would have to meet
// the one remembered under the other's name in the entry's 64-bit check,
// about one in 10^19 per lookup (a hard link to the same unchanged file
// meets it, and has the same answer). A cache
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

// What one thread keeps from one lookup to the next: the folder of the
// file it looked up last, held open, so that the status of the next file
// of that folder is asked relative to it and the kernel looks up one name
// rather than every folder of the path again (find(1) asks the same way).
// A run's files come folder by folder, so a folder is opened once for its
// files. The folder is closed with the CacheLookups, or by Release.
class CacheLookups {
 public:
  CacheLookups() = default;
  ~CacheLookups() { Release(); }
  CacheLookups(const CacheLookups&) = delete;
  CacheLookups& operator=(const CacheLookups&) = delete;
  // Closes the folder held, if any: the thread is about to hold another
  // descriptor, and keeps to one at a time.
  void Release();

 private:
  friend class DateCache;
  // stat(2) of `path`, relative to its folder where that can be opened.
  int StatusOf(const std::string& path, struct stat& status);

  std::string directory_;
  int folder_ = -1;
};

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

  // The choice the answers found and remembered from now on are for (the
  // plain run until told). Not while a Find runs.
  void Answering(const DateChoice& choice);
  // Whether that is the plain run, whose answers are the reader's alone.
  bool AnswersPlain() const { return choice_ == 0; }

  // The answer remembered for `path` (and the choice) when the file, and
  // whatever else the answer came from, still have the identity they were
  // remembered with: fills the decision's outcome, date and status (the
  // file's status now), and for another choice than the plain one the time
  // to set, the source and the reason, and answers true. False, without any
  // system call, when nothing is remembered for the name. The file's status
  // is asked through `lookups` when given (each thread its own). Safe from
  // several threads at once, as long as no Remember, Answering or Load runs
  // meanwhile.
  bool Find(const std::string& path, FileDecision& decision, CacheLookups* lookups = nullptr) const;

  // Remembers the answer of `decision` for `path`, with the status the read
  // found (`decision.status`) and what else it came from
  // (`decision.basis`), when it is conclusive, each change time lies far
  // enough before the moment it was taken and each file system keeps change
  // times. Only from one thread; seen by Find only after the next Save and
  // Load.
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
  // The bytes of the loaded records (answers resting on more than the file).
  std::size_t LoadedRecordBytes() const { return records_.size(); }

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
  // For each loaded entry, where its record begins in records_; one more at
  // the end. Empty when no entry has one.
  std::string records_;
  std::vector<std::uint32_t> recordAt_;
  std::uint64_t choice_ = 0;   // the choice's key; 0 for the plain run
  std::uint64_t load_id_ = 0;  // tells the loads of all caches apart
  std::vector<Entry> fresh_;   // in the order remembered
  // The records of the fresh entries that have one, and by name where each
  // begins.
  std::string fresh_records_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> fresh_record_at_;
  std::vector<std::pair<std::uint64_t, bool>> devices_;  // KeepsChangeTimes, asked
};

}  // namespace dorvane
