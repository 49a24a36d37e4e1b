// What a run asks of the system by a file's name. This program defines the C
// library's calls that take a path (open, stat and their kin, utimensat);
// the engine's calls bind to these, which count each call on a name under a
// watched folder and then make the real call. A run opens each file once by
// name to read it, and no open again to change it (the change goes through
// the descriptor the read used). A name given to the run is looked at once
// before that open (a device or a pipe is never opened); a name found by the
// walk of a folder, whose listing said it is a regular file, is not. A file
// the cache answers for costs one stat (relative to its folder, which is
// opened once for the files of the folder that come one after another) and
// no open.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/collect_files.h"
#include "engine/date_cache.h"
#include "engine/journal.h"
#include "engine/timestamp_run.h"
#include "exif_jpeg.h"
#include "read_later.h"
#include "test_files.h"

namespace {

struct Calls {
  int opens = 0;   // open, openat (O_PATH ones too)
  int looks = 0;   // stat, lstat, fstatat and statx on the name
  int stamps = 0;  // utimensat on the name
};

std::mutex countedMutex;
std::string watched;  // the folder whose names are counted; empty: none
std::map<std::string, Calls>* counted = nullptr;

void Count(int dirfd, const char* path, int Calls::*which) {
  if (path == nullptr || path[0] == '\0') return;  // a call on a descriptor
  const std::lock_guard lock(countedMutex);
  if (counted == nullptr || watched.empty()) return;
  std::string name = path;
  // A name relative to a folder's descriptor is counted under the whole
  // path (every other name the engine uses here is absolute).
  if (dirfd != AT_FDCWD && path[0] != '/') {
    char folder[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
    const ssize_t length = readlink(link.c_str(), folder, sizeof folder);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof folder) return;
    name = std::string(folder, static_cast<std::size_t>(length)) + "/" + path;
  }
  if (name.compare(0, watched.size(), watched) != 0) return;
  ++((*counted)[name].*which);
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, va_list& rest) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
}

}  // namespace

extern "C" {

int openat(int dirfd, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  Count(dirfd, path, &Calls::opens);
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return real(dirfd, path, flags, mode);
}

// open(2) is openat(2) from the working folder, counted there.
int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  return openat(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  return openat(AT_FDCWD, path, flags, mode);
}

int stat(const char* __restrict path, struct stat* __restrict buf) noexcept {
  Count(AT_FDCWD, path, &Calls::looks);
  static const auto real = Real<int (*)(const char*, struct stat*)>("stat");
  return real(path, buf);
}

int lstat(const char* __restrict path, struct stat* __restrict buf) noexcept {
  Count(AT_FDCWD, path, &Calls::looks);
  static const auto real = Real<int (*)(const char*, struct stat*)>("lstat");
  return real(path, buf);
}

int fstatat(int dirfd, const char* __restrict path, struct stat* __restrict buf,
            int flags) noexcept {
  Count(dirfd, path, &Calls::looks);
  static const auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return real(dirfd, path, buf, flags);
}

int statx(int dirfd, const char* __restrict path, int flags, unsigned int mask,
          struct statx* __restrict buf) noexcept {
  Count(dirfd, path, &Calls::looks);
  static const auto real =
      Real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
  return real(dirfd, path, flags, mask, buf);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) noexcept {
  Count(dirfd, path, &Calls::stamps);
  static const auto real =
      Real<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
  return real(dirfd, path, times, flags);
}

}  // extern "C"

namespace dorvane {
namespace {

// Counts the calls on names under `folder` for the life of the scope.
class CountedCalls {
 public:
  explicit CountedCalls(const std::string& folder) {
    const std::lock_guard lock(countedMutex);
    watched = folder + "/";
    counted = &calls_;
  }
  ~CountedCalls() {
    const std::lock_guard lock(countedMutex);
    watched.clear();
    counted = nullptr;
  }
  CountedCalls(const CountedCalls&) = delete;
  CountedCalls& operator=(const CountedCalls&) = delete;
  // Only once counting is over.
  std::map<std::string, Calls> Take() {
    const std::lock_guard lock(countedMutex);
    watched.clear();
    counted = nullptr;
    return std::move(calls_);
  }

