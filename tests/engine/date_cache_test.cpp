#include "engine/date_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "exif_jpeg.h"
#include "test_files.h"

namespace dorvane {
namespace {

using test_files::ExifJpeg;
using test_files::ReadAll;

class DateCacheTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_.Write(name, bytes);
    test_files::SetFileTimes(path, 1000000000, 1100000000);
    return path;
  }

  // Every kind of answer: dates, an impossible date, a JPEG without one, a
  // file the reader refuses, a read-only file, a missing one.
  std::vector<std::string> MixedFiles() {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
      const std::string n = std::to_string(i);
      switch (i % 6) {
        case 0:
          paths.push_back(Put("a" + n + ".jpg", ExifJpeg("2023:01:15 10:20:31")));
          break;
        case 1:
          paths.push_back(Put("b" + n + ".jpg", ExifJpeg("2019:07:01 23:59:58")));
          EXPECT_EQ(chmod(paths.back().c_str(), 0444), 0);
          break;
        case 2:
          paths.push_back(Put("c" + n + ".jpg", ExifJpeg("2023:02:30 10:00:00")));
          break;
        case 3:
          paths.push_back(Put("d" + n + ".jpg", ExifJpeg("")));
          break;
        case 4:
          paths.push_back(Put("e" + n + ".jpg", "no image here"));
          break;
        default:
          paths.push_back(dir_ + "/missing" + n + ".jpg");
          break;
      }
    }
    return paths;
  }

  struct Report {
    RunCounters counters;
    std::vector<std::string> rows;
    std::vector<time_t> mtimes;
  };

  // A run with the cache loaded from its file, saved afterwards.
  Report Run(const std::vector<std::string>& paths, int jobs, bool dryRun = false,
             std::size_t* loaded = nullptr) {
    DateCache cache(cachePath_, ReadMode::kWide);
    cache.Load();
    if (loaded != nullptr) *loaded = cache.LoadedCount();
    RunOptions options;
    options.dryRun = dryRun;
    options.jobs = jobs;
    options.readMode = ReadMode::kWide;
    options.cache = &cache;
    Report report;
    report.counters = RunTimestamps(paths, report.rows, nullptr, options);
    EXPECT_EQ(cache.Save(), 0);
    for (const std::string& path : paths) {
      struct stat st {};
      report.mtimes.push_back(stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0);
    }
    return report;
  }

  test_files::TempDir scratch_;
  const std::string dir_ = scratch_.path();
  const std::string cachePath_ = dir_ + "/cache/dorvane/dates-wide";
  const test_files::ScopedEnv zone_{"TZ", "Europe/Berlin"};
};

// The names of the files opened (for reading or writing) since the last call.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_OPEN), 0);
  }
  ~OpenWatch() { close(fd_); }
  std::set<std::string> Opened() { return test_files::InotifyNames(fd_); }

 private:
  int fd_;
};

TEST_F(DateCacheTest, AReRunReadsOnlyWhatChangedAndReportsTheSame) {
  for (const int jobs : {1, 16}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    const std::vector<std::string> paths = MixedFiles();
    unlink(cachePath_.c_str());
    const Report first = Run(paths, jobs);
    EXPECT_EQ(first.counters, (RunCounters{7, 7, 7}));

    // No file is even opened again: neither those with a date or an
    // impossible one, nor those without one or that the reader rejects.
    for (const int againJobs : {jobs, 17 - jobs}) {
      for (const bool dryRun : {true, false}) {
        OpenWatch watch(dir_);
        std::size_t loaded = 0;
        const Report again = Run(paths, againJobs, dryRun, &loaded);
        EXPECT_EQ(loaded, 34u);  // all but the 6 missing files
        EXPECT_EQ(again.counters, first.counters);
        EXPECT_EQ(again.rows, first.rows);
        EXPECT_EQ(again.mtimes, first.mtimes);
        std::set<std::string> opened = watch.Opened();
        opened.erase("cache");
        EXPECT_EQ(opened, std::set<std::string>())
            << "-j " << againJobs << (dryRun ? " dry run" : "");
      }
    }

    // A file rewritten in place, to the same size and with its time put back
    // (an editor keeping the time), and a file whose time was changed: both
    // are read again, get their date, and the re-run after reads neither.
    const std::string rewritten = paths[0];
    const struct stat before = test_files::StatOf(rewritten);
    {
      std::ofstream out(rewritten, std::ios::binary | std::ios::in | std::ios::out);
      out << ExifJpeg("2024:03:09 08:07:06");
    }
    const timespec kept[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, rewritten.c_str(), kept, 0), 0);
    ASSERT_EQ(test_files::StatOf(rewritten).st_size, before.st_size);
    const std::string touched = paths[6];
    const timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ASSERT_EQ(utimensat(AT_FDCWD, touched.c_str(), now, 0), 0);

    OpenWatch watch(dir_);
    const Report changed = Run(paths, jobs);
    EXPECT_EQ(changed.counters, first.counters);
    EXPECT_EQ(changed.rows[0], rewritten + "\t2024/03/09 08:07:06");
    EXPECT_EQ(changed.rows[6], first.rows[6]);
    EXPECT_EQ(changed.mtimes[6], first.mtimes[6]);
    std::set<std::string> opened = watch.Opened();
    opened.erase("cache");
    EXPECT_EQ(opened, (std::set<std::string>{rewritten.substr(dir_.size() + 1),
                                             touched.substr(dir_.size() + 1)}));

    Run(paths, jobs);
    opened = watch.Opened();
    opened.erase("cache");
    EXPECT_EQ(opened, std::set<std::string>());
    for (const std::string& path : paths) unlink(path.c_str());
  }
}

