#include "engine/date_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/timestamp_run.h"
#include "exif_jpeg.h"
#include "test_files.h"

namespace dorvane {
namespace {

using test_files::ExifJpeg;
using test_files::ReadAll;

// The moment of each read as if it came long after the files were written:
// the tests that are not about the racy rule see every answer remembered.
timespec ReadLongAfter() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  now.tv_sec += 60;
  return now;
}

// "LIST" or "LIST@CAMERA": the sources, and the camera the run is limited to.
DateChoice ChoiceOf(const char* text) {
  DateChoice choice;
  std::string list = text;
  if (const std::size_t at = list.find('@'); at != std::string::npos) {
    choice.camera = list.substr(at + 1);
    list.erase(at);
  }
  std::string error;
  EXPECT_TRUE(ParseDateSources(list, choice.sources, error)) << error;
  choice.lastNameYear = 2030;
  return choice;
}

std::string TakeoutJson(const char* timestamp) {
  std::string json = R"({"title": "x", "photoTakenTime": {"timestamp": ")";
  json += timestamp;
  json += R"("}})";
  return json;
}

class DateCacheTest : public ::testing::Test {
 protected:
  DateCacheTest() { SetSeenAtClockForTesting(ReadLongAfter); }
  ~DateCacheTest() override { SetSeenAtClockForTesting(nullptr); }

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
             std::size_t* loaded = nullptr, const DateChoice& dates = {}, bool useCache = true) {
    DateCache cache(cachePath_, ReadMode::kWide);
    cache.Load();
    if (loaded != nullptr) *loaded = cache.LoadedCount();
    RunOptions options;
    options.dryRun = dryRun;
    options.jobs = jobs;
    options.readMode = ReadMode::kWide;
    options.cache = useCache ? &cache : nullptr;
    options.dates = dates;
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
    // The files the run stamped changed with the stamp: they are read once
    // more, and then remembered as they are now.
    {
      OpenWatch watch(dir_);
      const Report second = Run(paths, jobs);
      EXPECT_EQ(second.rows, first.rows);
      std::set<std::string> opened = watch.Opened();
      opened.erase("cache");
      EXPECT_EQ(opened.size(), 7u);
    }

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

    // Both were stamped again: read once more, then not at all.
    Run(paths, jobs);
    watch.Opened();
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
  Run(paths, 1);  // the stamped files are remembered once read again
  const std::string good = ReadAll(cachePath_);
  ASSERT_EQ(good.size(), 64u + 2 * 24u);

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
  swapped.replace(64, 24, good.substr(88, 24)).replace(88, 24, good.substr(64, 24));
  std::string badDate = good;
  badDate[64 + 16] = 3;  // an answer no run writes without a record
  std::string older = good;
  older[7] = '3';  // the layout before answers resting on sidecars were kept
  for (const std::string& damaged :
       {std::string(), good.substr(0, 63), good.substr(0, good.size() - 1), good + "x",
        std::string(good.size(), '\0'), flipped, swapped, badDate, older}) {
    EXPECT_EQ(loadedFrom(damaged), 0u) << damaged.size();
  }
  // An entry whose answer is damaged in a file whole by its checksum is not
  // taken: the file is read.
  DateCache::SealForTesting(badDate);
  EXPECT_EQ(loadedFrom(badDate), 2u);
  const Report again = Run(paths, 1);
  EXPECT_EQ(again.rows, first.rows);
  EXPECT_EQ(again.mtimes, first.mtimes);
}

