#include "engine/collect_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "engine/worker_threads.h"
#include "support/lists.h"

namespace dorvane {

namespace {

// The extension text's pieces: one leading "." removed, split at every ".",
// empty pieces dropped, each used exactly as typed.
std::vector<std::string> ExtensionPieces(std::string_view text) {
  if (text.empty()) text = ".jpg";
  if (text.front() == '.') text.remove_prefix(1);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// One name pattern "*." + piece, matched against whole entry names without
// regard to letter case. "*.*" also matches a name without a dot, as it does
// in Windows' directory search. A piece of ASCII characters without
// wildcards (the usual "jpg") is a plain ending, compared in place: fnmatch,
// asked for every entry, took an eighth of a re-run's time over a million
// names.
class NamePattern {
 public:
  explicit NamePattern(const std::string& piece)
      : pattern_("*." + piece),
        ending_(pattern_.substr(1)),
        match_all_(piece == "*"),
        plain_(piece.find_first_of("*?[\\") == std::string::npos &&
               std::all_of(piece.begin(), piece.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {}
  bool Matches(std::string_view name) const {
    if (match_all_) return true;
    if (plain_) {
      return name.size() >= ending_.size() &&
             EqualsIgnoringAsciiCase(name.substr(name.size() - ending_.size()), ending_);
    }
    return fnmatch(pattern_.c_str(), std::string(name).c_str(), FNM_CASEFOLD) == 0;
  }

 private:
  std::string pattern_;
  std::string ending_;  // "." + piece
  bool match_all_;
  bool plain_;  // no wildcard in the piece
};

// Reads directories ahead of the walk, on a few threads of its own, so that
// on a cold disk (or a network share) the subdirectories of a directory are
// read from the device at the same time rather than one after another when
// the walk reaches each. Only the system's caches keep what it reads: the
// walk lists every directory itself, in its own order, so the list does not
// depend on it. Threads start with the first directory handed over; what is
// still waiting when the walk ends is dropped.
//
// Directories already in memory gain nothing from it: there every directory
// would be read twice, and on two cores the threads take the walk's own
// processor (a warm walk took twice as long with them). So the walk hands
// directories over only once one of them has been slow to read (see
// kSlowDirectory).
class DirectoryPrefetch {
 public:
  DirectoryPrefetch() = default;
  ~DirectoryPrefetch() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    threads_.Join();
  }
  DirectoryPrefetch(const DirectoryPrefetch&) = delete;
  DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;

  void Add(const std::string& directory) {
    if (threads_.Size() == 0 && !Start()) return;
    {
      const std::lock_guard lock(mutex_);
      // A bound on what waits: beyond it, the walk reads for itself.
      if (waiting_.size() >= kMaxWaiting) return;
      waiting_.push_back(directory);
    }
    wake_.notify_one();
  }

 private:
  static constexpr std::size_t kThreads = 8;
  static constexpr std::size_t kMaxWaiting = 4096;

  // As many threads as the system gives; none means no reading ahead.
  bool Start() {
    if (failed_) return false;
    failed_ = threads_.Start(kThreads, [this] { Work(); }) == 0;
    return !failed_;
  }

  void Work() {
    std::unique_ptr<char[]> buffer;
    for (;;) {
      std::string directory;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        directory = std::move(waiting_.front());
        waiting_.pop_front();
      }
      const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
      if (fd < 0) continue;  // the walk meets and reports the same error
      if (!buffer) buffer = std::make_unique<char[]>(kBufferSize);
      while (getdents64(fd, buffer.get(), kBufferSize) > 0) {
      }
      close(fd);
    }
  }

  static constexpr std::size_t kBufferSize = 32 * 1024;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  bool stopping_ = false;
  bool failed_ = false;
  WorkerThreads threads_;  // last: joined before the rest goes
};

struct Entry {
  std::string name;
  unsigned char type;  // d_type; DT_UNKNOWN when the file system does not say
};

// The file systems a recursive search never enters (statfs(2) names their
// magic numbers): the kernel's views of processes and devices, whose links
// lead in circles and whose files are no pictures.
bool IsSystemFileSystem(const struct statfs& fs) {
  const auto magic = static_cast<std::uint64_t>(fs.f_type);
  return magic == 0x9FA0          // procfs
         || magic == 0x62656572;  // sysfs
}

// The canonical form of `path` (links resolved), or "" when it has none.
std::string RealPath(const std::string& path) {
  const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// The walk of one tree for all pieces at once: every piece gets its own
// bucket, filled in depth-first pre-order, and the buckets are concatenated
// afterwards. That yields the same list as one walk per piece, without
// listing every directory once per piece.
class TreeWalker {
 public:
  TreeWalker(const std::vector<NamePattern>& patterns, const CollectOptions& options,
             std::vector<CollectError>* errors)
      : patterns_(patterns),
        recursive_(options.recursive),
        follow_links_(options.followLinks),
        skipped_(options.skipped),
        errors_(errors),
        buckets_(patterns.size()) {
    for (const std::string& root : options.roots) AddRoot(root);
  }

  // Appends to `out` what the walk of `directory` finds. False, with `out`
  // as it was, when `directory` itself cannot be opened as a directory.
  bool Walk(const std::string& directory, PathStore& out) {
    if (roots_.empty()) AddRoot(directory);
    // The first piece's bucket is `out` itself, so that the usual single
    // extension costs no second list of every path.
    std::swap(buckets_[0], out);
    bool walked = false;
    try {
      std::string path = directory;
      walked = WalkDirectory(path, true);
    } catch (...) {
      std::swap(buckets_[0], out);
      throw;
    }
    std::swap(buckets_[0], out);
    if (!walked) return false;
    std::size_t i = 1;
    // Where nothing was listed before and the first piece found nothing, the
    // first piece that found something becomes `out` itself, not a copy
    // (the files of the default list of extensions are mostly of one).
    if (out.empty()) {
      while (i < buckets_.size() && buckets_[i].empty()) ++i;
      if (i < buckets_.size()) std::swap(buckets_[i++], out);
    }
    for (; i < buckets_.size(); ++i) {
      out.Append(buckets_[i]);
      buckets_[i].clear();
    }
    return true;
  }

 private:
  void AddRoot(const std::string& root) {
    std::string real = RealPath(root);
    if (real.empty()) return;
    if (real.size() > 1 && real.back() == '/') real.pop_back();
    roots_.push_back(std::move(real));
  }

  // Whether the canonical path `real` lies under one of the roots.
  bool UnderRoots(const std::string& real) const {
    if (real.empty()) return false;
    for (const std::string& root : roots_) {
      if (root == "/") return true;
      if (real.compare(0, root.size(), root) == 0 &&
          (real.size() == root.size() || real[root.size()] == '/')) {
        return true;
      }
    }
    return false;
  }

  bool MatchesAny(std::string_view name) const {
    for (const NamePattern& pattern : patterns_) {
      if (pattern.Matches(name)) return true;
    }
    return false;
  }

  // `regular`: the listing gave the entry as a regular file, not a link.
  void AddMatches(const std::string& path, std::string_view name, bool regular) {
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      if (patterns_[i].Matches(name)) buckets_[i].push_back(path, regular);
    }
  }

  // Lists `path` (which the walk extends in place and restores) and goes into
  // its subdirectories when recursive. A directory that cannot be listed
  // contributes nothing; so does one the walk has entered already (a link or
  // a bind mount back to it), which would otherwise be listed twice or never
  // end.
  bool WalkDirectory(std::string& path, bool top) {
    std::vector<Entry> entries;
    if (!ReadEntries(path, entries, top)) return !top;

    const std::size_t base = path.size();
    if (path.empty() || path.back() != '/') path += '/';
    const std::size_t nameStart = path.size();
    if (recursive_ && slow_) {
      // The subdirectories after the first are read ahead while the walk
      // goes through the first one's tree.
      bool first = true;
      for (const Entry& entry : entries) {
        if (entry.type != DT_DIR) continue;
        if (!first) {
          path.resize(nameStart);
          path += entry.name;
          prefetch_.Add(path);
        }
        first = false;
      }
    }
    for (const Entry& entry : entries) {
      path.resize(nameStart);
      path += entry.name;
      // A path the system cannot open is neither listed nor walked.
      if (path.size() >= PATH_MAX) {
        Report(path, ENAMETOOLONG);
        continue;
      }
      unsigned char type = entry.type;
      if (type == DT_UNKNOWN) type = TypeOf(path);
      if (type == DT_DIR) {
        if (recursive_) WalkDirectory(path, false);
      } else if (type == DT_LNK) {
        TakeLink(path, entry.name);
      } else {
        AddMatches(path, entry.name, type == DT_REG);
      }
    }
    path.resize(base);
    return true;
  }

  // A link met by the walk: a file is listed when its target lies under a
  // root, a folder is walked when links are followed and it lies under one.
  void TakeLink(std::string& path, std::string_view name) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      if (MatchesAny(name)) Skip(path, {errno, std::system_category()});
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!recursive_) return;
      if (!follow_links_) {
        Skip(path, MakeErrorCode(CollectSkip::kLinkNotFollowed));
      } else if (!UnderRoots(RealPath(path))) {
        Skip(path, MakeErrorCode(CollectSkip::kLinkOutside));
      } else {
        WalkDirectory(path, false);
      }
      return;
    }
    if (!MatchesAny(name)) return;
    if (UnderRoots(RealPath(path))) {
      AddMatches(path, name, false);
    } else {
      Skip(path, MakeErrorCode(CollectSkip::kLinkOutside));
    }
  }

