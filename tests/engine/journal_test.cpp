#include "engine/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/timestamp_run.h"
#include "engine/undo_run.h"
#include "test_files.h"

namespace dorvane {
namespace {

using test_files::ReadAll;
using test_files::ReadLines;
namespace fs = std::filesystem;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class JournalTest : public ::testing::Test {
 protected:
  std::unique_ptr<Journal> Start(std::string_view command, const std::vector<std::string>& given) {
    int error = -1;
    std::unique_ptr<Journal> journal = Journal::Start(dir_, command, given, error);
    EXPECT_NE(journal, nullptr);
    EXPECT_EQ(error, 0);
    return journal;
  }
  struct stat Fake(std::uint64_t device, std::uint64_t inode, timespec mtime) {
    struct stat st {};
    st.st_dev = static_cast<dev_t>(device);
    st.st_ino = static_cast<ino_t>(inode);
    st.st_mtim = mtime;
    return st;
  }

  test_files::TempDir scratch_;
  const std::string dir_ = scratch_.path() + "/state/dorvane/journal";
};

TEST_F(JournalTest, EveryEntryIsOneLineAndReadsBackExactly) {
  const std::vector<std::string> given = {"/photos/2023", "/tab\there\nand\xff"};
  std::unique_ptr<Journal> journal = Start("stamp", given);
  struct Row {
    std::string path;
    std::uint64_t device, inode;
    timespec before, after;
  };
  const std::vector<Row> rows = {
      {"/photos/2023/a.jpg", 2049, 1234567, {1700000000, 123456789}, {1681550430, 0}},
      {"/p/line\nbreak\tand\\slash.jpg", 0xFFFFFFFFFFFFull, 1, {0, 0}, {1, 999999999}},
      {"/p/bad\xC0\xAF\x1b[31m.jpg", 7, 8, {-1, 500000000}, {2000000000, 1}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(journal->Record(r.path, Fake(r.device, r.inode, r.before), r.after), 0);
  }
  EXPECT_EQ(journal->Finish(), 0);
  EXPECT_EQ(journal->Finish(), 0);  // once is enough

  const std::vector<std::string> lines = ReadLines(journal->Path());
  ASSERT_EQ(lines.size(), 1 + 1 + given.size() + rows.size() + 1);
  EXPECT_EQ(lines[0], "dorvane-journal 1");
  EXPECT_EQ(lines[2], "given\t/photos/2023");
  EXPECT_EQ(lines[3], "given\t/tab\\there\\nand\\xFF");
  EXPECT_EQ(lines[4],
            "set\t2049\t1234567\t1700000000.123456789\t1681550430.000000000\t/photos/2023/a.jpg");
  EXPECT_EQ(lines[6],
            "set\t7\t8\t-1.500000000\t2000000000.000000001\t/p/bad\\xC0\\xAF\\x1B[31m.jpg");
  EXPECT_TRUE(lines[7].starts_with("end\t")) << lines[7];
  EXPECT_TRUE(lines[7].ends_with("\t3")) << lines[7];

  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(journal->Path(), contents, message)) << message;
  EXPECT_EQ(contents.command, "stamp");
  EXPECT_EQ(contents.given, given);
  EXPECT_TRUE(contents.finished);
  EXPECT_EQ(contents.count, 3);
  ASSERT_EQ(contents.entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JournalEntry& e = contents.entries[i];
    EXPECT_EQ(e.path, rows[i].path);
    EXPECT_EQ(e.device, rows[i].device);
    EXPECT_EQ(e.inode, rows[i].inode);
    EXPECT_TRUE(SameTime(e.oldTime, rows[i].before)) << i;
    EXPECT_TRUE(SameTime(e.newTime, rows[i].after)) << i;
  }
  JournalContents summary;
  ASSERT_TRUE(ReadJournalSummary(journal->Path(), summary, message)) << message;
  EXPECT_EQ(summary.count, 3);
  EXPECT_TRUE(summary.entries.empty());
  EXPECT_EQ(summary.start.tv_sec, contents.start.tv_sec);
  EXPECT_EQ(summary.start.tv_nsec, contents.start.tv_nsec);
}

TEST_F(JournalTest, RelativePathsAreWrittenFromTheWorkingDirectory) {
  const std::string cwd = fs::current_path().string();
  std::unique_ptr<Journal> journal = Start("stamp", {"rel/dir", "/abs"});
  EXPECT_EQ(journal->Record("rel/a.jpg", Fake(1, 2, {3, 0}), {4, 0}), 0);
  ASSERT_EQ(journal->Finish(), 0);
  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(journal->Path(), contents, message)) << message;
  EXPECT_EQ(contents.given, (std::vector<std::string>{cwd + "/rel/dir", "/abs"}));
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].path, cwd + "/rel/a.jpg");
}