TEST_F(DateCacheTest, CachesOfOtherReadersModesOrZonesAndDamagedOnesCountAsEmpty) {
  const std::vector<std::string> paths = {Put("a.jpg", ExifJpeg("2023:01:15 10:20:31")),
                                          Put("b.jpg", ExifJpeg("2022:01:15 10:20:31"))};
  const Report first = Run(paths, 1);
  const std::string good = ReadAll(cachePath_);
  ASSERT_EQ(good.size(), 48u + 2 * 32u);

  const auto loadedFrom = [this](const std::string& bytes, ReadMode mode = ReadMode::kWide) {
    scratch_.Write("cache/dorvane/dates-wide", bytes);
    DateCache cache(cachePath_, mode);
    cache.Load();
    return cache.LoadedCount();
  };
  EXPECT_EQ(loadedFrom(good), 2u);
  EXPECT_EQ(loadedFrom(good, ReadMode::kStrict), 0u);
  {
    const test_files::ScopedEnv tokyo("TZ", "Asia/Tokyo");
    EXPECT_EQ(loadedFrom(good), 0u);
  }
  {
    // The same zone named another way is the same zone.
    const test_files::ScopedEnv berlin("TZ", ":Europe/Berlin");
    EXPECT_EQ(loadedFrom(good), 2u);
  }
  std::string flipped = good;
  flipped[20] ^= 1;  // the reader's digest
  std::string swapped = good;
  swapped.replace(48, 32, good.substr(80, 32)).replace(80, 32, good.substr(48, 32));
  std::string badDate = good;
  badDate[48 + 16] = 3;  // an answer no run writes
  for (const std::string& damaged :
       {std::string(), good.substr(0, 47), good.substr(0, good.size() - 1), good + "x",
        std::string(good.size(), '\0'), flipped, swapped}) {
    EXPECT_EQ(loadedFrom(damaged), 0u) << damaged.size();
  }
  // An entry whose answer is damaged is not taken: the file is read.
  EXPECT_EQ(loadedFrom(badDate), 2u);
  const Report again = Run(paths, 1);
  EXPECT_EQ(again.rows, first.rows);
  EXPECT_EQ(again.mtimes, first.mtimes);
}

TEST_F(DateCacheTest, RunsOverOtherFilesAddToTheCache) {
  const std::vector<std::string> one = {Put("one-a.jpg", ExifJpeg("2023:01:15 10:20:31")),
                                        Put("one-b.jpg", ExifJpeg(""))};
  const std::vector<std::string> two = {Put("two-a.jpg", ExifJpeg("2021:01:15 10:20:31"))};
  Run(one, 1);
  std::size_t loaded = 0;
  Run(two, 16, false, &loaded);
  EXPECT_EQ(loaded, 2u);
  Run(one, 1, false, &loaded);
  EXPECT_EQ(loaded, 3u);
  // Nothing changed, nothing remembered: the file is not written again.
  const struct stat before = test_files::StatOf(cachePath_);
  Run(one, 16, false, &loaded);
  EXPECT_EQ(loaded, 3u);
  EXPECT_EQ(test_files::StatOf(cachePath_).st_ino, before.st_ino);
}

}  // namespace
}  // namespace dorvane