  // The type of an entry the file system did not give one for.
  static unsigned char TypeOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return DT_UNKNOWN;
    if (S_ISDIR(st.st_mode)) return DT_DIR;
    if (S_ISLNK(st.st_mode)) return DT_LNK;
    if (S_ISREG(st.st_mode)) return DT_REG;
    return DT_FIFO;  // a pipe, a socket or a device: listed, and refused when opened
  }

  // Reads every entry of the directory other than "." and "..", in the order
  // the file system lists them, when the walk has not entered it yet. The
  // descriptor is closed before the caller goes deeper, so a deep tree does
  // not hold one open descriptor per level.
  bool ReadEntries(const std::string& path, std::vector<Entry>& entries, bool top) {
    const std::int64_t start = slow_ ? 0 : MonotonicNanoseconds();
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      Report(path, errno);
      return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      Report(path, errno);
      close(fd);
      return false;
    }
    if (!entered_.emplace(st.st_dev, st.st_ino).second) {
      close(fd);
      return false;
    }
    // Only where a walk crosses into another file system can it reach the
    // kernel's own.
    if (recursive_ && (top || st.st_dev != last_device_)) {
      struct statfs fs;
      if (fstatfs(fd, &fs) == 0 && IsSystemFileSystem(fs)) {
        Skip(path, MakeErrorCode(CollectSkip::kSystemFolder));
        close(fd);
        return top;  // the top lists nothing, and that is no failure
      }
    }
    last_device_ = st.st_dev;
    if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
    for (;;) {
      const ssize_t n = getdents64(fd, buffer_.get(), kBufferSize);
      if (n < 0) Report(path, errno);  // a listing that broke off: keep what came
      if (n <= 0) break;
      for (ssize_t pos = 0; pos < n;) {
        const auto* d = reinterpret_cast<const dirent64*>(buffer_.get() + pos);
        pos += d->d_reclen;
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        entries.push_back(Entry{name, d->d_type});
      }
    }
    close(fd);
    if (!slow_) slow_ = MonotonicNanoseconds() - start > kSlowDirectory;
    return true;
  }

  static std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  void Report(const std::string& path, int error) {
    if (errors_ != nullptr) errors_->push_back({path, {error, std::system_category()}});
  }

  void Skip(const std::string& path, std::error_code reason) {
    if (skipped_ != nullptr) skipped_->push_back({path, reason});
  }

  static constexpr std::size_t kBufferSize = 32 * 1024;
  // A listing slower than this (a directory in memory lists in well under
  // it, one read from a cold disk in several times it) turns the reading
  // ahead on for the rest of the walk.
  static constexpr std::int64_t kSlowDirectory = 250'000;  // nanoseconds

  const std::vector<NamePattern>& patterns_;
  bool recursive_;
  bool follow_links_;
  std::vector<CollectError>* skipped_;
  std::vector<CollectError>* errors_;
  std::vector<PathStore> buckets_;
  std::vector<std::string> roots_;  // canonical
  // Every directory entered, by device and inode.
  std::set<std::pair<dev_t, ino_t>> entered_;
  dev_t last_device_ = 0;
  std::unique_ptr<char[]> buffer_;
  bool slow_ = false;  // a directory was slow to list: the rest are read ahead
  DirectoryPrefetch prefetch_;
};

class CollectErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "collect"; }
  std::string message(int code) const override {
    switch (static_cast<CollectSkip>(code)) {
      case CollectSkip::kLinkOutside:
        return "link leads outside the given folders";
      case CollectSkip::kLinkNotFollowed:
        return "link to a folder, not followed";
      case CollectSkip::kSystemFolder:
        return "system folder, not searched";
    }
    return "left out";
  }
};

}  // namespace

const std::error_category& CollectCategory() {
  static const CollectErrorCategory category;
  return category;
}

std::error_code MakeErrorCode(CollectSkip skip) {
  return {static_cast<int>(skip), CollectCategory()};
}

void CollectFiles(const std::string& directory, std::string_view extensionText, bool recursive,
                  std::vector<std::string>& out, std::vector<CollectError>* errors) {
  CollectOptions options;
  options.recursive = recursive;
  CollectFiles(directory, extensionText, options, out, errors);
}

void CollectFiles(const std::string& directory, std::string_view extensionText,
                  const CollectOptions& options, std::vector<std::string>& out,
                  std::vector<CollectError>* errors) {
  PathStore found;
  CollectFiles(directory, extensionText, options, found, errors);
  out.reserve(out.size() + found.size());
  for (const std::string_view path : found) out.emplace_back(path);
}

