#include "engine/timestamp_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/date_cache.h"
#include "read_later.h"
#include "support/utc_time.h"
#include "test_files.h"

namespace dorvane {
namespace {

using dorvane::UtcSeconds;
using dorvane::test_files::ReadAll;

namespace fs = std::filesystem;

// TZ for the scope of a test, the earlier value restored afterwards.
struct ScopedTimeZone : test_files::ScopedEnv {
  explicit ScopedTimeZone(const char* zone) : ScopedEnv("TZ", zone) {}
};

using test_files::StatOf;

TEST(RunTextTest, ProgressAndSummaryTexts) {
  EXPECT_EQ(ProgressText(0, {}), "処理中... 0");
  EXPECT_EQ(ProgressText(4, {0, 1, 2}), "処理中... 4  失敗=1  不明=2");
  EXPECT_EQ(ProgressText(12, {5, 0, 3}), "処理中... 12  不明=3");
  EXPECT_EQ(SummaryText({3, 1, 0}), "3ファイルのタイムスタンプを設定しました  失敗=1");
  EXPECT_EQ(SummaryText({0, 0, 0}), "0ファイルのタイムスタンプを設定しました");
  EXPECT_EQ(SummaryText({2, 10, 11}), "2ファイルのタイムスタンプを設定しました  失敗=10  不明=11");
}

class StampFileTest : public ::testing::Test {
 public:
  // A JPEG whose shooting date (EXIF form) is `exifDate`.
  std::string JpegWithDate(const std::string& name, const std::string& exifDate) {
    return Put(name, test_files::ExifJpeg(exifDate));
  }
  const std::string& Dir() const { return dir_; }
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_.Write(name, bytes);
    // A known access and modification time to compare with afterwards.
    test_files::SetFileTimes(path, 1000000000, 1100000000);
    return path;
  }

 protected:
  test_files::TempDir scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(StampFileTest, SetsOnlyTheModificationTimeInTheZoneOfTheShootingDate) {
  struct Case {
    const char* zone;
    ShootingTime local;
    time_t utc;
  };
  const Case cases[] = {
      {"Europe/Berlin", {2023, 1, 15, 10, 20, 31}, UtcSeconds(2023, 1, 15, 9, 20, 30)},  // CET
      {"Europe/Berlin", {2023, 7, 15, 10, 20, 30}, UtcSeconds(2023, 7, 15, 8, 20, 30)},  // CEST
      {"Asia/Tokyo", {2023, 7, 15, 10, 20, 31}, UtcSeconds(2023, 7, 15, 1, 20, 30)},
      {"UTC", {1980, 1, 1, 0, 0, 1}, UtcSeconds(1980, 1, 1, 0, 0, 0)},
      {"UTC", {2107, 12, 31, 23, 59, 59}, UtcSeconds(2107, 12, 31, 23, 59, 58)},
  };
  const std::string content = "not an image, and never changed";
  for (const Case& c : cases) {
    const ScopedTimeZone zone(c.zone);
    const std::string path = Put("a.jpg", content);
    ASSERT_EQ(SetFileLastWriteTime(path, PackDosDateTime(c.local)), 0) << c.zone;
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mtim.tv_sec, c.utc) << c.zone << " " << c.local.year;
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(ReadAll(path), content);
  }
}

TEST_F(StampFileTest, RefusedFilesAreLeftAsTheyWere) {
  const ScopedTimeZone zone("UTC");
  const std::uint32_t packed = PackDosDateTime({2023, 1, 15, 10, 20, 30});
  const std::string readOnly = Put("ro.jpg", "content");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  EXPECT_EQ(SetFileLastWriteTime(readOnly, packed), EACCES);  // also for root
  EXPECT_EQ(StatOf(readOnly).st_mtim.tv_sec, 1100000000);
  EXPECT_EQ(ReadAll(readOnly), "content");

  EXPECT_EQ(SetFileLastWriteTime(dir_ + "/missing.jpg", packed), ENOENT);
  EXPECT_FALSE(fs::exists(dir_ + "/missing.jpg"));  // never created
  EXPECT_EQ(SetFileLastWriteTime(dir_, packed), EISDIR);
  const std::string outOfRange = Put("old.jpg", "content");
  EXPECT_EQ(SetFileLastWriteTime(outOfRange, 0), EINVAL);
  EXPECT_EQ(StatOf(outOfRange).st_mtim.tv_sec, 1100000000);
}

// The dry run and the run must agree on every file, as the unprivileged user
// "nobody": a file of another owner is refused even when every write bit is
// set, since only the owner (or CAP_FOWNER) may set an explicit time.
TEST_F(StampFileTest, DryRunAndRunAgreeForAnUnprivilegedUser) {
  const ScopedTimeZone zone("UTC");
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  struct Case {
    const char* name;
    uid_t owner;
    mode_t mode;
    int want;
  };
  const Case cases[] = {
      {"others-rw.jpg", 0, 0666, EPERM},  // writable, but another owner's
      {"others-ro.jpg", 0, 0444, EACCES},
      {"own-rw.jpg", test_files::kNobodyUid, 0644, 0},
      {"own-ro.jpg", test_files::kNobodyUid, 0444, EACCES},
      {"own-no-write-for-owner.jpg", test_files::kNobodyUid, 0066, EACCES},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    paths.push_back(Put(c.name, "content"));
    ASSERT_EQ(chown(paths.back().c_str(), c.owner, test_files::kNogroupGid), 0);
    ASSERT_EQ(chmod(paths.back().c_str(), c.mode), 0);
  }
  const std::uint32_t packed = PackDosDateTime({2023, 1, 15, 10, 20, 30});
  const std::optional<std::string> got = test_files::RunAsNobody([&] {
    std::string text;
    for (const std::string& path : paths) {
      text += std::to_string(CheckStampable(path)) + " ";
      text += std::to_string(SetFileLastWriteTime(path, packed)) + "\n";
    }
    return text;
  });
  if (!got) GTEST_SKIP() << "needs root to make files of another owner";
  std::string want;
  for (const Case& c : cases) want += std::to_string(c.want) + " " + std::to_string(c.want) + "\n";
  EXPECT_EQ(*got, want);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(StatOf(paths[i]).st_mtim.tv_sec,
              cases[i].want == 0 ? UtcSeconds(2023, 1, 15, 10, 20, 30) : 1100000000)
        << paths[i];
  }
}