TEST_F(JournalTest, RunsStartedTogetherGetDistinctNamesInStartOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    std::unique_ptr<Journal> journal = Start("stamp", {std::to_string(i)});
    EXPECT_EQ(journal->Record("/p/a.jpg", Fake(1, 2, {3, 0}), {4, 0}), 0);
    paths.push_back(journal->Path());
  }
  // A run that changes nothing leaves no journal.
  EXPECT_EQ(Start("stamp", {"unchanged"})->Finish(), 0);
  EXPECT_EQ(ListJournals(dir_), paths);
  for (const std::string& p : paths) {
    EXPECT_TRUE(fs::path(p).filename().string().ends_with("Z.journal")) << p;
  }
  // The directory is private to the user.
  EXPECT_EQ(StatOf(dir_).st_mode & 0777, 0700u);
  EXPECT_TRUE(ListJournals(dir_ + "/missing").empty());
}

TEST_F(JournalTest, AJournalThatCannotBeCreatedSaysWhy) {
  std::ofstream(scratch_.path() + "/file") << "x";
  int error = 0;
  EXPECT_EQ(Journal::Start(scratch_.path() + "/file/journal", "stamp", {}, error), nullptr);
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(JournalTest, ACutOffLastLineIsIgnoredAndAGarbledLineRejected) {
  std::string path;
  {
    std::unique_ptr<Journal> journal = Start("stamp", {"/p"});
    path = journal->Path();
    EXPECT_EQ(journal->Record("/p/a.jpg", Fake(1, 2, {10, 0}), {20, 0}), 0);
  }
  std::string text = ReadAll(path);
  text.erase(text.rfind("end\t"));  // as after SIGKILL
  const std::string cut = scratch_.path() + "/cut.journal";
  std::ofstream(cut, std::ios::binary) << text << "set\t1\t3\t10.000000000\t2";
  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(cut, contents, message)) << message;
  EXPECT_FALSE(contents.finished);
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].path, "/p/a.jpg");
  ASSERT_TRUE(ReadJournalSummary(cut, contents, message)) << message;
  EXPECT_EQ(contents.count, 1);

  const std::string bad = scratch_.path() + "/bad.journal";
  for (const std::string line : {"set\t1\t3\t10.5\t20.000000000\t/p\n", "set\t1\t3\tx\n",
                                 "set\t1\t3\t10.000000000\t20.000000000\t/p\\q\n", "what\n"}) {
    std::ofstream(bad, std::ios::binary) << text << line;
    EXPECT_FALSE(ReadJournal(bad, contents, message)) << line;
    EXPECT_NE(message.find("line 5 is not well formed"), std::string::npos) << message;
  }
  std::ofstream(bad, std::ios::binary) << "not a journal\n";
  EXPECT_FALSE(ReadJournal(bad, contents, message));
}