void CollectFiles(const std::string& directory, std::string_view extensionText,
                  const CollectOptions& options, PathStore& out,
                  std::vector<CollectError>* errors) {
  if (directory.empty()) {
    if (errors != nullptr) errors->push_back({directory, {ENOENT, std::system_category()}});
    return;
  }
  std::vector<NamePattern> patterns;
  for (const std::string& piece : ExtensionPieces(extensionText)) {
    // A NUL cannot be part of a file name: such a piece is an error, which
    // ends the collection for it and every piece after it.
    if (piece.find('\0') != std::string::npos) break;
    patterns.emplace_back(piece);
  }
  if (patterns.empty()) return;
  TreeWalker walker(patterns, options, errors);
  // A directory that cannot be opened ends the collection with nothing added.
  walker.Walk(directory, out);
}

namespace {

std::uint32_t PathHash(std::string_view path) {
  const std::size_t h = std::hash<std::string_view>()(path);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

void TargetPathList::Grow() {
  std::vector<std::uint64_t> old = std::exchange(slots_, {});
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t at = static_cast<std::size_t>(slot >> 32) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

bool TargetPathList::Index(std::size_t index) {
  if (2 * (indexed_ + 1) > slots_.size()) Grow();
  const std::string_view path = paths_[index];
  const std::uint32_t hash = PathHash(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) {
      slots_[at] = static_cast<std::uint64_t>(hash) << 32 | (index + 1);
      ++indexed_;
      return true;
    }
    if (static_cast<std::uint32_t>(slot >> 32) == hash &&
        paths_[static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1] == path) {
      return false;
    }
  }
}

int TargetPathList::Merge(PathStore&& candidates) {
  const std::size_t start = paths_.size();
  if (start == 0) {
    paths_ = std::move(candidates);
  } else {
    paths_.Append(candidates);
  }
  candidates.clear();
  // An index released since is built again over the paths listed before.
  if (slots_.empty() && start > 0) {
    while (2 * paths_.size() > slots_.size()) Grow();
    for (std::size_t i = 0; i < start; ++i) Index(i);
  }
  // The table is made large enough at once when the list grows by much, so
  // that it is not rebuilt on the way.
  while (2 * paths_.size() > slots_.size() && paths_.size() - start >= start) Grow();
  // The new paths are compacted in place: each moves down to the next free
  // position and stays there unless it is listed already.
  std::size_t kept = start;
  try {
    for (std::size_t i = start; i < paths_.size(); ++i) {
      if (kept != i) paths_.MoveDown(i, kept);
      if (Index(kept)) ++kept;
    }
  } catch (...) {
    paths_.Truncate(kept);  // what was indexed stays listed
    throw;
  }
  paths_.Truncate(kept);
  return static_cast<int>(kept - start);
}

void TargetPathList::ReleaseIndex() {
  slots_ = {};
  indexed_ = 0;
}

void TargetPathList::Clear() {
  paths_.clear();
  slots_ = {};
  indexed_ = 0;
}

}  // namespace dorvane