TEST_F(StampFileTest, DryRunAndRunAgreeForRootAndOtherFileKinds) {
  const ScopedTimeZone zone("UTC");
  const std::uint32_t packed = PackDosDateTime({2023, 1, 15, 10, 20, 30});
  const std::string readOnly = Put("ro.jpg", "content");
  ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
  const std::string fifo = dir_ + "/fifo.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const struct {
    std::string path;
    int want;
  } cases[] = {
      {Put("rw.jpg", "content"), 0},   {readOnly, EACCES},  // no write bit: read-only even for root
      {dir_ + "/missing.jpg", ENOENT}, {dir_, EISDIR},     {fifo, EINVAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckStampable(c.path), c.want) << c.path;
    // The run may meet the refusal a step earlier (opening a FIFO for writing
    // fails with ENXIO) but refuses exactly what the dry run refuses.
    EXPECT_EQ(SetFileLastWriteTime(c.path, packed) == 0, c.want == 0) << c.path;
  }
}

// Local times that the zone skips or passes twice, in a zone with daylight
// saving time (Berlin: 2023-03-26 02:00 CET jumps to 03:00 CEST, 2023-10-29
// 03:00 CEST falls back to 02:00 CET).
TEST_F(StampFileTest, TimesInTheDaylightSavingGapAndOverlap) {
  const ScopedTimeZone zone("Europe/Berlin");
  const struct {
    ShootingTime local;
    time_t utc;
  } cases[] = {
      // In the gap the clock reads as if standard time went on: 02:30 CET,
      // which the clock on the wall shows as 03:30 CEST.
      {{2023, 3, 26, 2, 30, 0}, UtcSeconds(2023, 3, 26, 1, 30, 0)},
      {{2023, 3, 26, 1, 59, 58}, UtcSeconds(2023, 3, 26, 0, 59, 58)},  // just before
      {{2023, 3, 26, 3, 0, 0}, UtcSeconds(2023, 3, 26, 1, 0, 0)},      // just after
      // Passed twice: the second time, standard time, is taken.
      {{2023, 10, 29, 2, 30, 0}, UtcSeconds(2023, 10, 29, 1, 30, 0)},
      {{2023, 10, 29, 1, 59, 58}, UtcSeconds(2023, 10, 28, 23, 59, 58)},  // before: summer time
      {{2023, 10, 29, 3, 0, 0}, UtcSeconds(2023, 10, 29, 2, 0, 0)},       // after: standard time
  };
  // Twice through, so that each case also follows every other one: the answer
  // must not depend on what was stamped before.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      const std::string path = Put("a.jpg", "content");
      ASSERT_EQ(SetFileLastWriteTime(path, PackDosDateTime(c.local)), 0);
      EXPECT_EQ(StatOf(path).st_mtim.tv_sec, c.utc)
          << c.local.month << "/" << c.local.day << " " << c.local.hour << ":" << c.local.minute;
    }
  }
}