// A damaged cache never gives a wrong date: each corruption, whether the
// file's checksum still fits (resealed, so that the entries' own checks are
// what is tried) or not, leaves every lookup a miss or the true answer.
TEST_F(DateCacheTest, ADamagedCacheGivesAMissOrTheTrueDateNeverAnother) {
  std::vector<std::string> paths;
  for (int i = 0; i < 30; ++i) {
    // Built with snprintf: GCC 12's Release build takes the chain of + for an
    // overlapping copy (-Wrestrict).
    char date[32];
    std::snprintf(date, sizeof date, "%d:0%d:1%d 1%d:2%d:3%d", 1990 + i, 1 + i % 9, i % 10, i % 10,
                  i % 10, i % 10);
    char name[16];
    std::snprintf(name, sizeof name, "f%d.jpg", i);
    paths.push_back(Put(name, ExifJpeg(date)));
  }
  paths.push_back(Put("none.jpg", ExifJpeg("")));
  paths.push_back(Put("bad.jpg", ExifJpeg("2023:02:30 10:00:00")));
  Run(paths, 1);
  Run(paths, 1);  // the stamped files are remembered once read again
  const std::string good = ReadAll(cachePath_);
  constexpr std::size_t kHeader = 64;
  ASSERT_EQ(good.size(), kHeader + paths.size() * 24);
  // What each file holds, read without the cache.
  std::vector<FileDecision> truth;
  for (const std::string& path : paths) {
    TagList tags;
    truth.push_back(DecideFile(path, tags, ReadMode::kWide));
  }
  // Looks every file up in a cache made of `bytes`: answers how many hits,
  // and fails the test for any answer that is not the file's.
  const auto lookUp = [&](const std::string& bytes, const std::string& what) {
    scratch_.Write("cache/dorvane/dates-wide", bytes);
    DateCache cache(cachePath_, ReadMode::kWide);
    cache.Load();
    int hits = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      FileDecision found;
      if (!cache.Find(paths[i], found)) continue;
      ++hits;
      EXPECT_EQ(found.outcome, truth[i].outcome) << what << ' ' << paths[i];
      EXPECT_EQ(found.date, truth[i].date) << what << ' ' << paths[i];
      EXPECT_EQ(found.when, truth[i].when) << what << ' ' << paths[i];
    }
    return hits;
  };
  EXPECT_EQ(lookUp(good, "whole"), static_cast<int>(paths.size()));

  const auto resealed = [](std::string bytes) {
    DateCache::SealForTesting(bytes);
    return bytes;
  };
  const auto entry = [&](const std::string& bytes, std::size_t i) {
    return bytes.substr(kHeader + i * 24, 24);
  };
  // One flipped bit in one entry's answer (bytes 16..23), every bit in turn.
  for (int bit = 0; bit < 64; ++bit) {
    std::string bytes = good;
    bytes[kHeader + 3 * 24 + 16 + static_cast<std::size_t>(bit / 8)] ^=
        static_cast<char>(1 << (bit % 8));
    EXPECT_EQ(lookUp(resealed(bytes), "answer bit " + std::to_string(bit)),
              static_cast<int>(paths.size()) - 1);
  }
  // The answers shuffled among the entries (a rotation: none stays).
  {
    std::string bytes = good;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      bytes.replace(kHeader + i * 24 + 16, 8, entry(good, (i + 1) % paths.size()).substr(16));
    }
    EXPECT_EQ(lookUp(resealed(bytes), "shuffled answers"), 0);
  }
  // Whole entries exchanged: the names follow, so the order breaks.
  {
    std::string bytes = good;
    bytes.replace(kHeader, 24, entry(good, 1)).replace(kHeader + 24, 24, entry(good, 0));
    EXPECT_EQ(lookUp(resealed(bytes), "entries exchanged"), 0);
  }
  // One to three random bit flips anywhere, with the checksum as found and
  // resealed, over many runs of a fixed seed.
  std::mt19937_64 random(20261217);
  for (int run = 0; run < 200; ++run) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < flips; ++f) {
      const std::size_t bit = random() % (bytes.size() * 8);
      bytes[bit / 8] ^= static_cast<char>(1 << (bit % 8));
    }
    if (bytes == good) continue;
    EXPECT_EQ(lookUp(bytes, "flips, run " + std::to_string(run)), 0);
    lookUp(resealed(bytes), "flips resealed, run " + std::to_string(run));
  }
}