TEST_F(JournalTest, RecordsFromManyThreadsStayWholeLines) {
  std::unique_ptr<Journal> journal = Start("stamp", {});
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&journal, t] {
      for (int i = 0; i < kEach; ++i) {
        struct stat st {};
        st.st_ino = static_cast<ino_t>(t * kEach + i);
        const std::string path = "/p/" + std::string(static_cast<std::size_t>(50 + i % 200), 'x');
        EXPECT_EQ(journal->Record(path, st, {i, t}), 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(journal->Count(), kThreads * kEach);
  ASSERT_EQ(journal->Finish(), 0);
  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(journal->Path(), contents, message)) << message;
  ASSERT_EQ(contents.entries.size(), std::size_t{kThreads * kEach});
  std::vector<bool> seen(kThreads * kEach);
  for (const JournalEntry& e : contents.entries) seen[e.inode] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// A tree of dated JPEGs with random nanosecond times, stamped with a
// journal and undone from it.
class UndoTest : public JournalTest {
 protected:
  struct Original {
    std::string path;
    std::string content;
    timespec atime, mtime;
  };

  void MakeTree(int count) {
    std::mt19937_64 random(12);
    for (int i = 0; i < count; ++i) {
      const std::string path =
          tree_ + "/d" + std::to_string(i % 4) + "/IMG_" + std::to_string(i) + ".jpg";
      fs::create_directories(fs::path(path).parent_path());
      const std::string content =
          test_files::ExifJpeg("2023:01:15 10:20:" + std::to_string(10 + i % 40));
      std::ofstream(path, std::ios::binary) << content;
      const auto ns = [&random] { return static_cast<long>(random() % 1000000000); };
      const auto sec = [&random] {
        return static_cast<time_t>(1.2e9 + double(random() % 400000000));
      };
      const timespec times[2] = {{sec(), ns()}, {sec(), ns()}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      originals_.push_back({path, content, times[0], times[1]});
      paths_.push_back(path);
    }
  }

  // Every file has its original content, access time and, unless listed in
  // `except`, modification time.
  void ExpectOriginals(const std::vector<std::string>& except = {}) {
    for (const Original& o : originals_) {
      const struct stat st = StatOf(o.path);
      EXPECT_EQ(ReadAll(o.path), o.content) << o.path;
      EXPECT_TRUE(SameTime(st.st_atim, o.atime)) << o.path;
      if (std::find(except.begin(), except.end(), o.path) != except.end()) continue;
      EXPECT_TRUE(SameTime(st.st_mtim, o.mtime))
          << o.path << " has " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    }
  }

  JournalContents Read(const std::string& path) {
    JournalContents contents;
    std::string message;
    EXPECT_TRUE(ReadJournal(path, contents, message)) << message;
    return contents;
  }

  struct Recorder : UndoObserver {
    void AfterEntry(const JournalEntry& entry, UndoOutcome outcome, const TimeChange&) override {
      outcomes.emplace_back(entry.path, outcome);
    }
    std::vector<std::pair<std::string, UndoOutcome>> outcomes;
  };

  const std::string tree_ = scratch_.path() + "/tree";
  std::vector<Original> originals_;
  std::vector<std::string> paths_;
};

TEST_F(UndoTest, UndoGivesBackEveryTimeToTheNanosecondAndCanItselfBeUndone) {
  MakeTree(40);
  std::vector<std::string> rows;
  std::string stampPath;
  {
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    const RunCounters counters = RunTimestamps(paths_, rows, nullptr, {.journal = journal.get()});
    EXPECT_EQ(counters.successes, 40);
    EXPECT_EQ(journal->Finish(), 0);
    stampPath = journal->Path();
  }
  const JournalContents stamped = Read(stampPath);
  ASSERT_EQ(stamped.entries.size(), 40u);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    EXPECT_EQ(stamped.entries[i].path, paths_[i]);
    EXPECT_EQ(stamped.entries[i].inode, StatOf(paths_[i]).st_ino);
    EXPECT_TRUE(SameTime(StatOf(paths_[i]).st_mtim, stamped.entries[i].newTime));
  }

  // A dry run changes nothing.
  Recorder dry;
  const UndoCounters dryCounters = UndoJournal(stamped, true, nullptr, &dry);
  EXPECT_EQ(dryCounters.restored, 40);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    EXPECT_TRUE(SameTime(StatOf(paths_[i]).st_mtim, stamped.entries[i].newTime));
  }

  std::string undoPath;
  {
    std::unique_ptr<Journal> journal = Start("undo", {stampPath});
    Recorder recorder;
    const UndoCounters counters = UndoJournal(stamped, false, journal.get(), &recorder);
    EXPECT_EQ(counters.restored, 40);
    EXPECT_EQ(counters.skipped + counters.failed, 0);
    ASSERT_EQ(recorder.outcomes.size(), 40u);
    EXPECT_EQ(recorder.outcomes.front().first, paths_.back());  // last written first
    EXPECT_EQ(journal->Finish(), 0);
    undoPath = journal->Path();
  }
  ExpectOriginals();

  // The undo's own journal takes the files back to the stamped times.
  const UndoCounters again = UndoJournal(Read(undoPath), false, nullptr, nullptr);
  EXPECT_EQ(again.restored, 40);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    EXPECT_TRUE(SameTime(StatOf(paths_[i]).st_mtim, stamped.entries[i].newTime));
  }
}