class RecordingObserver : public RunObserver {
 public:
  void BeforeFile(int index, const std::string& progressText) override {
    events.push_back("before " + std::to_string(index) + " " + progressText);
  }
  void AfterFile(int index, const std::string& rowText, StampOutcome outcome) override {
    events.push_back("after " + std::to_string(index) + " " + rowText + " " +
                     std::to_string(static_cast<int>(outcome)));
  }
  std::vector<std::string> events;
};

TEST_F(StampFileTest, RunDecidesEachFileAndCountsOutcomes) {
  const ScopedTimeZone zone("Europe/Berlin");
  const std::vector<std::string> paths = {
      JpegWithDate("set1.jpg", "2023:01:15 10:20:31"),
      JpegWithDate("readonly.jpg", "2023:01:15 10:20:31"),
      JpegWithDate("neverset.jpg", "0000:00:00 00:00:00"),
      JpegWithDate("feb30.jpg", "2023:02:30 10:00:00"),
      Put("text.jpg", "no image here"),
      JpegWithDate("old.jpg", "1979:12:31 23:59:59"),
      JpegWithDate("set2.jpg", "2023:07:15 10:20:30"),
      dir_ + "/missing.jpg",
  };
  ASSERT_EQ(chmod(paths[1].c_str(), 0444), 0);
  const std::string readOnlyBytes = ReadAll(paths[1]);

  // Dry runs, then a run and a re-run over the stamped files: whatever the
  // number of reading threads, the same rows, counts and reports in order.
  struct Pass {
    bool dryRun;
    int jobs;
  };
  bool stamped = false;
  for (const Pass pass : {Pass{true, 1}, Pass{true, 16}, Pass{false, 16}, Pass{false, 1}}) {
    SCOPED_TRACE(std::string(pass.dryRun ? "dry run" : "run") + " -j " + std::to_string(pass.jobs));
    RecordingObserver observer;
    std::vector<std::string> rows = {"stale"};
    const RunCounters counters =
        RunTimestamps(paths, rows, &observer, RunOptions{pass.dryRun, pass.jobs});
    stamped = stamped || !pass.dryRun;
    EXPECT_EQ(counters.successes, 2);
    EXPECT_EQ(counters.failures, 2);
    EXPECT_EQ(counters.unknowns, 2);
    const std::vector<std::string> expectedRows = {
        paths[0] + "\t2023/01/15 10:20:31",
        paths[1] + "\t失敗",
        paths[2] + "\t不明",
        paths[3] + "\t不明",
        paths[4],
        paths[5] + "\t失敗",
        paths[6] + "\t2023/07/15 10:20:30",
        paths[7],
    };
    EXPECT_EQ(rows, expectedRows);
    const std::vector<std::string> expectedEvents = {
        "before 0 処理中... 0",
        "after 0 " + expectedRows[0] + " 3",
        "before 1 処理中... 1",
        "after 1 " + expectedRows[1] + " 2",
        "before 2 処理中... 2  失敗=1",
        "after 2 " + expectedRows[2] + " 1",
        "before 3 処理中... 3  失敗=1  不明=1",
        "after 3 " + expectedRows[3] + " 1",
        "before 4 処理中... 4  失敗=1  不明=2",
        "after 4 " + expectedRows[4] + " 0",
        "before 5 処理中... 5  失敗=1  不明=2",
        "after 5 " + expectedRows[5] + " 2",
        "before 6 処理中... 6  失敗=2  不明=2",
        "after 6 " + expectedRows[6] + " 3",
        "before 7 処理中... 7  失敗=2  不明=2",
        "after 7 " + expectedRows[7] + " 0",
    };
    EXPECT_EQ(observer.events, expectedEvents);
    EXPECT_EQ(SummaryText(counters), "2ファイルのタイムスタンプを設定しました  失敗=2  不明=2");

    // Only the two set files changed, and only in a real run.
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
      const struct stat st = StatOf(paths[i]);
      time_t expected = 1100000000;
      if (stamped && i == 0) expected = UtcSeconds(2023, 1, 15, 9, 20, 30);
      if (stamped && i == 6) expected = UtcSeconds(2023, 7, 15, 8, 20, 30);
      EXPECT_EQ(st.st_mtim.tv_sec, expected) << paths[i];
    }
  }
  EXPECT_EQ(ReadAll(paths[1]), readOnlyBytes);
  EXPECT_FALSE(fs::exists(paths[7]));
}