// The same for answers that rest on sidecars: a bit flipped anywhere in the
// records (the sidecars' names, the source, the reason), with the checksum
// resealed, gives a miss or the true answer.
TEST_F(DateCacheTest, ADamagedRecordGivesAMissOrTheTrueAnswerNeverAnother) {
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "lib/f%d.jpg", i);
    paths.push_back(Put(name, ExifJpeg(i % 4 == 0 ? "2001:02:03 04:05:06" : "")));
    char json[40];
    std::snprintf(json, sizeof json, "lib/f%d.jpg.json", i);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%d", 1600000000 + i * 86400);
    if (i % 4 == 1) {
      Put(json, "{ malformed");
    } else if (i % 4 != 3) {
      Put(json, TakeoutJson(stamp));
    }
  }
  const DateChoice choice = ChoiceOf("all");
  Run(paths, 1, true, nullptr, choice);
  const std::string good = ReadAll(cachePath_);
  const std::size_t recordsAt = 64 + paths.size() * 24;
  ASSERT_GT(good.size(), recordsAt);
  std::vector<FileDecision> truth;
  for (const std::string& path : paths) {
    ImageStream stream;
    TagList tags;
    truth.push_back(ChooseFileDate(path, stream, tags, ReadMode::kWide, choice));
  }
  const auto lookUp = [&](std::string bytes, const std::string& what) {
    DateCache::SealForTesting(bytes);
    scratch_.Write("cache/dorvane/dates-wide", bytes);
    DateCache cache(cachePath_, ReadMode::kWide);
    cache.Load();
    cache.Answering(choice);
    int hits = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      FileDecision found;
      if (!cache.Find(paths[i], found)) continue;
      ++hits;
      EXPECT_EQ(found.outcome, truth[i].outcome) << what << ' ' << paths[i];
      EXPECT_EQ(found.date, truth[i].date) << what << ' ' << paths[i];
      EXPECT_EQ(found.when, truth[i].when) << what << ' ' << paths[i];
      EXPECT_EQ(found.source, truth[i].source) << what << ' ' << paths[i];
      EXPECT_EQ(found.reason, truth[i].reason) << what << ' ' << paths[i];
    }
    return hits;
  };
  EXPECT_EQ(lookUp(good, "whole"), static_cast<int>(paths.size()));
  for (std::size_t bit = recordsAt * 8; bit < good.size() * 8; ++bit) {
    std::string bytes = good;
    bytes[bit / 8] ^= static_cast<char>(1 << (bit % 8));
    lookUp(bytes, "record bit " + std::to_string(bit - recordsAt * 8));
  }
  // Another choice finds none of them.
  DateCache other(cachePath_, ReadMode::kWide);
  scratch_.Write("cache/dorvane/dates-wide", good);
  other.Load();
  FileDecision found;
  for (const std::string& path : paths) EXPECT_FALSE(other.Find(path, found)) << path;
}

// The cache is read and written at its own name only: a link planted there
// is refused, and what it leads to stays as it was.
TEST_F(DateCacheTest, ALinkAtTheCachesNameIsRefused) {
  const std::vector<std::string> paths = {Put("a.jpg", ExifJpeg("2023:01:15 10:20:31"))};
  Run(paths, 1);
  Run(paths, 1);
  const std::string good = ReadAll(cachePath_);
  const std::string victim = scratch_.Write("victim", "precious\n");
  const std::string copy = scratch_.Write("copy", good);  // a cache, but not at the name
  for (const std::string& target : {victim, copy}) {
    ASSERT_EQ(unlink(cachePath_.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), cachePath_.c_str()), 0);
    DateCache cache(cachePath_, ReadMode::kWide);
    cache.Load();
    EXPECT_EQ(cache.LoadedCount(), 0u) << target;
    TagList tags;
    FileDecision decision = DecideFile(paths[0], tags, ReadMode::kWide);
    decision.seenAt = ReadLongAfter();
    cache.Remember(paths[0], decision);
    EXPECT_EQ(cache.Save(), ELOOP) << target;
  }
  EXPECT_EQ(ReadAll(victim), "precious\n");
  EXPECT_EQ(ReadAll(copy), good);
  char target[4096] = {};
  ASSERT_GT(readlink(cachePath_.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), copy);
}