TEST_F(UndoTest, FilesChangedSinceTheRunAreReportedAndLeftAlone) {
  MakeTree(6);
  std::unique_ptr<Journal> journal = Start("stamp", {tree_});
  std::vector<std::string> rows;
  RunTimestamps(paths_, rows, nullptr, {.journal = journal.get()});
  ASSERT_EQ(journal->Finish(), 0);
  const JournalContents stamped = Read(journal->Path());

  // Touched by someone else after the run.
  const timespec touched[2] = {{0, UTIME_OMIT}, {1600000000, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, paths_[1].c_str(), touched, 0), 0);
  // Replaced by another file of the same name (and the same time).
  const std::string other = tree_ + "/other.jpg";
  std::ofstream(other) << "other";
  const timespec same[2] = {{0, UTIME_OMIT}, StatOf(paths_[2]).st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), same, 0), 0);
  ASSERT_EQ(rename(other.c_str(), paths_[2].c_str()), 0);
  const std::string replacedContent = ReadAll(paths_[2]);
  // Gone.
  ASSERT_EQ(unlink(paths_[3].c_str()), 0);
  // Already back at its old time, as after a run killed between its entry
  // and its change.
  const timespec back[2] = {{0, UTIME_OMIT}, stamped.entries[4].oldTime};
  ASSERT_EQ(utimensat(AT_FDCWD, paths_[4].c_str(), back, 0), 0);

  for (const bool dryRun : {true, false}) {
    Recorder recorder;
    const UndoCounters counters = UndoJournal(stamped, dryRun, nullptr, &recorder);
    EXPECT_EQ(counters.restored, 3) << dryRun;
    EXPECT_EQ(counters.skipped, 2) << dryRun;
    EXPECT_EQ(counters.failed, 1) << dryRun;
    std::map<std::string, UndoOutcome> by(recorder.outcomes.begin(), recorder.outcomes.end());
    EXPECT_EQ(by[paths_[1]], UndoOutcome::kModified);
    EXPECT_EQ(by[paths_[2]], UndoOutcome::kReplaced);
    EXPECT_EQ(by[paths_[3]], UndoOutcome::kFailed);
    EXPECT_EQ(by[paths_[4]], UndoOutcome::kRestored);
  }
  EXPECT_TRUE(SameTime(StatOf(paths_[1]).st_mtim, touched[1]));
  EXPECT_EQ(ReadAll(paths_[2]), replacedContent);
  EXPECT_TRUE(SameTime(StatOf(paths_[2]).st_mtim, same[1]));
  for (const int i : {0, 4, 5}) {
    EXPECT_TRUE(SameTime(StatOf(paths_[i]).st_mtim, originals_[i].mtime)) << i;
  }
}

// Records what a run reports. With `pause`, the first report waits until
// the reading threads have read every file ahead, so that the run carries
// out the files read ahead together, with one journal write.
struct ReportRecorder : RunObserver {
  explicit ReportRecorder(bool pauseFirst) : pause(pauseFirst) {}
  void BeforeFile(int index, const std::string& progressText) override {
    if (index == 0 && pause) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    events.push_back("before " + std::to_string(index) + " " + progressText);
  }
  void AfterFile(int index, const std::string& rowText, StampOutcome outcome) override {
    events.push_back("after " + std::to_string(index) + " " + rowText + " " +
                     std::to_string(static_cast<int>(outcome)));
    if (index == stopAt) throw std::runtime_error("stop");
  }
  bool pause;
  int stopAt = -1;  // the report after which the run ends
  std::vector<std::string> events;
};