// A list of `count` files cycling through every outcome: a date to set, a
// read-only file (failed), no metadata, an impossible date (unknown), a
// missing file, a year the packed date cannot hold (failed), a second date.
std::vector<std::string> MixedList(StampFileTest& test, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 7) {
      case 0:
        paths.push_back(test.JpegWithDate("set" + n + ".jpg", "2023:01:15 10:20:31"));
        break;
      case 1:
        paths.push_back(test.JpegWithDate("ro" + n + ".jpg", "2023:01:15 10:20:31"));
        EXPECT_EQ(chmod(paths.back().c_str(), 0444), 0);
        break;
      case 2:
        paths.push_back(test.Put("text" + n + ".jpg", "no image here"));
        break;
      case 3:
        paths.push_back(test.JpegWithDate("feb30-" + n + ".jpg", "2023:02:30 10:00:00"));
        break;
      case 4:
        paths.push_back(test.Dir() + "/missing" + n + ".jpg");
        break;
      case 5:
        paths.push_back(test.JpegWithDate("old" + n + ".jpg", "1979:12:31 23:59:59"));
        break;
      default:
        paths.push_back(test.JpegWithDate("summer" + n + ".jpg", "2023:07:15 10:20:30"));
        break;
    }
  }
  return paths;
}

void ResetTimes(const std::vector<std::string>& paths) {
  const timespec times[2] = {{1000000000, 0}, {1100000000, 0}};
  for (const std::string& path : paths) utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Everything a run reports and leaves behind.
struct RunReport {
  RunCounters counters;
  std::vector<std::string> rows;
  std::vector<std::string> events;
  std::string log;
  std::vector<time_t> mtimes;
};

RunReport ReportOf(const std::vector<std::string>& paths, const RunOptions& options,
                   const std::string& logPath) {
  RunReport report;
  RecordingObserver observer;
  report.counters = RunTimestamps(paths, report.rows, &observer, options);
  report.events = std::move(observer.events);
  EXPECT_FALSE(WriteRunLog(logPath, paths, report.rows, SummaryText(report.counters)));
  report.log = ReadAll(logPath);
  for (const std::string& path : paths) {
    struct stat st {};
    report.mtimes.push_back(stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0);
  }
  return report;
}

TEST_F(StampFileTest, ReadingAheadReportsExactlyAsOneFileAfterAnother) {
  const ScopedTimeZone zone("Europe/Berlin");
  // Longer than the window of files in flight, so that its slots are reused.
  const std::vector<std::string> paths = MixedList(*this, 250);
  const std::string log = dir_ + "/run.LOG";
  for (const bool dryRun : {true, false}) {
    ResetTimes(paths);
    const RunReport sequential = ReportOf(paths, RunOptions{dryRun, 1}, log);
    EXPECT_EQ(sequential.counters, (RunCounters{71, 71, 36}));
    for (const int jobs : {2, 16, 1000, kAutoRunJobs}) {
      SCOPED_TRACE(std::string(dryRun ? "dry run" : "run") + " -j " + std::to_string(jobs));
      ResetTimes(paths);
      const RunReport parallel = ReportOf(paths, RunOptions{.dryRun = dryRun, .jobs = jobs}, log);
      EXPECT_EQ(parallel.counters, sequential.counters);
      EXPECT_EQ(parallel.rows, sequential.rows);
      EXPECT_EQ(parallel.events, sequential.events);
      EXPECT_EQ(parallel.log, sequential.log);
      EXPECT_EQ(parallel.mtimes, sequential.mtimes);
    }
  }
}

// The read mode reaches the reader on the run's thread and on the reading
// threads alike: a JPEG whose Exif segment stands behind a comment is dated
// only when the run reads wide.
TEST_F(StampFileTest, ReadModeReachesEveryReadingThread) {
  const ScopedTimeZone zone("Europe/Berlin");
  std::string jpeg = test_files::ExifJpeg("2023:01:15 10:20:30");
  jpeg.insert(2, std::string("\xFF\xFE\x00\x05note", 7));  // COM after SOI
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(Put("c" + std::to_string(i) + ".jpg", jpeg));
  for (const int jobs : {1, 16}) {
    for (const ReadMode mode : {ReadMode::kStrict, ReadMode::kWide}) {
      RunOptions options{true, jobs};
      options.readMode = mode;
      std::vector<std::string> rows;
      const RunCounters counters = RunTimestamps(paths, rows, nullptr, options);
      const bool wide = mode == ReadMode::kWide;
      EXPECT_EQ(counters.successes, wide ? 3 : 0) << "-j " << jobs;
      EXPECT_EQ(rows[2], paths[2] + (wide ? "\t2023/01/15 10:20:30" : "")) << "-j " << jobs;
    }
  }
}

TEST_F(StampFileTest, ReRunOpensNothingForWriting) {
  const ScopedTimeZone zone("Europe/Berlin");
  std::vector<std::string> paths = MixedList(*this, 21);
  // Read-only, but already at its shooting time: nothing to do, so it counts
  // as set without being opened for writing.
  paths.push_back(JpegWithDate("ro-stamped.jpg", "2023:01:15 10:20:31"));
  const timespec already[2] = {{1000000000, 0}, {UtcSeconds(2023, 1, 15, 9, 20, 30), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, paths.back().c_str(), already, 0), 0);
  ASSERT_EQ(chmod(paths.back().c_str(), 0444), 0);

  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CLOSE_WRITE | IN_ATTRIB | IN_MODIFY), 0);
  // How many files were opened for writing or had their times changed since
  // the last call.
  const auto filesWritten = [watch] { return test_files::InotifyNames(watch).size(); };
  EXPECT_EQ(filesWritten(), 0u);  // the fixture is made before the watch

  const std::string log = dir_ + "/run.LOG";
  const RunReport first = ReportOf(paths, RunOptions{false, 16}, log);
  EXPECT_EQ(first.counters, (RunCounters{7, 6, 3}));
  EXPECT_EQ(first.rows.back(), paths.back() + "\t2023/01/15 10:20:31");
  const std::size_t logFile = 1;
  EXPECT_EQ(filesWritten(), 6u + logFile);  // the six set files, not the stamped one

  // The change time, which any write to a file moves.
  const auto changeTimes = [&paths] {
    std::vector<std::pair<time_t, long>> times;
    for (const std::string& path : paths) {
      struct stat st {};
      if (stat(path.c_str(), &st) == 0) times.emplace_back(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    }
    return times;
  };
  const auto changed = changeTimes();
  for (const RunOptions& options :
       {RunOptions{false, 16}, RunOptions{false, 1}, RunOptions{true, 16}}) {
    SCOPED_TRACE(options.jobs);
    const RunReport again = ReportOf(paths, options, log);
    EXPECT_EQ(again.counters, first.counters);
    EXPECT_EQ(again.rows, first.rows);
    EXPECT_EQ(again.events, first.events);
    EXPECT_EQ(again.mtimes, first.mtimes);
    EXPECT_EQ(filesWritten(), logFile);
    EXPECT_EQ(changeTimes(), changed);
  }
  close(watch);
}