TEST_F(DateCacheTest, RunsOverOtherFilesAddToTheCache) {
  const std::vector<std::string> one = {Put("one-a.jpg", ExifJpeg("2023:01:15 10:20:31")),
                                        Put("one-b.jpg", ExifJpeg(""))};
  const std::vector<std::string> two = {Put("two-a.jpg", ExifJpeg("2021:01:15 10:20:31"))};
  // Dry runs: nothing is stamped, so everything read is remembered.
  Run(one, 1, true);
  std::size_t loaded = 0;
  Run(two, 16, true, &loaded);
  EXPECT_EQ(loaded, 2u);
  Run(one, 1, true, &loaded);
  EXPECT_EQ(loaded, 3u);
  // Nothing changed, nothing remembered: the file is not written again.
  const struct stat before = test_files::StatOf(cachePath_);
  Run(one, 16, true, &loaded);
  EXPECT_EQ(loaded, 3u);
  EXPECT_EQ(test_files::StatOf(cachePath_).st_ino, before.st_ino);
}

// A cache full to its limit keeps the run's own names first, then as many of
// the others as fit, in name order.
TEST_F(DateCacheTest, AFullCacheKeepsTheRunsOwnNamesFirst) {
  std::vector<std::string> older;
  for (int i = 0; i < 5; ++i)
    older.push_back(Put("old" + std::to_string(i) + ".jpg", ExifJpeg("")));
  const std::vector<std::string> newer = {Put("new0.jpg", ExifJpeg("")),
                                          Put("new1.jpg", ExifJpeg(""))};
  const auto run = [this](const std::vector<std::string>& paths) {
    DateCache cache(cachePath_, ReadMode::kWide, ::statfs, 4);
    cache.Load();
    RunOptions options;
    options.jobs = 1;
    options.readMode = ReadMode::kWide;
    options.cache = &cache;
    std::vector<std::string> rows;
    RunTimestamps(paths, rows, nullptr, options);
    EXPECT_EQ(cache.Save(), 0);
    DateCache saved(cachePath_, ReadMode::kWide, ::statfs, 4);
    saved.Load();
    return saved.LoadedCount();
  };
  EXPECT_EQ(run(older), 4u);  // one of the five left out
  EXPECT_EQ(run(newer), 4u);
  // Both new names answered without a read; of the old, those that fit.
  OpenWatch watch(dir_);
  run(newer);
  std::set<std::string> opened = watch.Opened();
  opened.erase("cache");
  EXPECT_EQ(opened, std::set<std::string>());
  std::size_t readAgain = 0;
  run(older);
  opened = watch.Opened();
  opened.erase("cache");
  readAgain = opened.size();
  EXPECT_EQ(readAgain, 3u);  // two of the old ones were kept
}