TEST_F(UndoTest, FilesReadAheadAreJournalledTogetherAndReportedOneByOne) {
  MakeTree(12);
  ASSERT_EQ(chmod(paths_[3].c_str(), 0444), 0);  // refused: no entry
  // Already at the time the run sets: neither changed nor journalled.
  {
    std::vector<std::string> rows;
    ASSERT_EQ(RunTimestamps({paths_[7]}, rows, nullptr, {.jobs = 1}).successes, 1);
  }
  const timespec seventh = StatOf(paths_[7]).st_mtim;

  struct Outcome {
    std::vector<std::string> rows, events, entries;
  };
  const auto run = [&](int jobs) {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const timespec times[2] = {{0, UTIME_OMIT}, i == 7 ? seventh : originals_[i].mtime};
      EXPECT_EQ(utimensat(AT_FDCWD, paths_[i].c_str(), times, 0), 0);
    }
    Outcome out;
    ReportRecorder recorder(jobs > 1);
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    RunTimestamps(paths_, out.rows, &recorder, {.jobs = jobs, .journal = journal.get()});
    EXPECT_EQ(journal->Finish(), 0);
    out.events = recorder.events;
    for (const JournalEntry& e : Read(journal->Path()).entries) {
      out.entries.push_back(e.path + " " + FormatFileTime(e.oldTime) + " " +
                            FormatFileTime(e.newTime));
      EXPECT_TRUE(SameTime(StatOf(e.path).st_mtim, e.newTime)) << e.path;
    }
    return out;
  };
  const Outcome one = run(1);
  const Outcome many = run(16);
  EXPECT_EQ(many.rows, one.rows);
  EXPECT_EQ(many.events, one.events);
  EXPECT_EQ(many.entries, one.entries);
  ASSERT_EQ(one.entries.size(), 10u);
  EXPECT_EQ(one.rows[3], paths_[3] + "\t失敗");
}

TEST_F(UndoTest, ARunEndedPartWayThroughAGroupStillSaysWhatItChanged) {
  MakeTree(12);
  ReportRecorder recorder(true);
  recorder.stopAt = 3;
  std::vector<std::string> rows;
  std::unique_ptr<Journal> journal = Start("stamp", {tree_});
  EXPECT_THROW(RunTimestamps(paths_, rows, &recorder, {.jobs = 16, .journal = journal.get()}),
               std::runtime_error);
  ASSERT_EQ(journal->Finish(), 0);
  // The files read ahead were carried out with the reported ones: each row
  // with a date belongs to a changed file with its entry, and no other file
  // changed.
  std::map<std::string, JournalEntry> entries;
  for (const JournalEntry& e : Read(journal->Path()).entries) entries[e.path] = e;
  int changed = 0;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    const bool dated = rows[i] != paths_[i];
    const bool moved = !SameTime(StatOf(paths_[i]).st_mtim, originals_[i].mtime);
    EXPECT_EQ(dated, moved) << i << " " << rows[i];
    EXPECT_EQ(entries.count(paths_[i]) == 1, moved) << i;
    changed += moved ? 1 : 0;
  }
  EXPECT_GE(changed, 4);
  EXPECT_EQ(recorder.events.back().substr(0, 8), "after 3 ");
}

TEST_F(UndoTest, AFileWhoseEntryCannotBeWrittenIsLeftAlone) {
  MakeTree(8);
  for (const int jobs : {1, 16}) {
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    ASSERT_EQ(journal->Finish(), 0);  // a closed journal takes no more entries
    std::vector<std::string> rows;
    ReportRecorder recorder(jobs > 1);
    const RunCounters counters =
        RunTimestamps(paths_, rows, &recorder, {.jobs = jobs, .journal = journal.get()});
    EXPECT_EQ(counters.failures, 8) << jobs;
  }
  ExpectOriginals();
}

}  // namespace
}  // namespace dorvane