class StopAtObserver : public RunObserver {
 public:
  explicit StopAtObserver(int index) : index_(index) {}
  void AfterFile(int index, const std::string&, StampOutcome) override {
    if (index == index_) throw std::runtime_error("stop");
  }

 private:
  int index_;
};

// The observer hears which dated files already had their time, so that a
// preview can tell what a run would change: in a dry run and a run alike,
// one job or many, and after a run every file it set.
class UnchangedObserver : public RunObserver {
 public:
  void FileUnchanged(int index) override { unchanged.push_back(index); }
  std::vector<int> unchanged;
};

TEST_F(StampFileTest, FilesAlreadyAtTheirTimeAreToldApart) {
  const ScopedTimeZone zone("UTC");
  const std::vector<std::string> paths = {
      JpegWithDate("to-set.jpg", "2023:01:15 10:20:30"),
      JpegWithDate("already.jpg", "2023:01:15 10:20:30"),
      Put("text.jpg", "no image here"),
  };
  for (const int jobs : {1, 16}) {
    SCOPED_TRACE(jobs);
    ResetTimes(paths);
    const timespec already[2] = {{1000000000, 0}, {UtcSeconds(2023, 1, 15, 10, 20, 30), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, paths[1].c_str(), already, 0), 0);
    for (const bool dryRun : {true, false}) {
      UnchangedObserver observer;
      std::vector<std::string> rows;
      RunTimestamps(paths, rows, &observer, RunOptions{.dryRun = dryRun, .jobs = jobs});
      EXPECT_EQ(observer.unchanged, std::vector<int>{1});
    }
    UnchangedObserver again;
    std::vector<std::string> rows;
    RunTimestamps(paths, rows, &again, RunOptions{.dryRun = true, .jobs = jobs});
    EXPECT_EQ(again.unchanged, (std::vector<int>{0, 1}));
  }
}