// A name that now leads to another file, or a file changed in a way that
// keeps its size and last-write time, is read again.
TEST_F(DateCacheTest, NamesThatLeadToAnotherFileAreReadAgain) {
  const std::string a = Put("a.jpg", ExifJpeg("2020:01:01 10:00:00"));
  const std::string b = Put("b.jpg", ExifJpeg("2021:01:01 10:00:00"));
  const std::string c = Put("c.jpg", ExifJpeg("2022:01:01 10:00:00"));
  const std::string d = Put("d.jpg", ExifJpeg("2023:01:01 10:00:00"));
  const std::vector<std::string> paths = {a, b, c, d};
  Run(paths, 1, true);
  // b renamed over a; c given a second name; d removed and made anew (its
  // inode number may well come back) with another date of the same size.
  ASSERT_EQ(rename(b.c_str(), a.c_str()), 0);
  Put("b.jpg", ExifJpeg("2024:01:01 10:00:00"));
  ASSERT_EQ(link(c.c_str(), (dir_ + "/c-again.jpg").c_str()), 0);
  ASSERT_EQ(unlink(d.c_str()), 0);
  Put("d.jpg", ExifJpeg("2025:01:01 10:00:00"));
  OpenWatch watch(dir_);
  const Report again = Run(paths, 1, true);
  EXPECT_EQ(again.rows,
            (std::vector<std::string>{a + "\t2021/01/01 10:00:00", b + "\t2024/01/01 10:00:00",
                                      c + "\t2022/01/01 10:00:00", d + "\t2025/01/01 10:00:00"}));
  std::set<std::string> opened = watch.Opened();
  opened.erase("cache");
  EXPECT_EQ(opened, (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
}

// With any list of sources, a re-run over files and sidecars unchanged since
// opens none of them, whether the answer came from the file, a Takeout or
// XMP sidecar, an iCloud details file, a malformed sidecar or nowhere; and
// it reports what a run without the cache reports.
TEST_F(DateCacheTest, AReRunWithAnyListOfSourcesOpensNoFileAndNoSidecar) {
  const std::string csv =
      "imgName,fileChecksum,favorite,hidden,deleted,originalCreationDate\r\n"
      "icloud.jpg,abc=,no,no,no,\"Tuesday November 19,2024 8:31 AM GMT\"\r\n";
  const std::vector<std::string> paths = {
      Put("lib/exif.jpg", ExifJpeg("2023:01:15 10:20:31")),
      Put("lib/takeout.jpg", ExifJpeg("")),
      Put("lib/xmp.jpg", ExifJpeg("")),
      Put("lib/icloud.jpg", ExifJpeg("")),
      Put("lib/malformed.jpg", ExifJpeg("")),
      Put("lib/nothing.jpg", ExifJpeg("")),
      Put("lib/IMG_20210203_040506.jpg", ExifJpeg("")),
      Put("lib/rejected.jpg", "no image here"),
  };
  Put("lib/takeout.jpg.json", TakeoutJson("1600000000"));
  Put("lib/xmp.xmp",
      R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:exif="http://ns.adobe.com/exif/1.0/" exif:DateTimeOriginal="2019-05-06T07:08:09"/></rdf:RDF></x:xmpmeta>)");
  Put("lib/Photo Details.csv", csv);
  Put("lib/malformed.jpg.json", "{ not json");

  for (const char* list : {"all", "takeout,xmp,icloud,exif,name", "name,exif"}) {
    for (const int jobs : {1, 16}) {
      SCOPED_TRACE(std::string(list) + " -j " + std::to_string(jobs));
      unlink(cachePath_.c_str());
      const DateChoice choice = ChoiceOf(list);
      const Report uncached = Run(paths, jobs, true, nullptr, choice, false);
      // A dry run changes nothing: the first run's answers are remembered.
      const Report first = Run(paths, jobs, true, nullptr, choice);
      EXPECT_EQ(first.rows, uncached.rows);
      OpenWatch watch(dir_ + "/lib");
      std::size_t loaded = 0;
      const Report again = Run(paths, jobs, true, &loaded, choice);
      EXPECT_EQ(loaded, paths.size());
      EXPECT_EQ(again.rows, uncached.rows);
      EXPECT_EQ(again.counters, uncached.counters);
      EXPECT_EQ(watch.Opened(), std::set<std::string>());
    }
  }
  // The rows say what each source gave, as a run without the cache does.
  const Report all = Run(paths, 1, true, nullptr, ChoiceOf("all"));
  EXPECT_EQ(all.rows[0], paths[0] + "\t2023/01/15 10:20:31\texif");
  EXPECT_EQ(all.rows[1], paths[1] + "\t2020/09/13 14:26:40\ttakeout");
  EXPECT_EQ(all.rows[2], paths[2] + "\t2019/05/06 07:08:09\txmp");
  EXPECT_EQ(all.rows[3], paths[3] + "\t2024/11/19 09:31:00\ticloud");
  EXPECT_EQ(all.rows[4], paths[4]);
  EXPECT_EQ(all.rows[5], paths[5]);
  EXPECT_EQ(all.rows[6], paths[6] + "\t2021/02/03 04:05:06\tname");
  EXPECT_EQ(all.rows[7], paths[7]);
}

// Each change of what an answer came from (the sidecars, the folder, the
// file's name, the choice of sources and options) gives the answer a run
// without the cache gives; an unchanged re-run after it opens nothing.
TEST_F(DateCacheTest, EachChangeOfASidecarTheFolderTheFileOrTheChoiceReadsAgain) {
  struct Case {
    const char* what;
    const char* sidecarBefore;  // the Takeout timestamp, or null for none
    const char* list;
    std::function<void(const std::string& file, const std::string& sidecar)> change;
    const char* listAfter;  // null: the same list
    const char* expected;   // the row's result after the change
  };
  const auto shifted = [](const char* list) {
    DateChoice choice = ChoiceOf(list);
    choice.shift = 3600;
    return choice;
  };
  const Case cases[] = {
      {"a sidecar added", nullptr, "all",
       [this](const std::string&, const std::string& sidecar) {
         Put(sidecar.substr(dir_.size() + 1), TakeoutJson("1600000000"));
       },
       nullptr, "\t2020/09/13 14:26:40\ttakeout"},
      {"a sidecar edited in place, its size and time put back", "1600000000", "all",
       [](const std::string&, const std::string& sidecar) {
         const struct stat before = test_files::StatOf(sidecar);
         {
           std::ofstream out(sidecar, std::ios::binary | std::ios::in | std::ios::out);
           out << TakeoutJson("1500000000");
         }
         const timespec kept[2] = {{0, UTIME_OMIT}, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, sidecar.c_str(), kept, 0), 0);
         ASSERT_EQ(test_files::StatOf(sidecar).st_size, before.st_size);
       },
       nullptr, "\t2017/07/14 04:40:00\ttakeout"},
      {"a sidecar removed", "1600000000", "all",
       [](const std::string&, const std::string& sidecar) {
         ASSERT_EQ(unlink(sidecar.c_str()), 0);
       },
       nullptr, ""},
      {"a sidecar renamed away", "1600000000", "all",
       [](const std::string&, const std::string& sidecar) {
         ASSERT_EQ(rename(sidecar.c_str(), (sidecar + ".old").c_str()), 0);
       },
       nullptr, ""},
      {"another file renamed to the file's name", "1600000000", "all",
       [this](const std::string& file, const std::string&) {
         const std::string other = Put("other.jpg", ExifJpeg("2022:02:02 12:00:00"));
         ASSERT_EQ(rename(other.c_str(), file.c_str()), 0);
       },
       nullptr, "\t2022/02/02 12:00:00\texif"},
      {"another list", "1600000000", "all", [](const std::string&, const std::string&) {},
       "name,folder", ""},
      {"the same list, shifted", "1600000000", "all", [](const std::string&, const std::string&) {},
       "all+1h", "\t2020/09/13 15:26:40\ttakeout"},
      // The file's make is "Made": limited to another camera, it is left
      // alone, and the answer for one camera is never that for another.
      {"the same list, another camera", "1600000000", "all@Made",
       [](const std::string&, const std::string&) {}, "all@Canon", "\t対象外"},
      {"the same list, the file's own camera", "1600000000", "all@Canon",
       [](const std::string&, const std::string&) {}, "all@ made ",
       "\t2020/09/13 14:26:40\ttakeout"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(cachePath_.c_str());
    // A folder of its own, with a file that has no date of its own.
    std::string folder = "case";
    folder += std::to_string(n++);
    const std::string file = Put(folder + "/p.jpg", ExifJpeg(""));
    const std::string sidecar = file + ".json";
    if (c.sidecarBefore != nullptr) Put(folder + "/p.jpg.json", TakeoutJson(c.sidecarBefore));
    const std::vector<std::string> paths = {file};
    const DateChoice before = ChoiceOf(c.list);
    Run(paths, 1, true, nullptr, before);
    {
      OpenWatch watch(dir_ + "/" + folder);
      Run(paths, 1, true, nullptr, before);
      EXPECT_EQ(watch.Opened(), std::set<std::string>()) << "not remembered before the change";
    }
    c.change(file, sidecar);
    DateChoice after = before;
    if (c.listAfter != nullptr) {
      const std::string listAfter = c.listAfter;
      if (listAfter == "all+1h") {
        after = shifted("all");
      } else {
        after = ChoiceOf(c.listAfter);
      }
    }
    // The file was not stamped (a dry run), so its time is as before: the
    // answer is what a run without the cache gives.
    const Report uncached = Run(paths, 1, true, nullptr, after, false);
    EXPECT_EQ(uncached.rows.front(), file + c.expected);
    const Report fresh = Run(paths, 1, true, nullptr, after);
    EXPECT_EQ(fresh.rows, uncached.rows);
    OpenWatch watch(dir_ + "/" + folder);
    const Report again = Run(paths, 1, true, nullptr, after);
    EXPECT_EQ(again.rows, uncached.rows);
    EXPECT_EQ(watch.Opened(), std::set<std::string>()) << "not remembered after the change";
  }
}

int FakeExt4(const char*, struct statfs* fs) {
  *fs = {};
  fs->f_type = 0xEF53;
  return 0;
}
int FakeVfat(const char*, struct statfs* fs) {
  *fs = {};
  fs->f_type = 0x4d44;
  return 0;
}

// The "racy" rule: an answer is remembered only when the file's last change
// lies further back than its file system can tell apart from the moment its
// status was taken.
TEST_F(DateCacheTest, OnlyAnswersReadWellAfterTheFilesLastChangeAreRemembered) {
  const std::string path = Put("a.jpg", ExifJpeg("2020:01:01 10:00:00"));
  TagList tags;
  const FileDecision read = DecideFile(path, tags, ReadMode::kWide);
  ASSERT_TRUE(read.conclusive);
  const time_t changed = 1'700'000'000;
  struct Case {
    const char* what;
    long changeNanoseconds;  // 0: a file system of whole seconds
    long seenAfterMilliseconds;
    DateCache::StatFs statFs;
    bool conclusive;
    bool remembered;
  };
  const Case cases[] = {
      {"whole seconds, read in the same second", 0, 999, FakeExt4, true, false},
      {"whole seconds, read a second later", 0, 1000, FakeExt4, true, true},
      {"nanoseconds, read within the clock's tick", 123, 5, FakeExt4, true, false},
      {"nanoseconds, read ticks later", 123, 50, FakeExt4, true, true},
      {"a file system without change times of its own", 123, 60'000, FakeVfat, true, false},
      {"an answer the system cut short", 123, 60'000, FakeExt4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(cachePath_.c_str());
    FileDecision decision = read;
    decision.conclusive = c.conclusive;
    decision.status.st_ctim = {changed, c.changeNanoseconds};
    const long seen = c.changeNanoseconds + c.seenAfterMilliseconds * 1'000'000;
    decision.seenAt = {changed + seen / 1'000'000'000, seen % 1'000'000'000};
    DateCache cache(cachePath_, ReadMode::kWide, c.statFs);
    cache.Remember(path, decision);
    ASSERT_EQ(cache.Save(), 0);
    DateCache loaded(cachePath_, ReadMode::kWide);
    loaded.Load();
    EXPECT_EQ(loaded.LoadedCount(), c.remembered ? 1u : 0u);
  }
}

// The racy rule for what else an answer came from: the folder's change time
// against the moment it was listed, a sidecar's against the moment the
// file's read began. Times without nanoseconds stand for a file system that
// keeps whole seconds.
TEST_F(DateCacheTest, OnlyAnswersWhoseFolderAndSidecarsChangedWellBeforeAreRemembered) {
  const std::string path = Put("p.jpg", ExifJpeg(""));
  Put("p.jpg.json", TakeoutJson("1600000000"));
  const DateChoice choice = ChoiceOf("all");
  ImageStream stream;
  TagList tags;
  DirectoryListings listings;
  const FileDecision read = ChooseFileDate(path, stream, tags, ReadMode::kWide, choice, &listings);
  ASSERT_TRUE(read.conclusive);
  ASSERT_TRUE(read.basis.listed);
  ASSERT_EQ(read.basis.sidecars.size(), 1u);
  EXPECT_EQ(read.basis.sidecars.front().first, "p.jpg.json");
  const time_t seen = 1'700'000'000;
  struct Case {
    const char* what;
    timespec folderChanged;
    timespec listed;
    timespec sidecarChanged;
    bool remembered;
  };
  const Case cases[] = {
      {"all a second before, whole seconds", {seen - 1, 0}, {seen, 0}, {seen - 1, 0}, true},
      {"the folder changed in the second it was listed",
       {seen, 0},
       {seen, 999'000'000},
       {seen - 1, 0},
       false},
      {"the folder changed within the clock's tick of its listing",
       {seen, 123},
       {seen, 5'000'123},
       {seen - 1, 0},
       false},
      {"the folder listed ticks after its change",
       {seen, 123},
       {seen, 50'000'123},
       {seen - 1, 0},
       true},
      {"a sidecar changed in the second the read began",
       {seen - 1, 0},
       {seen, 0},
       {seen, 0},
       false},
      {"a sidecar changed within the clock's tick of the read",
       {seen - 1, 0},
       {seen, 0},
       {seen, 995'000'000},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(cachePath_.c_str());
    FileDecision decision = read;
    decision.status.st_ctim = {seen - 100, 0};
    decision.seenAt = {seen, 999'000'000};
    decision.basis.folder.st_ctim = c.folderChanged;
    decision.basis.listedAt = c.listed;
    decision.basis.sidecars.front().second.st_ctim = c.sidecarChanged;
    DateCache cache(cachePath_, ReadMode::kWide, FakeExt4);
    cache.Answering(choice);
    cache.Remember(path, decision);
    ASSERT_EQ(cache.Save(), 0);
    DateCache loaded(cachePath_, ReadMode::kWide);
    loaded.Load();
    EXPECT_EQ(loaded.LoadedCount(), c.remembered ? 1u : 0u);
  }
}

// On a file system that keeps whole seconds (ext4 made with 128-byte inodes,
// as ext3 does), a file written again within the second of its read, to the
// same size and with its last-write time put back, gets its new date.
TEST_F(DateCacheTest, AnEditWithinTheSecondOfTheReadIsSeenOnAOneSecondFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  const std::string image = dir_ + "/ext4.img";
  const std::string mount = dir_ + "/mnt";
  ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
  const std::string make = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image +
                           "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" + mount +
                           "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no loop device to mount an ext4 on";
  struct Unmount {
    std::string at;
    ~Unmount() { EXPECT_EQ(std::system(("umount '" + at + "'").c_str()), 0); }
  } unmount{mount};
  SetSeenAtClockForTesting(nullptr);  // the kernel's own clock
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    const std::string path = mount + "/p" + std::to_string(attempt) + ".jpg";
    // Already at its date (nothing stamped), so the read alone is what a
    // cache could remember.
    {
      std::ofstream out(path, std::ios::binary);
      out << ExifJpeg("2020:01:01 10:00:00");
    }
    const timespec dated[2] = {{0, UTIME_OMIT},
                               {PackedToEpoch(PackDosDateTime({2020, 1, 1, 10, 0, 0})), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), dated, 0), 0);
    const std::vector<std::string> paths = {path};
    EXPECT_EQ(Run(paths, 1).mtimes.front(), dated[1].tv_sec);
    const struct stat before = test_files::StatOf(path);
    ASSERT_EQ(before.st_ctim.tv_nsec, 0);
    {
      std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
      out << ExifJpeg("2021:02:02 11:11:10");
    }
    const timespec kept[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), kept, 0), 0);
    const Report again = Run(paths, 1);
    EXPECT_EQ(again.rows.front(), path + "\t2021/02/02 11:11:10");
  }
}

}  // namespace
}  // namespace dorvane