 private:
  std::map<std::string, Calls> calls_;
};

constexpr time_t kOld = 946684801;  // 2000-01-01 00:00:01 UTC

void SetOldTime(const std::string& path) {
  const timespec times[2] = {{0, UTIME_OMIT}, {kOld, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every run opens each file once, a run limited to one camera too: it takes
// each file's make from the one read its date comes from, and another
// camera's file is left alone (its time as it was), its row saying so, and
// counted.
TEST(CallsByName, ARunOpensEachFileOnceAndACachedFileCostsOneStat) {
  test_files::TempDir files;
  test_files::TempDir state;
  std::vector<std::string> paths;
  char name[32];
  for (int i = 0; i < 24; ++i) {
    std::snprintf(name, sizeof name, "f%02d/img_%02d.jpg", i / 8, i);
    // Three of them without a date: read, not changed. Every other one is
    // another camera's.
    paths.push_back(files.Write(name, test_files::ExifJpeg(i % 8 == 7 ? "" : "2023:01:15 10:20:30",
                                                           i % 2 == 0 ? "Canon" : "NIKON")));
  }
  // The same files as the user names them, and as the walk of their folder
  // finds them.
  PathStore named(paths);
  PathStore walked;
  CollectOptions walk;
  walk.recursive = true;
  CollectFiles(files.path(), ".jpg", walk, walked);
  ASSERT_EQ(walked.size(), paths.size());
  std::set<std::string> others;  // the NIKON files
  for (std::size_t i = 1; i < paths.size(); i += 2) others.insert(paths[i]);
  struct Way {
    const char* name;
    const PathStore& paths;
    int looks;  // per file, before its open
    const char* camera;
    int successes;
    int otherCameras;
  };
  // The plain runs last, for the cache below.
  for (const Way& way :
       {Way{"named", named, 1, "canon", 12, 12}, Way{"walked", walked, 0, "canon", 12, 12},
        Way{"named", named, 1, "", 21, 0}, Way{"walked", walked, 0, "", 21, 0}}) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(testing::Message()
                   << way.name << ", camera '" << way.camera << "', " << jobs << " jobs");
      for (const std::string& path : paths) SetOldTime(path);
      int error = 0;
      std::unique_ptr<Journal> journal =
          Journal::Start(state.path(), "stamp", {files.path()}, error);
      ASSERT_NE(journal, nullptr) << error;
      DateChoice dates;
      dates.camera = way.camera;
      std::vector<std::string> rows;
      CountedCalls counting(files.path());
      const RunCounters counters = RunTimestamps(
          way.paths, &rows, nullptr, {.jobs = jobs, .journal = journal.get(), .dates = dates});
      const std::map<std::string, Calls> calls = counting.Take();
      EXPECT_EQ(counters.successes, way.successes);
      EXPECT_EQ(counters.otherCameras, way.otherCameras);
      EXPECT_EQ(counters.failures, 0);
      EXPECT_EQ(journal->Finish(), 0);
      for (std::size_t i = 0; i < way.paths.size(); ++i) {
        const std::string path(way.paths[i]);
        const auto found = calls.find(path);
        ASSERT_NE(found, calls.end()) << path << " was never opened";
        EXPECT_EQ(found->second.opens, 1) << path;
        EXPECT_EQ(found->second.looks, way.looks) << path;
        EXPECT_EQ(found->second.stamps, 0) << path;
        if (way.otherCameras != 0 && others.count(path) != 0) {
          EXPECT_EQ(rows[i], path + "\t対象外");
          EXPECT_EQ(test_files::StatOf(path).st_mtim.tv_sec, kOld) << path;
        }
      }
    }
  }

  // A re-run from the cache: one stat per file, nothing opened but the
  // file's folder (O_PATH), once for its files in a row on a thread.
  const std::string cacheFile = state.path() + "/cache";
  {
    // Read as if long after the files' last change, so that no answer is
    // racy.
    const test_files::ReadLater later;
    DateCache cache(cacheFile, ReadMode::kStrict);
    const RunCounters counters =
        RunTimestamps(paths, nullptr, nullptr, {.jobs = 4, .cache = &cache});
    ASSERT_EQ(counters.successes, 21);
    ASSERT_EQ(cache.Save(), 0);
  }
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    DateCache cache(cacheFile, ReadMode::kStrict);
    cache.Load();
    ASSERT_EQ(cache.LoadedCount(), paths.size());
    CountedCalls counting(files.path());
    const RunCounters counters =
        RunTimestamps(paths, nullptr, nullptr, {.jobs = jobs, .cache = &cache});
    const std::map<std::string, Calls> calls = counting.Take();
    EXPECT_EQ(counters.successes, 21);
    for (const std::string& path : paths) {
      const auto found = calls.find(path);
      ASSERT_NE(found, calls.end()) << path << " was not looked at";
      EXPECT_EQ(found->second.opens, 0) << path;
      EXPECT_EQ(found->second.looks, 1) << path;
      EXPECT_EQ(found->second.stamps, 0) << path;
    }
    for (const char* folder : {"/f00", "/f01", "/f02"}) {
      const auto found = calls.find(files.path() + folder);
      ASSERT_NE(found, calls.end()) << folder;
      EXPECT_GE(found->second.opens, 1) << folder;
      EXPECT_LE(found->second.opens, jobs) << folder;
    }
  }
}

}  // namespace
}  // namespace dorvane