TEST_F(StampFileTest, AnErrorEndsTheRunAtItsFileWhileReadingAhead) {
  const ScopedTimeZone zone("UTC");
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    std::string name = "f";  // appended, not a "f" + ... chain: GCC 12 -Wrestrict
    name += std::to_string(i);
    name += ".jpg";
    paths.push_back(JpegWithDate(name, "2023:01:15 10:20:30"));
  }
  for (const int jobs : {1, 16}) {
    ResetTimes(paths);
    std::vector<std::string> rows;
    StopAtObserver observer(3);
    EXPECT_THROW(RunTimestamps(paths, rows, &observer, RunOptions{false, jobs}),
                 std::runtime_error);
    // The files up to the error are changed; the rest of its group (read
    // ahead, or with one job decided one after another before the group's
    // journal lines went out together) may be, and then its row says so:
    // every row is true.
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const bool changed = StatOf(paths[i]).st_mtim.tv_sec != 1100000000;
      if (i <= 3) {
        EXPECT_TRUE(changed) << i << " -j " << jobs;
      }
      EXPECT_EQ(rows[i], changed ? paths[i] + "\t2023/01/15 10:20:30" : paths[i]);
      if (changed) {
        EXPECT_EQ(StatOf(paths[i]).st_mtim.tv_sec, UtcSeconds(2023, 1, 15, 10, 20, 30));
      }
    }
  }
}

TEST_F(StampFileTest, CorpusFilesGetTheirReferenceDates) {
  DORVANE_REQUIRE_CORPUS();
  const ScopedTimeZone zone("UTC");
  const std::string corpus = test_files::CorpusDir();
  std::map<std::string, std::string> reference;  // copy path -> "YYYY/MM/DD HH:MM:SS" or "-"
  std::vector<std::string> paths;
  std::ifstream tsv(corpus + "/reference-dates.tsv");
  std::string line;
  std::getline(tsv, line);  // header
  while (std::getline(tsv, line)) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    std::string date = line.substr(tab + 1);
    if (date.size() == 19) date[4] = date[7] = '/';
    const std::string copy = Put(fs::path(name).filename().string(), ReadAll(corpus + "/" + name));
    paths.push_back(copy);
    reference[copy] = date;
  }
  ASSERT_GT(paths.size(), 40u);

  std::vector<std::string> rows;
  const RunCounters counters = RunTimestamps(paths, rows, nullptr);
  EXPECT_EQ(counters.failures, 0);
  int set = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    const struct stat st = StatOf(path);
    if (rows[i] == path) {  // not read, or no usable date: untouched
      EXPECT_EQ(st.st_mtim.tv_sec, 1100000000) << path;
      continue;
    }
    if (rows[i] == path + "\t不明") continue;
    ++set;
    const std::string date = rows[i].substr(path.size() + 1);
    EXPECT_EQ(date, reference[path]) << path;
    ShootingTime t;
    ASSERT_TRUE(ParseShootingTime(date, t)) << date;
    EXPECT_EQ(st.st_mtim.tv_sec,
              UnixFromCivil({t.year, t.month, t.day, t.hour, t.minute, t.second / 2 * 2}))
        << path;
  }
  EXPECT_EQ(set, counters.successes);
  EXPECT_GT(set, 40);
}

TEST_F(StampFileTest, LogIsCodePage932WithCrLfAndReplacedEachTime) {
  // "ファイルのタイムスタンプを設定しました" and "失敗" in code page 932.
  const std::string summaryText =
      "\x83t\x83@\x83"
      "C\x83\x8B\x82\xCC\x83^\x83"
      "C\x83\x80\x83X\x83^\x83\x93\x83v\x82\xF0\x90\xDD\x92\xE8\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
  const std::string failed = "\x8E\xB8\x94s";
  const std::string log = dir_ + "/run.LOG";
  const std::vector<std::string> paths = {"/tmp/写真/a.jpg", "/tmp/b.jpg"};
  ASSERT_FALSE(WriteRunLog(log, paths, {paths[0] + "\t2023/01/15 10:20:31", paths[1] + "\t失敗"},
                           SummaryText({1, 1, 0})));
  EXPECT_EQ(ReadAll(log), "/tmp/\x8E\xCA\x90^/a.jpg\t2023/01/15 10:20:31\r\n/tmp/b.jpg\t" + failed +
                              "\r\n\r\n1" + summaryText + "  " + failed + "=1\r\n");
  // A later run with fewer rows replaces the whole file.
  ASSERT_FALSE(WriteRunLog(log, PathStore(), {}, SummaryText({})));
  EXPECT_EQ(ReadAll(log), "\r\n0" + summaryText + "\r\n");
  // The reason comes back with the failure.
  EXPECT_EQ(WriteRunLog(dir_ + "/no/such/dir/run.LOG", PathStore(), {}, "x"),
            std::error_code(ENOENT, std::system_category()));
  EXPECT_EQ(WriteRunLog("/dev/full", PathStore(), {}, "x"),
            std::error_code(ENOSPC, std::system_category()));
}

TEST(PrintableRowTest, NamesThatWouldBreakTheRowAreEscapedAndTheResultKept) {
  const struct {
    std::string path, row, want;
  } cases[] = {
      {"/p/a.jpg", "/p/a.jpg\t失敗", "/p/a.jpg\t失敗"},
      {"/p/a\t失敗.jpg", "/p/a\t失敗.jpg\t2023/01/15 10:20:30",
       "/p/a\\t失敗.jpg\t2023/01/15 10:20:30"},
      {"/p/a\t失敗.jpg", "/p/a\t失敗.jpg", "/p/a\\t失敗.jpg"},  // no result: still one column
      {"/p/two\nlines.jpg", "/p/two\nlines.jpg\t不明", "/p/two\\nlines.jpg\t不明"},
      {"/p/cr\r.jpg", "/p/cr\r.jpg", "/p/cr\\r.jpg"},
      {"/p/bad\xff.jpg", "/p/bad\xff.jpg\t失敗", "/p/bad\\xFF.jpg\t失敗"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableRow(c.path, c.row), c.want) << c.path;
}

TEST_F(StampFileTest, LogKeepsOneLinePerRowAndEveryByteOfAName) {
  const std::string log = dir_ + "/run.LOG";
  const std::vector<std::string> paths = {"/p/a\t失敗.jpg", "/p/bad\xff.jpg", "/p/x\r\ny.jpg"};
  const std::vector<std::string> rows = {paths[0] + "\t2023/01/15 10:20:30", paths[1] + "\t失敗",
                                         paths[2]};
  ASSERT_FALSE(WriteRunLog(log, paths, rows, SummaryText({1, 1, 0})));
  const std::vector<std::string> lines = test_files::ReadLines(log);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "/p/a\\t\x8E\xB8\x94s.jpg\t2023/01/15 10:20:30\r");
  EXPECT_EQ(lines[1], "/p/bad\\xFF.jpg\t\x8E\xB8\x94s\r");
  EXPECT_EQ(lines[2], "/p/x\\r\\ny.jpg\r");
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// The descriptor the next open gets: with the limit there, no open succeeds.
rlim_t LowestFreeDescriptor() {
  int fd = 0;
  while (fcntl(fd, F_GETFD) != -1) ++fd;
  return static_cast<rlim_t>(fd);
}

class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t limit) {
    getrlimit(RLIMIT_NOFILE, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = limit;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  rlimit old_{};
};

// With few descriptors to spare (ulimit -n 24 with 32 reading threads), the
// run shares them out and dates every file; with none at all, every read the
// system refuses is a failure that says why, never a row without a date.
TEST_F(StampFileTest, FewDescriptorsAreSharedOutAndARefusedReadIsAFailure) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own allocator fails without descriptors to spare";
#endif
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string name = std::to_string(i);
    name += ".jpg";
    paths.push_back(JpegWithDate(name, "2023:01:15 10:20:30"));
  }
  const rlim_t open = LowestFreeDescriptor();
  {
    const DescriptorLimit limit(open + 20);
    std::vector<std::string> rows;
    RunOptions options;
    options.jobs = 32;
    options.dryRun = true;
    const RunCounters counters = RunTimestamps(paths, rows, nullptr, options);
    EXPECT_EQ(counters, (RunCounters{300, 0, 0}));
    options.dryRun = false;
    EXPECT_EQ(RunTimestamps(paths, rows, nullptr, options), (RunCounters{300, 0, 0}));
    EXPECT_EQ(rows[299], paths[299] + "\t2023/01/15 10:20:30");
  }
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    DateCache cache(Dir() + "/cache", ReadMode::kWide);
    std::vector<std::string> rows;
    RunOptions options;
    options.jobs = jobs;
    options.cache = &cache;
    RunCounters counters;
    FileDecision decision;
    {
      // (No observer here: the sanitizer's check of a virtual call itself
      // needs a descriptor.)
      const DescriptorLimit limit(open);
      counters = RunTimestamps(paths, rows, nullptr, options);
      TagList tags;
      decision = DecideFile(paths[7], tags, ReadMode::kWide);
    }
    EXPECT_EQ(counters, (RunCounters{0, 300, 0}));
    EXPECT_EQ(rows[7], paths[7] + "\t失敗");
    EXPECT_EQ(decision.reason, (FailureReason{FailureKind::kReadRefused, EMFILE}));
    // Nothing the system refused is remembered.
    EXPECT_EQ(cache.Save(), 0);
    EXPECT_NE(access((Dir() + "/cache").c_str(), F_OK), 0);
  }
}

// A re-run from the cache holds no descriptor of its own that the run's
// share does not count: with none to spare at all, every file is still
// answered from the cache (a thread whose folder cannot be opened looks each
// file up by its whole path), on one thread or many.
TEST_F(StampFileTest, ACachedReRunAnswersWithNoDescriptorToSpare) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own allocator fails without descriptors to spare";
#endif
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) {
    std::string name = "f";
    name += std::to_string(i / 100);
    name += '/';
    name += std::to_string(i);
    name += ".jpg";
    paths.push_back(JpegWithDate(name, "2023:01:15 10:20:30"));
  }

  const std::string cacheFile = Dir() + "/cache";
  {
    // Read as if long after the files were written, so that every answer is
    // remembered.
    const test_files::ReadLater later;
    DateCache cache(cacheFile, ReadMode::kWide);
    RunOptions options;
    options.dryRun = true;
    options.cache = &cache;
    const RunCounters counters = RunTimestamps(paths, nullptr, nullptr, options);
    ASSERT_EQ(counters, (RunCounters{300, 0, 0}));
    ASSERT_EQ(cache.Save(), 0);
  }
  const rlim_t open = LowestFreeDescriptor();
  for (const int jobs : {1, 8}) {
    SCOPED_TRACE("-j " + std::to_string(jobs));
    DateCache cache(cacheFile, ReadMode::kWide);
    cache.Load();
    ASSERT_EQ(cache.LoadedCount(), paths.size());
    std::vector<std::string> rows;
    RunOptions options;
    options.jobs = jobs;
    options.dryRun = true;
    options.cache = &cache;
    RunCounters counters;
    {
      const DescriptorLimit limit(open);
      counters = RunTimestamps(paths, rows, nullptr, options);
    }
    EXPECT_EQ(counters, (RunCounters{300, 0, 0}));
    EXPECT_EQ(rows[299], paths[299] + "\t2023/01/15 10:20:30");
  }
}

}  // namespace
}  // namespace dorvane
