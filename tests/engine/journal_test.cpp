/*
 * Checks the journal that a timestamp run writes, and what is built on it: reading it back whole
 * or as a summary, working out from a folder of journals which run an undo or redo takes, and
 * carrying that out on real files. The first tests feed hand-made entries through Start, Record
 * and Finish and compare both the raw lines and what ReadJournal returns. The history tests write
 * journal texts with fixed start times, so that names, order and links are known beforehand. The
 * undo tests stamp a tree of JPEGs, read the finished journal, undo from it and compare with the
 * times saved when the tree was made. Seams, observers and inotify watches step in between entry,
 * change and report, where the order of steps decides whether a file can be taken back.
 */
#include "engine/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/history.h"
#include "engine/run_session.h"
#include "engine/timestamp_run.h"
#include "engine/undo_run.h"
#include "test_files.h"

namespace dorvane {
namespace {

using test_files::ReadAll;
using test_files::ReadLines;
namespace fs = std::filesystem;

// Follows symbolic links, as stat does. The check is an EXPECT because an ASSERT cannot be used in
// a function that returns a value; on failure the caller goes on with a zeroed status.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Compares the nanoseconds as well as the seconds, since a restore that lost the fraction would
// still match in whole seconds.
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class JournalTest : public ::testing::Test {
 protected:
  // The error starts at -1, so the check for 0 shows that Start set it. A null journal is reported
  // here but still returned, and the tests then use it without a check of their own.
  std::unique_ptr<Journal> Start(std::string_view command, const std::vector<std::string>& given,
                                 const JournalLink& link = {}) {
    int error = -1;
    std::unique_ptr<Journal> journal = Journal::Start(dir_, command, given, error, link);
    EXPECT_NE(journal, nullptr);
    EXPECT_EQ(error, 0);
    return journal;
  }
  // Builds a status for a file that need not exist. Device, inode and last-write time are set and
  // the rest stays zero, so a test that needs a change time has to fill in st_ctim itself.
  struct stat Fake(std::uint64_t device, std::uint64_t inode, timespec mtime) {
    struct stat st {};
    st.st_dev = static_cast<dev_t>(device);
    st.st_ino = static_cast<ino_t>(inode);
    st.st_mtim = mtime;
    return st;
  }

  test_files::TempDir scratch_;
  // Built from scratch_, which therefore has to be declared before it. These nested folders do not
  // exist at first: Journal::Start creates them, while tests that write journals by hand create
  // them on their own.
  const std::string dir_ = scratch_.path() + "/state/dorvane/journal";
};

// Takes one journal through its whole life and checks it three ways: as raw lines, as full
// contents and as a summary. Three entries but only two changes are written, which keeps the
// number of lines and the number of files changed apart.
TEST_F(JournalTest, EveryEntryIsOneLineAndReadsBackExactly) {
  const std::vector<std::string> given = {"/photos/2023", "/tab\there\nand\xff"};
  std::unique_ptr<Journal> journal = Start("stamp", given);
  struct Row {
    std::string path;
    std::uint64_t device, inode;
    timespec before, after;
  };
  // The rows hold what could break a line-based format: a tab, a newline and a backslash in a
  // path, bytes that are not valid UTF-8, an escape character, a device number of 48 bits, the
  // time zero and a time before 1970.
  const std::vector<Row> rows = {
      {"/photos/2023/a.jpg", 2049, 1234567, {1700000000, 123456789}, {1681550430, 0}},
      {"/p/line\nbreak\tand\\slash.jpg", 0xFFFFFFFFFFFFull, 1, {0, 0}, {1, 999999999}},
      {"/p/bad\xC0\xAF\x1b[31m.jpg", 7, 8, {-1, 500000000}, {2000000000, 1}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(journal->Record(r.path, Fake(r.device, r.inode, r.before), r.after), 0);
  }
  // The change times the first two changes left; the third file was left
  // alone at the last check.
  std::string changes;
  // The status handed to AppendChange is that of the file after its change: the new last-write
  // time, and a change time that differs by one nanosecond between the rows, so that a mix-up of
  // the two would show.
  for (std::size_t i = 0; i < 2; ++i) {
    struct stat after = Fake(rows[i].device, rows[i].inode, rows[i].after);
    after.st_ctim = {1765961783, static_cast<long>(i)};
    Journal::AppendChange(changes, after);
  }
  EXPECT_EQ(journal->WriteChanges(changes, 2), 0);
  EXPECT_EQ(journal->Finish(), 0);
  EXPECT_EQ(journal->Finish(), 0);  // once is enough

  const std::vector<std::string> lines = ReadLines(journal->Path());
  // Ten lines: the format line, the start, two given paths, three entries, two changes and the
  // end. Entry i is therefore at index 4 + i, the changes are at 7 and 8 and the end line is at 9,
  // which the checks below count on.
  ASSERT_EQ(lines.size(), 1 + 1 + given.size() + rows.size() + 2 + 1);
  EXPECT_EQ(lines[0], "dorvane-journal 2");
  EXPECT_EQ(lines[2], "given\t/photos/2023");
  EXPECT_EQ(lines[3], "given\t/tab\\there\\nand\\xFF");
  EXPECT_EQ(lines[4],
            "set\t2049\t1234567\t1700000000.123456789\t1681550430.000000000\t/photos/2023/a.jpg");
  // Seconds and nanoseconds are written as two fields side by side, not as one decimal number. The
  // pair {-1, 500000000} is half a second before 1970 and is written as -1.500000000, so a reader
  // must not take it for minus one and a half.
  EXPECT_EQ(lines[6],
            "set\t7\t8\t-1.500000000\t2000000000.000000001\t/p/bad\\xC0\\xAF\\x1B[31m.jpg");
  EXPECT_EQ(lines[7], "changed\t2049\t1234567\t1765961783.000000000");
  EXPECT_TRUE(lines[9].starts_with("end\t")) << lines[9];
  EXPECT_TRUE(lines[9].ends_with("\t2")) << lines[9];

  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(journal->Path(), contents, message)) << message;
  EXPECT_EQ(contents.command, "stamp");
  EXPECT_EQ(contents.given, given);
  EXPECT_TRUE(contents.finished);
  EXPECT_EQ(contents.count, 2);  // files changed
  EXPECT_EQ(contents.lines, 3);
  ASSERT_EQ(contents.entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JournalEntry& e = contents.entries[i];
    EXPECT_EQ(e.path, rows[i].path);
    EXPECT_EQ(e.device, rows[i].device);
    EXPECT_EQ(e.inode, rows[i].inode);
    EXPECT_TRUE(SameTime(e.oldTime, rows[i].before)) << i;
    EXPECT_TRUE(SameTime(e.newTime, rows[i].after)) << i;
    EXPECT_EQ(e.changed, i < 2) << i;
    if (i < 2) {
      EXPECT_TRUE(SameTime(e.changeTime, {1765961783, static_cast<long>(i)})) << i;
    }
  }
  JournalContents summary;
  ASSERT_TRUE(ReadJournalSummary(journal->Path(), summary, message)) << message;
  EXPECT_EQ(summary.count, 2);
  // The summary gives the same count and start as the full read but leaves the entries out, so
  // code that needs paths or times has to use ReadJournal.
  EXPECT_TRUE(summary.entries.empty());
  EXPECT_EQ(summary.start.tv_sec, contents.start.tv_sec);
  EXPECT_EQ(summary.start.tv_nsec, contents.start.tv_nsec);

  // How a run chose its dates goes into the header and reads back.
  std::unique_ptr<Journal> shifted = Start("stamp", given);
  const JournalOptions options = {{"sources", "name,exif"}, {"shift", "-01:00:00"}};
  // Set before the first Record, since options belong to the header and stand ahead of the
  // entries. With two given paths the first option is at index 4, behind the format line, the
  // start and the two given lines.
  shifted->SetOptions(options);
  EXPECT_EQ(shifted->Record(rows[0].path, Fake(1, 2, rows[0].before), rows[0].after), 0);
  EXPECT_EQ(shifted->Finish(), 0);
  EXPECT_EQ(ReadLines(shifted->Path())[4], "option\tsources\tname,exif");
  JournalContents withOptions;
  ASSERT_TRUE(ReadJournal(shifted->Path(), withOptions, message)) << message;
  EXPECT_EQ(withOptions.options, options);
  EXPECT_EQ(withOptions.entries.size(), 1u);
}

TEST_F(JournalTest, RelativePathsAreWrittenFromTheWorkingDirectory) {
  // Relative paths are completed with the working directory when they are written, both in the
  // given lines and in the entries. What is read back then means the same file whatever directory
  // the reader works in.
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
    // Each journal ends with its turn of the loop and is never finished by hand. The runs start
    // back to back, so their names have to differ and sort even when the starts are very close
    // together; ListJournals must give them in the order they were started.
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
  // A folder that does not exist lists as empty, so a first use needs no special case.
  EXPECT_TRUE(ListJournals(dir_ + "/missing").empty());
}

TEST_F(JournalTest, AJournalThatCannotBeCreatedSaysWhy) {
  // A regular file stands where a parent folder would have to be, so the folder cannot be created.
  // The cause comes back through the error argument as an errno value, beside a null journal.
  std::ofstream(scratch_.path() + "/file") << "x";
  int error = 0;
  EXPECT_EQ(Journal::Start(scratch_.path() + "/file/journal", "stamp", {}, error), nullptr);
  EXPECT_EQ(error, ENOTDIR);
}

TEST_F(JournalTest, ACutOffLastLineIsIgnoredAndADamagedLineSkippedWithItsNumber) {
  std::string path;
  {
    std::unique_ptr<Journal> journal = Start("stamp", {"/p"});
    path = journal->Path();
    // The journal is not finished by hand here. It goes out of scope with this block, and its end
    // line is in the file by the time the text is read below.
    EXPECT_EQ(journal->Record("/p/a.jpg", Fake(1, 2, {10, 0}), {20, 0}), 0);
  }
  std::string text = ReadAll(path);
  // If the end line were absent, rfind would answer npos and erase would throw, so the test cannot
  // go on with a text that was never cut.
  text.erase(text.rfind("end\t"));  // as after SIGKILL
  const std::string cut = scratch_.path() + "/cut.journal";
  // The last line breaks off inside the new time and has no newline. Being unterminated it counts
  // neither as an entry nor as damage, whereas the terminated lines further down are reported as
  // damaged.
  std::ofstream(cut, std::ios::binary) << text << "set\t1\t3\t10.000000000\t2";
  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(cut, contents, message)) << message;
  EXPECT_FALSE(contents.finished);
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].path, "/p/a.jpg");
  ASSERT_TRUE(ReadJournalSummary(cut, contents, message)) << message;
  EXPECT_EQ(contents.lines, 1);
  EXPECT_TRUE(contents.damaged.empty());

  // A damaged line is skipped and named; the lines after it still count.
  const std::string bad = scratch_.path() + "/bad.journal";
  const std::string after = "set\t1\t4\t10.000000000\t20.000000000\t/p/b.jpg\n";
  for (const std::string& line :
       std::vector<std::string>{"set\t1\t3\t10.5\t20.000000000\t/p\n", "set\t1\t3\tx\n",
                                "set\t1\t3\t10.000000000\t20.000000000\t/p\\q\n", "what\n",
                                "changed\t1\t2\n", std::string(40, '\0') + "\n"}) {
    std::ofstream(bad, std::ios::binary) << text << line << after;
    // The summary is read first and the whole journal second, and the order matters: the checks
    // after this loop look at the entries, which only the whole read fills in. The same contents
    // object serves for all the reads, so a reader that did not clear old damage would report more
    // than one line.
    for (const bool whole : {false, true}) {
      ASSERT_TRUE(whole ? ReadJournal(bad, contents, message)
                        : ReadJournalSummary(bad, contents, message))
          << line;
      ASSERT_EQ(contents.damaged.size(), 1u) << line;
      EXPECT_EQ(contents.damaged[0].number, 5);
      EXPECT_EQ(contents.damaged[0].message, "line 5 is not well formed");
      EXPECT_EQ(contents.lines, 2) << line;
    }
    ASSERT_EQ(contents.entries.size(), 2u) << line;
    EXPECT_EQ(contents.entries[1].path, "/p/b.jpg");
    EXPECT_EQ(contents.entries[1].line, 6);
  }
  // A wrong first line makes the whole read fail. That differs from damage further down, which is
  // skipped while the read still succeeds.
  std::ofstream(bad, std::ios::binary) << "not a journal\n";
  EXPECT_FALSE(ReadJournal(bad, contents, message));
}

TEST_F(JournalTest, RecordsFromManyThreadsStayWholeLines) {
  std::unique_ptr<Journal> journal = Start("stamp", {});
  constexpr int kThreads = 8, kEach = 40;  // each entry waits for the disk
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&journal, t] {
      for (int i = 0; i < kEach; ++i) {
        struct stat st {};
        // The inode serves as the entry's number: thread t writes t * 40 to t * 40 + 39, so thread
        // 2 has 80 to 119 and no number occurs twice. The path length varies from 50 to 89 bytes,
        // which gives the threads lines of different sizes.
        st.st_ino = static_cast<ino_t>(t * kEach + i);
        const std::string path = "/p/" + std::string(static_cast<std::size_t>(50 + i % 200), 'x');
        EXPECT_EQ(journal->Record(path, st, {i, t}), 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(journal->Finish(), 0);
  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(journal->Path(), contents, message)) << message;
  // 320 entries with every number from 0 to 319 seen means that none was lost, doubled or merged
  // with another. The count alone would miss one entry lost and another written twice.
  ASSERT_EQ(contents.entries.size(), std::size_t{kThreads * kEach});
  std::vector<bool> seen(kThreads * kEach);
  for (const JournalEntry& e : contents.entries) seen[e.inode] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

TEST_F(JournalTest, AnUndoOrRedoNamesItsRunAndAJournalWithoutThatLineStillReads) {
  // An undo that changes nothing still leaves its journal once opened.
  const JournalLink undoes{JournalLink::Kind::kUndoes, "20261215T085623.123456789Z.journal"};
  std::unique_ptr<Journal> undo = Start("undo", {"/j/run.journal"}, undoes);
  // Opening writes the header at once, without waiting for an entry. The second call adds nothing,
  // as the five lines counted below show: format, start, link, given path and end.
  EXPECT_EQ(undo->Open(), 0);
  EXPECT_EQ(undo->Open(), 0);
  ASSERT_EQ(undo->Finish(), 0);
  const std::vector<std::string> lines = ReadLines(undo->Path());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[1].starts_with("start\t")) << lines[1];
  EXPECT_EQ(lines[2], "undoes\t20261215T085623.123456789Z.journal");
  EXPECT_EQ(lines[3], "given\t/j/run.journal");
  EXPECT_TRUE(lines[4].ends_with("\t0")) << lines[4];

  std::unique_ptr<Journal> redo =
      Start("redo", {}, JournalLink{JournalLink::Kind::kRedoes, "/else\twhere/r.journal"});
  // The link's name holds a tab, so it needs the same escaping as a path to come back as one
  // field.
  EXPECT_EQ(redo->Record("/p/a.jpg", Fake(1, 2, {3, 0}), {4, 0}), 0);
  ASSERT_EQ(redo->Finish(), 0);

  JournalContents contents;
  std::string message;
  // Both readers have to find the link, as the summary is also asked for it. The contents are
  // reused from the undo to the redo, so a link or count left over from the first would fail the
  // second.
  for (const bool whole : {true, false}) {
    ASSERT_TRUE(whole ? ReadJournal(undo->Path(), contents, message)
                      : ReadJournalSummary(undo->Path(), contents, message))
        << message;
    EXPECT_EQ(contents.link, undoes);
    EXPECT_EQ(contents.count, 0);
    EXPECT_TRUE(contents.finished);
    ASSERT_TRUE(whole ? ReadJournal(redo->Path(), contents, message)
                      : ReadJournalSummary(redo->Path(), contents, message))
        << message;
    EXPECT_EQ(contents.link, (JournalLink{JournalLink::Kind::kRedoes, "/else\twhere/r.journal"}));
    EXPECT_EQ(contents.lines, 1);
  }

  // A journal written before the line existed reads as a run's.
  const std::string old = scratch_.path() + "/old.journal";
  // An older journal has format number 1 and no change lines. It has to stay readable, with a
  // default link, because journals already on disk are not rewritten.
  std::ofstream(old, std::ios::binary)
      << "dorvane-journal 1\nstart\t2026-12-15T08:56:23.123456789Z\tundo\n"
         "given\t/j/run.journal\nset\t1\t2\t3.000000000\t4.000000000\t/p/a.jpg\n"
         "end\t2026-12-15T08:56:24.000000000Z\t1\n";
  ASSERT_TRUE(ReadJournal(old, contents, message)) << message;
  EXPECT_EQ(contents.link, JournalLink{});
  EXPECT_EQ(contents.given, std::vector<std::string>{"/j/run.journal"});
  EXPECT_EQ(contents.entries.size(), 1u);

  // One link, before the entries, with a name.
  const std::string head = "dorvane-journal 1\nstart\t2026-12-15T08:56:23.123456789Z\tundo\n";
  const std::string set = "set\t1\t2\t3.000000000\t4.000000000\t/p/a.jpg\n";
  // Each body has exactly one faulty line: a second link, an empty name, a field too many, a link
  // after an entry, and an unknown escape. In the first body the line for a stands and the one for
  // b is the damage. In all of them the journal as a whole still reads.
  const std::vector<std::string> bodies = {"undoes\ta\nredoes\tb\n", "undoes\t\n", "undoes\ta\tb\n",
                                           set + "undoes\ta\n", "undoes\ta\\q\n"};
  for (const std::string& body : bodies) {
    std::ofstream(old, std::ios::binary) << head << body;
    ASSERT_TRUE(ReadJournal(old, contents, message)) << body;
    EXPECT_EQ(contents.damaged.size(), 1u) << body;
  }
}

// Journals written by hand, named by their start times in order, and the
// history read from them.
class HistoryTest : public JournalTest {
 protected:
  // Writes the journal of the n-th second: `command`, an optional link line
  // ("undoes\tNAME"), one entry, and an end line unless unfinished. Answers
  // its file name.
  std::string Write(int second, std::string_view command, const std::string& link = "",
                    bool finished = true, const std::string& given = "") {
    char name[64];
    // The second must stay below 60 and is padded to two digits, so that names sort in time order.
    // It stands at characters 13 and 14 of the name, and the helpers that turn a name back into a
    // number cut it out there.
    std::snprintf(name, sizeof name, "20260101T0000%02d.000000000Z.journal", second);
    char start[64];
    std::snprintf(start, sizeof start, "2026-01-01T00:00:%02d.000000000Z", second);
    std::string text =
        "dorvane-journal 1\nstart\t" + std::string(start) + "\t" + std::string(command) + "\n";
    if (!link.empty()) text += link + "\n";
    if (!given.empty()) text += "given\t" + given + "\n";
    text += "set\t1\t2\t3.000000000\t4.000000000\t/p/a.jpg\n";
    // Without the end line the journal looks like one whose process stopped half-way. That is how
    // the history tests make a partly done undo or redo.
    if (finished) text += "end\t" + std::string(start) + "\t1\n";
    fs::create_directories(dir_);
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return name;
  }
  static std::string Undoes(const std::string& name) { return "undoes\t" + name; }
  static std::string Redoes(const std::string& name) { return "redoes\t" + name; }

  // The name (without ".journal") of the entry at `index`, or "-".
  static std::string NameAt(const History& history, int index) {
    return index < 0 ? "-" : history.entries[static_cast<std::size_t>(index)].name;
  }
  // Each journal as "NAME ROLE RUN STATE LAST" by the second it starts in:
  // "5 undo 2", "2 run undone 5".
  static std::vector<std::string> Describe(const History& history) {
    std::vector<std::string> out;
    const auto second = [&](int index) {
      // Turns an index into the second its journal starts in, with stoi dropping the leading zero:
      // 07 becomes 7. An index of -1 means no such entry and gives a dash.
      return index < 0 ? std::string("-")
                       : std::to_string(std::stoi(NameAt(history, index).substr(13, 2)));
    };
    for (std::size_t i = 0; i < history.entries.size(); ++i) {
      const HistoryEntry& e = history.entries[i];
      std::string text = second(static_cast<int>(i));
      if (!e.readable) {
        out.push_back(text + " unreadable");
        continue;
      }
      // Indexed with the numeric value of the run's state, so the words have to stay in the order
      // of RunState's enumerators. A state added in the middle needs its word added at the same
      // place.
      static constexpr const char* kStates[] = {"done", "undone", "partly-undone", "redone",
                                                "partly-redone"};
      switch (e.role) {
        case JournalRole::kRun:
          text += std::string(" run ") + kStates[static_cast<int>(e.state)] + " " +
                  second(e.lastAction);
          break;
        case JournalRole::kUndo:
          text += " undo " + second(e.run);
          break;
        case JournalRole::kRedo:
          text += " redo " + second(e.run);
          break;
      }
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(HistoryTest, UndosWalkBackRunByRunAndRedosPutBackTheLastUndone) {
  // One line of the scenario: the journal to add, and what a plain undo and a plain redo would
  // then take. A step's position plus one is the second its journal starts in, so "undo 9" refers
  // to the run added by the ninth step.
  struct Step {
    std::string what;          // "run", "undo N", "redo N", "stopped-undo N", ...
    int plainUndo, plainRedo;  // the seconds a plain undo and redo take then, 0 for none
  };
  // Each step adds the journal of the next second.
  const std::vector<Step> steps = {
      {"run", 1, 0},
      {"run", 2, 0},
      {"undo 2", 1, 2},
      {"undo 1", 0, 1},
      {"redo 1", 1, 2},  // redone: the newest action, so the next undo takes it
      {"undo 1", 0, 1},
      {"redo 1", 1, 2},
      {"redo 2", 2, 0},
      {"run", 9, 0},
      {"stopped-undo 9", 9, 9},  // an undo stopped half-way: undone again first
      {"undo 9", 2, 9},
      {"stopped-redo 9", 9, 9},
      {"undo 2", 9, 2},
  };
  // The history is read from disk again after every step, so each state follows from the journals
  // alone. After step 11, for example, run 9 is undone, run 1 was put back at 7 and run 2 at 8: a
  // plain undo takes 2, the latest still in place, and a plain redo takes 9, the latest undone.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int second = static_cast<int>(i) + 1;
    const std::string& what = steps[i].what;
    // Called only for steps that name a run. For the plain "run" there is no number to parse and
    // stoi would throw, which is why the name is worked out on demand and not before the branches.
    const auto nameOf = [&] {
      const int run = std::stoi(what.substr(what.find(' ') + 1));
      char name[64];
      std::snprintf(name, sizeof name, "20260101T0000%02d.000000000Z.journal", run);
      return std::string(name);
    };
    if (what == "run") {
      Write(second, "stamp");
    } else if (what.starts_with("undo") || what.starts_with("stopped-undo")) {
      Write(second, "undo", Undoes(nameOf()), !what.starts_with("stopped"));
    } else {
      Write(second, "redo", Redoes(nameOf()), !what.starts_with("stopped"));
    }
    const History history = ReadHistory(dir_);
    ASSERT_EQ(history.entries.size(), i + 1);
    const auto secondAt = [&](int index) {
      return index < 0 ? 0 : std::stoi(NameAt(history, index).substr(13, 2));
    };
    EXPECT_EQ(secondAt(PlainUndoRun(history)), steps[i].plainUndo) << "after " << i + 1;
    EXPECT_EQ(secondAt(PlainRedoRun(history)), steps[i].plainRedo) << "after " << i + 1;
  }
  EXPECT_EQ(Describe(ReadHistory(dir_)),
            (std::vector<std::string>{"1 run redone 7", "2 run undone 13", "3 undo 2", "4 undo 1",
                                      "5 redo 1", "6 undo 1", "7 redo 1", "8 redo 2",
                                      "9 run partly-redone 12", "10 undo 9", "11 undo 9",
                                      "12 redo 9", "13 undo 2"}));
}

TEST_F(HistoryTest, OlderUndosNameTheirRunByTheGivenPathAndAnUndoOfAnUndoRedoes) {
  // A journal whose command is neither undo nor redo counts as a run, whichever command it was.
  // This one holds "window" where the other tests have "stamp".
  const std::string run = Write(1, "window");
  // Undos of the last journal, as earlier versions made them: the journal
  // undone is the one given.
  const std::string first = Write(2, "undo", "", true, dir_ + "/" + run);
  // This undo gives the path of another undo, so it counts as a redo of the run behind that one.
  // It appears below as "3 redo 1", and run 1 ends up redone by journal 3.
  Write(3, "undo", "", true, dir_ + "/" + first);
  // An undo that names nothing, a journal named by a path elsewhere, and one
  // that cannot be read.
  Write(4, "undo");
  const std::string elsewhere = scratch_.path() + "/elsewhere.journal";
  fs::copy_file(dir_ + "/" + run, elsewhere);
  Write(5, "undo", Undoes(elsewhere));
  std::ofstream(dir_ + "/20260101T000006.000000000Z.journal") << "garbage\n";
  // A redo whose named journal exists but cannot be read has no run to point to, so it is
  // described with a dash like an undo that names nothing.
  Write(7, "redo", Redoes("20260101T000006.000000000Z.journal"));
  const History history = ReadHistory(dir_);
  EXPECT_EQ(Describe(history),
            (std::vector<std::string>{"1 run redone 3", "2 undo 1", "3 redo 1", "4 undo -",
                                      "5 undo -", "6 unreadable", "7 redo -"}));
  // The path is kept although the journal lies outside the folder and has no index in the history.
  // A later plan can therefore still reach that run.
  EXPECT_EQ(history.entries[4].runFile, elsewhere);
  EXPECT_EQ(NameAt(history, PlainUndoRun(history)), "20260101T000001.000000000Z");
  EXPECT_EQ(PlainRedoRun(history), -1);

  // Undoing the older undo of an undo takes the run back.
  ActionPlan plan;
  PlanRefusal refusal;
  ASSERT_TRUE(PlanAction(history, RunAction::kUndo, history.entries[2].file, plan, refusal))
      << PlanRefusalMessage(refusal);
  // The journal asked about and the run acted on are kept apart in the plan: runFile is the
  // stamped run, via is the journal that led there, and viaRole says that it counts as a redo.
  // Undoing a redo means undoing its run, hence the action kUndo.
  EXPECT_EQ(plan.action, RunAction::kUndo);
  EXPECT_EQ(plan.runFile, history.entries[0].file);
  EXPECT_EQ(plan.via, history.entries[2].file);
  EXPECT_EQ(plan.viaRole, JournalRole::kRedo);
  EXPECT_EQ(plan.state, RunState::kRedone);
  EXPECT_EQ(plan.lastAction, history.entries[2].file);
  ASSERT_EQ(plan.run.entries.size(), 1u);
  // An undo of the journal elsewhere redoes the copy there.
  ASSERT_TRUE(PlanAction(history, RunAction::kUndo, history.entries[4].file, plan, refusal));
  EXPECT_EQ(plan.action, RunAction::kRedo);
  EXPECT_EQ(plan.runFile, elsewhere);
  // The copy is no entry of this folder's history, so no action on it is counted and its state is
  // the plain kDone, even though journal 5 names it as undone.
  EXPECT_EQ(plan.state, RunState::kDone);
  // No run to take back or put back.
  EXPECT_FALSE(PlanAction(history, RunAction::kUndo, history.entries[3].file, plan, refusal));
  EXPECT_EQ(refusal.kind, PlanRefusal::Kind::kNoRunNamed);
  EXPECT_EQ(PlanRefusalMessage(refusal),
            "'" + history.entries[3].file + "' is an undo that does not name the run it acted on");
  EXPECT_FALSE(PlanAction(history, RunAction::kRedo, history.entries[6].file, plan, refusal));
  // A newer journal that cannot be read is never passed over.
  EXPECT_FALSE(PlanAction(history, RunAction::kRedo, "", plan, refusal));
  // PlainRedoRun has just answered -1 for this history, yet the refusal is not that nothing is
  // left to redo. Journal 6 is newer and its contents are unknown, so the plan stops and names it,
  // together with the reason it could not be read.
  EXPECT_EQ(refusal.kind, PlanRefusal::Kind::kNewerUnreadable);
  EXPECT_EQ(refusal.read.kind, JournalReadError::Kind::kNotJournal);
  EXPECT_EQ(refusal.name, "20260101T000006.000000000Z");
  EXPECT_NE(PlanRefusalMessage(refusal).find("'20260101T000006.000000000Z' cannot be read ('" +
                                             refusal.read.file + "' is not a journal)"),
            std::string::npos)
      << PlanRefusalMessage(refusal);
  // A folder that does not exist gives an empty history. The history still knows which folder it
  // was read from, and the message names it.
  EXPECT_FALSE(PlanAction(ReadHistory(dir_ + "/none"), RunAction::kUndo, "", plan, refusal));
  EXPECT_EQ(refusal.kind, PlanRefusal::Kind::kNoJournals);
  EXPECT_EQ(PlanRefusalMessage(refusal), "no run to undo: no journal in '" + dir_ + "/none'");
}

// A tree of dated JPEGs with random nanosecond times, stamped with a
// journal and undone from it.
class UndoTest : public JournalTest {
 protected:
  // What a file had before any run. The access time is kept as well, because neither stamping nor
  // undoing may disturb it.
  struct Original {
    std::string path;
    std::string content;
    timespec atime, mtime;
  };

  void MakeTree(int count) {
    // The fixed seed gives the same times in every test run, and the same again when a test builds
    // its tree a second time.
    std::mt19937_64 random(12);
    for (int i = 0; i < count; ++i) {
      const std::string path =
          tree_ + "/d" + std::to_string(i % 4) + "/IMG_" + std::to_string(i) + ".jpg";
      fs::create_directories(fs::path(path).parent_path());
      // The seconds run from 10 to 49 so that they always have two digits, as the date text needs.
      // From file 40 on they repeat: file 45 gets the same 15 as file 5.
      const std::string content =
          test_files::ExifJpeg("2023:01:15 10:20:" + std::to_string(10 + i % 40));
      std::ofstream(path, std::ios::binary) << content;
      const auto ns = [&random] { return static_cast<long>(random() % 1000000000); };
      const auto sec = [&random] {
        // The times fall between 1,200,000,000 and 1,599,999,999, that is from 2008 to 2020. They
        // can never equal the picture dates of 2023, so stamping a fresh file always moves its
        // time.
        return static_cast<time_t>(1.2e9 + double(random() % 400000000));
      };
      const timespec times[2] = {{sec(), ns()}, {sec(), ns()}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      // originals_ and paths_ grow together and share their indexes, which the tests use to
      // compare file i with its first state. A test that rebuilds the tree has to clear both.
      originals_.push_back({path, content, times[0], times[1]});
      paths_.push_back(path);
    }
  }

  // Every file has its original content, access time and, unless listed in
  // `except`, modification time.
  void ExpectOriginals(const std::vector<std::string>& except = {}) {
    for (const Original& o : originals_) {
      // The status is taken before the content is read, since that read may itself move the access
      // time. For the same reason a second call on the same tree could find access times that the
      // first one changed.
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

  // Keeps the outcomes in the order they are reported, so a test can check the order of the undo
  // as well as its results.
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
  // A dry run counts as restored what it would restore, so the figures equal those of the real
  // undo although the times on disk stay as they are.
  const UndoCounters dryCounters = UndoJournal(stamped, true, nullptr, &dry);
  EXPECT_EQ(dryCounters.restored, 40);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    EXPECT_TRUE(SameTime(StatOf(paths_[i]).st_mtim, stamped.entries[i].newTime));
  }

  std::string undoPath;
  {
    std::unique_ptr<Journal> journal = Start("undo", {stampPath});
    Recorder recorder;
    // The undo writes a journal of its own, in which the stamped time is the old one and the
    // original time the new one. Undoing that journal further down is therefore the same as a
    // redo.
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

// Six files, four of them disturbed: 1 was given another time, 2 was replaced, 3 is gone and 4 is
// already back. Files 0 and 5 are untouched, which gives 2 restored, 2 skipped, 1 failed and 1
// already done.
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
  // The replacement gets the stamped time of the file it replaces, so the last-write time cannot
  // tell them apart. The rename brings in another inode, and that is what the undo has to notice.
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

  // The dry run has to come first. After the real undo, files 0 and 5 are back at their old times
  // and would be counted as already done, not as restored.
  for (const bool dryRun : {true, false}) {
    Recorder recorder;
    const UndoCounters counters = UndoJournal(stamped, dryRun, nullptr, &recorder);
    EXPECT_EQ(counters.restored, 2) << dryRun;
    EXPECT_EQ(counters.already, 1) << dryRun;
    EXPECT_EQ(counters.skipped, 2) << dryRun;
    EXPECT_EQ(counters.failed, 1) << dryRun;
    std::map<std::string, UndoOutcome> by(recorder.outcomes.begin(), recorder.outcomes.end());
    EXPECT_EQ(by[paths_[1]], UndoOutcome::kModified);
    EXPECT_EQ(by[paths_[2]], UndoOutcome::kReplaced);
    EXPECT_EQ(by[paths_[3]], UndoOutcome::kFailed);
    EXPECT_EQ(by[paths_[4]], UndoOutcome::kAlready);
  }
  EXPECT_TRUE(SameTime(StatOf(paths_[1]).st_mtim, touched[1]));
  EXPECT_EQ(ReadAll(paths_[2]), replacedContent);
  EXPECT_TRUE(SameTime(StatOf(paths_[2]).st_mtim, same[1]));
  for (const int i : {0, 4, 5}) {
    EXPECT_TRUE(SameTime(StatOf(paths_[i]).st_mtim, originals_[i].mtime)) << i;
  }
}

TEST_F(UndoTest, PlainUndosWalkBackRunByRunAndRedosPutTheRunsBack) {
  MakeTree(8);
  const std::vector<std::string> first(paths_.begin(), paths_.begin() + 4);
  const std::vector<std::string> second(paths_.begin() + 4, paths_.end());
  std::vector<std::string> runFiles;
  for (const auto* files : {&first, &second}) {
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    std::vector<std::string> rows;
    ASSERT_EQ(RunTimestamps(*files, rows, nullptr, {.journal = journal.get()}).successes, 4);
    ASSERT_EQ(journal->Finish(), 0);
    runFiles.push_back(journal->Path());
  }
  std::vector<timespec> stamped;
  // Saved once both runs have stamped, so that later states can be compared with the exact time
  // each file was given and not just with "not the original".
  for (const std::string& path : paths_) stamped.push_back(StatOf(path).st_mtim);
  // Whether each file has its original time (true) or the stamped one.
  const auto times = [&] {
    // Gives one letter per file: o for the original time, s for the stamped one and a question
    // mark for neither. "ssssoooo" means that the first run is in place and the second undone.
    std::string out;
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const timespec now = StatOf(paths_[i]).st_mtim;
      out += SameTime(now, originals_[i].mtime) ? 'o' : SameTime(now, stamped[i]) ? 's' : '?';
    }
    return out;
  };
  // Plans a plain undo or redo (or one of `file`), carries it out with its
  // journal, and answers the run it took.
  const auto act = [&](RunAction action, const std::string& file = "") {
    // Reads the folder again on each call, because every action carried out adds a journal and the
    // next plan has to see it. A refusal comes back as text and writes nothing.
    const History history = ReadHistory(dir_);
    ActionPlan plan;
    PlanRefusal refusal;
    if (!PlanAction(history, action, file, plan, refusal))
      return "none: " + PlanRefusalMessage(refusal);
    int error = -1;
    std::unique_ptr<Journal> journal = StartActionJournal(history, plan, error);
    EXPECT_EQ(error, 0);
    // The string is built explicitly because all returns of the lambda must deduce the same type,
    // and the others return std::string.
    if (journal == nullptr) return std::string("no journal");
    const UndoCounters counters = CarryOut(plan, false, journal.get(), nullptr);
    EXPECT_EQ(counters.skipped + counters.failed, 0);
    EXPECT_EQ(journal->Finish(), 0);
    const JournalContents written = Read(journal->Path());
    EXPECT_EQ(written.command, plan.action == RunAction::kUndo ? "undo" : "redo");
    // The run lies in the same folder as the journal of the action, so the link holds its bare
    // file name and not the path.
    EXPECT_EQ(written.link.journal, fs::path(plan.runFile).filename().string());
    return std::string(plan.action == RunAction::kUndo ? "undo " : "redo ") +
           (plan.runFile == runFiles[0] ? "first" : "second");
  };

  EXPECT_EQ(times(), "ssssssss");
  EXPECT_EQ(act(RunAction::kUndo), "undo second");
  EXPECT_EQ(times(), "ssssoooo");
  EXPECT_EQ(act(RunAction::kUndo), "undo first");  // not the undo just made
  ExpectOriginals();
  EXPECT_EQ(act(RunAction::kUndo), "none: no run to undo: every run in '" + dir_ + "' is undone");
  EXPECT_EQ(act(RunAction::kRedo), "redo first");
  EXPECT_EQ(times(), "ssssoooo");
  EXPECT_EQ(act(RunAction::kRedo), "redo second");
  EXPECT_EQ(times(), "ssssssss");
  EXPECT_EQ(act(RunAction::kRedo), "none: no run to redo: no run in '" + dir_ + "' is undone");
  // The redo of the second run is the newest action: undone first.
  EXPECT_EQ(act(RunAction::kUndo), "undo second");
  EXPECT_EQ(times(), "ssssoooo");
  // An undo's journal given to undo puts its run back.
  const std::string lastUndo = ListJournals(dir_).back();
  EXPECT_EQ(act(RunAction::kUndo, lastUndo), "redo second");
  EXPECT_EQ(times(), "ssssssss");
  const History history = ReadHistory(dir_);
  // Two runs and six actions, since the two refused ones left no journal. In order: undo second,
  // undo first, redo first, redo second, undo second, redo second. That puts the last action on
  // the first run at index 4 and the last one on the second run at index 7.
  ASSERT_EQ(history.entries.size(), 8u);
  EXPECT_EQ(history.entries[0].state, RunState::kRedone);
  EXPECT_EQ(history.entries[0].lastAction, 4);
  EXPECT_EQ(history.entries[1].state, RunState::kRedone);
  EXPECT_EQ(history.entries[1].lastAction, 7);
}

// A name the run stamped that now leads elsewhere through a symbolic link, or
// is a FIFO or a device, is neither followed nor opened by the undo.
TEST_F(UndoTest, AnUndoNeitherFollowsAPlantedLinkNorOpensAFifoOrDevice) {
  MakeTree(5);
  std::unique_ptr<Journal> journal = Start("stamp", {tree_});
  std::vector<std::string> rows;
  ASSERT_EQ(RunTimestamps(paths_, rows, nullptr, {.journal = journal.get()}).successes, 5);
  ASSERT_EQ(journal->Finish(), 0);
  const JournalContents stamped = Read(journal->Path());

  const std::string aside = scratch_.path() + "/aside";
  fs::create_directories(aside);
  // 0: the stamped file moved aside, a link to it in its place (the same
  // inode; the move changed its change time).
  const std::string moved = aside + "/moved.jpg";
  ASSERT_EQ(rename(paths_[0].c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(moved.c_str(), paths_[0].c_str()), 0);
  const timespec movedTime = StatOf(moved).st_mtim;
  // 1: a FIFO in its place; 2: a link to a FIFO.
  const std::string fifo = aside + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_EQ(unlink(paths_[1].c_str()), 0);
  // A hard link puts the FIFO itself under the stamped name, so this case has no symbolic link to
  // notice; file 2 below is the case with one.
  ASSERT_EQ(link(fifo.c_str(), paths_[1].c_str()), 0);
  ASSERT_EQ(unlink(paths_[2].c_str()), 0);
  ASSERT_EQ(symlink(fifo.c_str(), paths_[2].c_str()), 0);
  // 3, 4: a character device like /dev/null, in its place and behind a link
  // (only root makes one; on a file system mounted without devices it cannot
  // be opened anyway).
  const std::string device = aside + "/null";
  const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (haveDevice) {
    ASSERT_EQ(unlink(paths_[3].c_str()), 0);
    ASSERT_EQ(link(device.c_str(), paths_[3].c_str()), 0);
    ASSERT_EQ(unlink(paths_[4].c_str()), 0);
    ASSERT_EQ(symlink(device.c_str(), paths_[4].c_str()), 0);
  }

  // Every open of the three is seen; a reader holds the FIFO open, so that
  // opening it for writing would not fail.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Counts the opens since the last call. The descriptor is non-blocking, so read fails once the
  // queue is empty and the loop ends; every call thus starts from nothing. The buffer is aligned
  // for the event type, and each event is followed by len bytes that the step has to skip.
  const auto opens = [watch] {
    alignas(inotify_event) char buffer[4096];
    int count = 0;
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        count += (event->mask & IN_OPEN) != 0 ? 1 : 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  };
  // A watch belongs to the file and not to its name, so an open through the stamped name is seen
  // as well, whether that name is a hard or a symbolic link.
  for (const std::string& watched : {moved, fifo, device}) {
    if (watched != device || haveDevice) {
      ASSERT_GE(inotify_add_watch(watch, watched.c_str(), IN_OPEN), 0) << watched;
    }
  }
  // O_NONBLOCK lets the read side open at once; without it the open would wait for a writer that
  // never comes. The event it causes is counted next, which proves that a later count of 0 means
  // no open and not a deaf watch.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(opens(), 1);  // the watch sees an open of the FIFO
  // If the open fails, close gets -1 and fails too, so this is true only when the device could
  // really be opened. The count below expects an event in that case alone.
  const bool deviceOpens = haveDevice && close(open(device.c_str(), O_RDONLY | O_CLOEXEC)) == 0;
  EXPECT_EQ(opens(), deviceOpens ? 1 : 0);

  // The dry run only looks, and says what the undo then does.
  Recorder dry;
  UndoJournal(stamped, true, nullptr, &dry);
  EXPECT_EQ(opens(), 0);
  Recorder recorder;
  const UndoCounters counters = UndoJournal(stamped, false, nullptr, &recorder);
  EXPECT_EQ(opens(), 0) << "the undo opened a FIFO, a device or the file behind a link";
  EXPECT_EQ(dry.outcomes, recorder.outcomes);
  EXPECT_EQ(counters.restored, 0);
  for (const auto& [path, outcome] : recorder.outcomes) {
    EXPECT_NE(outcome, UndoOutcome::kRestored) << path;
  }
  EXPECT_TRUE(SameTime(StatOf(moved).st_mtim, movedTime));
  close(reader);
  close(watch);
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
    // The row and the outcome go into one text, so two runs can be compared with a plain
    // comparison of their event lists.
    events.push_back("after " + std::to_string(index) + " " + rowText + " " +
                     std::to_string(static_cast<int>(outcome)));
    // Thrown after the event is stored, so the last event on the list is the report that ended the
    // run. With stopAt left at -1 no index matches and the run goes to its end.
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
    // Stamps file 7 once without a journal, just to learn the exact time a run gives it. Both runs
    // below start with the file at that time.
    ASSERT_EQ(RunTimestamps({paths_[7]}, rows, nullptr, {.jobs = 1}).successes, 1);
  }
  const timespec seventh = StatOf(paths_[7]).st_mtim;

  struct Outcome {
    std::vector<std::string> rows, events, entries;
  };
  const auto run = [&](int jobs) {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      // Puts the starting times back, since the second run would otherwise find everything stamped
      // already and write no entries. File 7 is the exception and starts at its stamped time.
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
      // Compares path, old time and new time only. The change times come from the clock at the
      // moment of the change and differ between the two runs.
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
  // Ten entries from twelve files: file 3 is refused and file 7 needs no change.
  ASSERT_EQ(one.entries.size(), 10u);
  EXPECT_EQ(one.rows[3], paths_[3] + "\t失敗");
}

TEST_F(UndoTest, ARunEndedPartWayThroughAGroupStillSaysWhatItChanged) {
  MakeTree(12);
  ReportRecorder recorder(true);
  recorder.stopAt = 3;
  std::vector<std::string> rows;
  std::unique_ptr<Journal> journal = Start("stamp", {tree_});
  // The observer's exception has to pass through RunTimestamps to the caller. The journal belongs
  // to the test, so it can still be finished and read afterwards.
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
    // A row that is still the bare path is one that was not filled in. Row, time on disk and
    // journal entry are compared per file, since the three have to agree even for files that were
    // never reported.
    const bool dated = rows[i] != paths_[i];
    const bool moved = !SameTime(StatOf(paths_[i]).st_mtim, originals_[i].mtime);
    EXPECT_EQ(dated, moved) << i << " " << rows[i];
    EXPECT_EQ(entries.count(paths_[i]) == 1, moved) << i;
    changed += moved ? 1 : 0;
  }
  // Files 0 to 3 were reported, so at least four changed. How many more were carried out with them
  // depends on how far the reading ahead had got, so the exact number is left open.
  EXPECT_GE(changed, 4);
  EXPECT_EQ(recorder.events.back().substr(0, 8), "after 3 ");
}

TEST_F(UndoTest, AJournalThatCannotBeWrittenStopsTheRunBeforeAnyChange) {
  MakeTree(8);
  for (const int jobs : {1, 16}) {
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    // Finishing before the run makes the first write of an entry fail without a full disk or
    // changed permissions. Both ways of running, one file at a time and read ahead, have to stop
    // at that point.
    ASSERT_EQ(journal->Finish(), 0);  // a closed journal takes no more entries
    std::vector<std::string> rows;
    ReportRecorder recorder(jobs > 1);
    const RunCounters counters =
        RunTimestamps(paths_, rows, &recorder, {.jobs = jobs, .journal = journal.get()});
    // The journal's failure, not each file's: no row is blamed, the run
    // ends there.
    EXPECT_EQ(counters, RunCounters{}) << jobs;
    EXPECT_EQ(rows, paths_);
    // A "before" report may already have been sent when the journal fails, so those are allowed.
    // An "after" report would claim a result for a file that was not changed.
    for (const std::string& event : recorder.events) {
      EXPECT_FALSE(event.starts_with("after")) << event;
    }
  }
  ExpectOriginals();
}

// What a journal seam does at its points: edit a file, or cut the power.
struct PowerCut {};

class CutPowerAt : public JournalSeam {
 public:
  // Cuts the power at the `at`-th point: before change 0 is point 0, after
  // it point 1, before change 1 point 2, and so on.
  CutPowerAt(Journal& journal, int at) : journal_(journal), at_(at) {}
  void BeforeChange(std::int64_t) override { Point(); }
  void AfterChange(std::int64_t) override { Point(); }
  std::atomic<int> points{0};

 private:
  // The changes of a group may be made on several threads: the others
  // finish theirs, as they would until the power goes.
  void Point() {
    // The increment is atomic and answers the old value, so exactly one call sees the chosen
    // number even with several threads. That call cuts the journal first and throws second: the
    // run then unwinds with a journal that is already cut off.
    if (points++ != at_) return;
    journal_.CutPowerForTesting();
    throw PowerCut{};
  }
  Journal& journal_;
  int at_;
};

TEST_F(UndoTest, APowerCutAtAnyChangeLeavesEveryChangedFileUndoable) {
  // An older run of its own, which no undo of the cut run may touch.
  MakeTree(45);
  const std::vector<std::string> older(paths_.end() - 5, paths_.end());
  const std::vector<std::string> files(paths_.begin(), paths_.end() - 5);
  std::vector<timespec> olderStamped;
  {
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    std::vector<std::string> rows;
    ASSERT_EQ(RunTimestamps(older, rows, nullptr, {.jobs = 1, .journal = journal.get()}).successes,
              5);
    ASSERT_EQ(journal->Finish(), 0);
    for (const std::string& path : older) olderStamped.push_back(StatOf(path).st_mtim);
  }
  // 40 files, two groups and more: every point before and after each change.
  const int points = 2 * static_cast<int>(files.size());
  for (int at = 0; at < points; ++at) {
    SCOPED_TRACE("power cut at point " + std::to_string(at));
    std::string cutFile;
    {
      std::unique_ptr<Journal> journal = Start("stamp", {tree_});
      CutPowerAt cut(*journal, at);
      journal->SetSeamForTesting(&cut);
      std::vector<std::string> rows;
      EXPECT_THROW(RunTimestamps(files, rows, nullptr,
                                 {.jobs = at % 2 == 0 ? 16 : 1, .journal = journal.get()}),
                   PowerCut);
      cutFile = journal->Path();
    }
    // The plain undo takes the cut run, and gives every file its time back.
    const History history = ReadHistory(dir_);
    ActionPlan plan;
    PlanRefusal refusal;
    ASSERT_TRUE(PlanAction(history, RunAction::kUndo, "", plan, refusal))
        << PlanRefusalMessage(refusal);
    ASSERT_EQ(plan.runFile, cutFile);
    int error = 0;
    std::unique_ptr<Journal> undo = StartActionJournal(history, plan, error);
    ASSERT_NE(undo, nullptr);
    Recorder recorder;
    const UndoCounters counters = CarryOut(plan, false, undo.get(), &recorder);
    ASSERT_EQ(undo->Finish(), 0);
    // A file whose entry was written but whose change never came is still at its old time. It may
    // be neither skipped nor failed, as there is nothing wrong with it.
    EXPECT_EQ(counters.skipped + counters.failed, 0);
    // One thread: exactly the changes made before the cut.
    if (at % 2 == 1) {
      // Point 5 comes after change 2, so changes 0, 1 and 2 were made: (5 + 1) / 2 = 3 files to
      // restore. With 16 jobs other threads may have made changes too, so no exact number is
      // expected there.
      EXPECT_EQ(counters.restored, (at + 1) / 2);
    }
    std::vector<std::string> notOriginal;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Collects the names so that a failure shows every file left behind in one message.
      if (!SameTime(StatOf(files[i]).st_mtim, originals_[i].mtime)) notOriginal.push_back(files[i]);
    }
    EXPECT_EQ(notOriginal, std::vector<std::string>{});
    for (std::size_t i = 0; i < older.size(); ++i) {
      EXPECT_TRUE(SameTime(StatOf(older[i]).st_mtim, olderStamped[i])) << older[i];
    }
    // Every later turn relies on this one having restored the files, so going on after a failure
    // would only repeat it.
    if (HasFailure()) break;
  }
}

TEST_F(UndoTest, AFileSavedWhileItsLineGoesToTheDiskKeepsItsSave) {
  MakeTree(3);
  struct SaveInPlace : JournalSeam {
    std::string path;
    void EntriesSynced() override {
      // Runs after the entries have reached the disk and before the times are set. Appending in
      // place keeps the inode but changes size and times, so the run has to look at the file once
      // more before it changes anything.
      std::ofstream(path, std::ios::binary | std::ios::app) << "saved";
    }
  } save;
  save.path = paths_[1];
  std::unique_ptr<Journal> journal = Start("stamp", {tree_});
  journal->SetSeamForTesting(&save);
  std::vector<std::string> rows;
  const RunCounters counters =
      RunTimestamps(paths_, rows, nullptr, {.jobs = 1, .journal = journal.get()});
  ASSERT_EQ(journal->Finish(), 0);
  EXPECT_EQ(counters.successes, 2);
  EXPECT_EQ(rows[1], paths_[1] + "\t失敗");
  const timespec saved = StatOf(paths_[1]).st_mtim;
  EXPECT_FALSE(SameTime(saved, originals_[1].mtime));  // the save's own time
  // On record, but not as a change: history counts two files.
  const JournalContents stamped = Read(journal->Path());
  // All three entries are in the journal because they are written ahead of the changes. Only two
  // have a change line, and both readers have to count those and not the entries.
  EXPECT_EQ(stamped.lines, 3);
  EXPECT_EQ(stamped.count, 2);
  JournalContents summary;
  std::string message;
  ASSERT_TRUE(ReadJournalSummary(journal->Path(), summary, message));
  EXPECT_EQ(summary.count, 2);
  // The undo leaves the save alone.
  Recorder recorder;
  const UndoCounters undone = UndoJournal(stamped, false, nullptr, &recorder);
  EXPECT_EQ(undone.restored, 2);
  EXPECT_EQ(undone.skipped, 1);
  EXPECT_TRUE(SameTime(StatOf(paths_[1]).st_mtim, saved));
}

// Waits until the clock that file change times come from has passed `time`,
// so that a change now gets a later change time than one at `time`.
void PassClockTick(const timespec& time) {
  for (;;) {
    timespec now;
    // Uses the coarse clock because file systems take their times from it. It moves on in ticks of
    // a few milliseconds, and two changes within one tick would get the same change time and could
    // not be told apart. The comparison is strict for that reason.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (now.tv_sec > time.tv_sec || (now.tv_sec == time.tv_sec && now.tv_nsec > time.tv_nsec)) {
      return;
    }
    std::this_thread::yield();
  }
}

TEST_F(UndoTest, AFileChangedSinceTheRunIsLeftAloneUnlessForced) {
  // Each case does something to file 0 after run A stamped it; undoing A
  // then leaves it alone, unless forced.
  struct Case {
    const char* what;
    std::function<void(const std::string& path, std::vector<std::string>& all)> after;
  };
  const std::vector<Case> cases = {
      {"edited, then stamped again to the same date by run B",
       [this](const std::string& path, std::vector<std::string>&) {
         // The appended bytes leave the picture's date as it was, so run B sets the same time that
         // run A did. Inode and last-write time then match A's entry, and the change time is what
         // still tells them apart.
         std::ofstream(path, std::ios::binary | std::ios::app) << "edit";
         std::unique_ptr<Journal> b = Start("stamp", {tree_});
         std::vector<std::string> rows;
         EXPECT_EQ(RunTimestamps({path}, rows, nullptr, {.jobs = 1, .journal = b.get()}).successes,
                   1);
         EXPECT_EQ(b->Finish(), 0);
       }},
      {"given another time and then the run's time back",
       [](const std::string& path, std::vector<std::string>&) {
         // Taken before the time is moved away, so the second call can put back exactly what the
         // run had set. The last-write time ends up equal while the change time has moved on.
         const struct stat st = StatOf(path);
         const timespec other[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
         EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), other, 0), 0);
         const timespec back[2] = {{0, UTIME_OMIT}, st.st_mtim};
         EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), back, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is built anew for each case and MakeTree only appends, so both lists have to be
    // emptied first. Leftover entries would shift the indexes that the checks use.
    originals_.clear();
    paths_.clear();
    fs::remove_all(tree_);
    MakeTree(2);
    std::unique_ptr<Journal> a = Start("stamp", {tree_});
    std::vector<std::string> rows;
    ASSERT_EQ(RunTimestamps(paths_, rows, nullptr, {.jobs = 1, .journal = a.get()}).successes, 2);
    ASSERT_EQ(a->Finish(), 0);
    // Without this wait the change that follows could fall into the same clock tick as the
    // stamping, and the undo would have no later change time to notice.
    PassClockTick(StatOf(paths_[0]).st_ctim);
    c.after(paths_[0], paths_);
    const timespec now = StatOf(paths_[0]).st_mtim;
    const JournalContents stamped = Read(a->Path());
    for (const bool dryRun : {true, false}) {
      Recorder recorder;
      const UndoCounters counters = UndoJournal(stamped, dryRun, nullptr, &recorder);
      EXPECT_EQ(counters.restored, 1);
      EXPECT_EQ(counters.skipped, 1);
      ASSERT_EQ(recorder.outcomes.size(), 2u);
      // The undo goes through the entries from the last to the first, so file 0 is reported
      // second, at index 1.
      EXPECT_EQ(recorder.outcomes[1], std::make_pair(paths_[0], UndoOutcome::kModified));
    }
    EXPECT_TRUE(SameTime(StatOf(paths_[0].c_str()).st_mtim, now));
    // Force gives up the check that held file 0 back, and that file gets its original time. File 1
    // was restored by the real undo above and now counts as already done.
    const UndoCounters forced = UndoJournal(stamped, UndoOptions{.force = true}, nullptr, nullptr);
    EXPECT_EQ(forced.restored, 1);
    EXPECT_EQ(forced.already, 1);
    EXPECT_TRUE(SameTime(StatOf(paths_[0]).st_mtim, originals_[0].mtime));
  }
}

TEST_F(UndoTest, AFileStampedThroughALinkIsUndoneAndAClampedTimeIsAFailure) {
  MakeTree(2);
  const std::string link = scratch_.path() + "/link.jpg";
  ASSERT_EQ(symlink(paths_[0].c_str(), link.c_str()), 0);
  std::unique_ptr<Journal> journal = Start("stamp", {link});
  std::vector<std::string> rows;
  ASSERT_EQ(RunTimestamps({link}, rows, nullptr, {.jobs = 1, .journal = journal.get()}).successes,
            1);
  ASSERT_EQ(journal->Finish(), 0);
  // The name was a link when the run stamped it and the file behind it has not changed since, so
  // the undo goes through the link. ExpectOriginals also covers file 1, which this run never
  // touched.
  const UndoCounters counters = UndoJournal(Read(journal->Path()), false, nullptr, nullptr);
  EXPECT_EQ(counters.restored, 1);
  ExpectOriginals();

  // An old time beyond what the file system holds is not "restored".
  const timespec ancient{-100000000000, 0};
  const std::string probe = scratch_.path() + "/probe";
  std::ofstream(probe) << "x";
  const timespec probeTimes[2] = {{0, UTIME_OMIT}, ancient};
  // Setting a time out of range can succeed while the file system stores the nearest one it holds.
  // Only reading the time back shows it, so a probe file decides whether this machine can run the
  // rest of the test.
  ASSERT_EQ(utimensat(AT_FDCWD, probe.c_str(), probeTimes, 0), 0);
  if (SameTime(StatOf(probe).st_mtim, ancient)) GTEST_SKIP() << "this file system holds any time";
  JournalContents made;
  const struct stat st = StatOf(paths_[1]);
  // An entry made by hand: its old time is the ancient one and its new time is what the file has
  // now. Device, inode and current time match, so the undo has no reason to skip the file and
  // really tries to set the old time.
  made.entries.push_back(
      {paths_[1], static_cast<std::uint64_t>(st.st_dev), st.st_ino, ancient, st.st_mtim});
  struct Clamped : UndoObserver {
    void AfterEntry(const JournalEntry&, UndoOutcome outcome, const TimeChange& change) override {
      EXPECT_EQ(outcome, UndoOutcome::kFailed);
      EXPECT_TRUE(change.clamped);
      EXPECT_EQ(change.error, EOVERFLOW);
      // Keeps the time reported with the failure, so that the test can compare it with what the
      // file has in the end.
      kept = change.found;
    }
    timespec kept{};
  } clamped;
  const UndoCounters undone = UndoJournal(made, false, nullptr, &clamped);
  EXPECT_EQ(undone.restored, 0);
  EXPECT_EQ(undone.failed, 1);
  EXPECT_TRUE(SameTime(StatOf(paths_[1]).st_mtim, clamped.kept));
}

TEST_F(JournalTest, OneRunUndoOrRedoHoldsTheFolderAndASecondNamesIt) {
  LockHolder holder;
  int error = -1;
  // The third argument says whether to wait for the lock. Without waiting, a free folder gives the
  // lock at once and leaves the holder unknown, as nobody had to be asked about.
  std::unique_ptr<JournalLock> first = JournalLock::Take(dir_, "stamp", false, holder, error);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(holder.known);
  // A second one, even in the same process, is refused and told who holds it.
  EXPECT_EQ(JournalLock::Take(dir_, "undo", false, holder, error), nullptr);
  EXPECT_EQ(error, EWOULDBLOCK);
  EXPECT_TRUE(holder.known);
  EXPECT_EQ(holder.process, std::to_string(getpid()));
  EXPECT_EQ(holder.what, "stamp");
  EXPECT_EQ(LockHeldMessage(dir_, holder), "the journal folder '" + dir_ +
                                               "' is in use by process " + holder.process +
                                               " (stamp, since " + holder.since + ")");
  EXPECT_EQ(LockHolderText(LockHolder{}), "another process");
  // One that waits gets it once the first ends.
  std::atomic<bool> waiting{false}, done{false};
  std::thread second([&] {
    LockHolder who;
    int failed = -1;
    std::unique_ptr<JournalLock> lock = JournalLock::Take(
        dir_, "redo", true, who, failed, [&](const LockHolder&) { waiting = true; });
    EXPECT_NE(lock, nullptr);
    EXPECT_EQ(failed, 0);
    done = true;
  });
  while (!waiting && !done) std::this_thread::yield();
  // The loop above ends on either flag, so a lock granted too early fails here and does not spin
  // for ever.
  EXPECT_TRUE(waiting);
  EXPECT_FALSE(done);
  // Releasing comes before the join. The other thread cannot end until it has the lock, so the
  // other order would hang.
  first.reset();
  second.join();
  // The second thread's lock went with the thread, so the folder is free again. This one is a
  // temporary and is released at the end of the statement.
  EXPECT_NE(JournalLock::Take(dir_, "stamp", false, holder, error), nullptr);
  // A lock file is no journal.
  EXPECT_TRUE(ListJournals(dir_).empty());
}

TEST_F(UndoTest, EachFileIsOpenedOnceFromItsReadToItsChange) {
  MakeTree(40);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::map<int, std::string> watched;
  for (const std::string& path : paths_) {
    const int wd = inotify_add_watch(watch, path.c_str(), IN_OPEN);
    ASSERT_GE(wd, 0);
    // Events on a watched file carry the watch number and no name, so this map is needed to find
    // the file again.
    watched[wd] = path;
  }
  for (const int jobs : {1, 16}) {
    SCOPED_TRACE(jobs);
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      const timespec times[2] = {{0, UTIME_OMIT}, originals_[i].mtime};
      // Puts the original times back so that the second pass also has 40 files to change. Setting
      // a time by path does not open the file, so this adds nothing to the counts.
      ASSERT_EQ(utimensat(AT_FDCWD, paths_[i].c_str(), times, 0), 0);
    }
    std::unique_ptr<Journal> journal = Start("stamp", {tree_});
    std::vector<std::string> rows;
    ASSERT_EQ(
        RunTimestamps(paths_, rows, nullptr, {.jobs = jobs, .journal = journal.get()}).successes,
        40);
    ASSERT_EQ(journal->Finish(), 0);
    std::map<std::string, int> opens;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++opens[watched[event->wd]];
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    // A file that was never opened is created here with a count of 0 and fails too. The queue was
    // read until empty, so the next pass counts its own opens alone.
    for (const std::string& path : paths_) EXPECT_EQ(opens[path], 1) << path;
  }
  close(watch);
}

TEST_F(UndoTest, ASessionHoldsTheFolderAndAnActionReportsEachFileAndStopsWhenAsked) {
  MakeTree(40);
  SessionSettings settings;
  settings.command = "window";
  settings.given = {tree_};
  settings.journalDirectory = dir_;
  settings.cacheDirectory.clear();
  settings.run.jobs = 4;
  RunSession session(settings);
  ASSERT_TRUE(session.Begin());
  // While the session goes, an undo (or another run) is refused and told
  // who holds the folder.
  UndoRedoAction early(ActionSettings{.directory = dir_});
  // Prepare is where the folder's lock is asked for. The refusal carries the holder, whose name is
  // the command the session was given.
  EXPECT_FALSE(early.Prepare());
  EXPECT_EQ(early.Refusal().kind, SessionRefusal::Kind::kLockHeld);
  EXPECT_EQ(early.Refusal().holder.what, "window");
  RunSession second(settings);
  EXPECT_FALSE(second.Begin());
  std::vector<std::string> rows;
  const RunCounters counters = session.Run(paths_, &rows, nullptr);
  EXPECT_EQ(counters.successes, 40);
  // Ending the session has to let go of the folder. The session object lives on to the end of the
  // test, yet the undo below prepares successfully.
  const SessionEnd end = session.End(paths_, rows, counters);
  EXPECT_EQ(end.journalError, 0);
  EXPECT_EQ(end.changed, 40);

  struct Watcher : ActionObserver {
    void AfterEntry(const JournalEntry&, UndoOutcome, const TimeChange&) override { ++entries; }
    void Progress(std::size_t done, std::size_t total, const UndoCounters& counters) override {
      // Progress comes after the entries it covers have been reported, so the two counts must
      // agree. Asking for the stop in the first progress report makes the undo end after one
      // group, whatever size that group has.
      EXPECT_EQ(done, static_cast<std::size_t>(entries));
      EXPECT_EQ(total, 40u);
      EXPECT_EQ(counters.restored, entries);
      stop = true;
    }
    int entries = 0;
    std::atomic<bool> stop{false};
  } progress;
  // The action gets a pointer to the flag and not a copy, so the observer can set it while the
  // undo is running.
  UndoRedoAction action(ActionSettings{.directory = dir_, .stop = &progress.stop});
  ASSERT_TRUE(action.Prepare());
  EXPECT_EQ(action.Plan().runFile, end.journalPath);
  UndoCounters undone;
  ASSERT_TRUE(action.CarryOut(&progress, undone));
  EXPECT_EQ(action.Finish(), 0);
  // Stopped after the first group of files.
  EXPECT_TRUE(undone.stopped);
  EXPECT_EQ(undone.restored, progress.entries);
  EXPECT_LT(undone.restored, 40);
  // The next plain undo finishes it.
  UndoRedoAction rest(ActionSettings{.directory = dir_});
  ASSERT_TRUE(rest.Prepare());
  ASSERT_TRUE(rest.CarryOut(nullptr, undone));
  EXPECT_EQ(rest.Finish(), 0);
  // The stopped undo left the run partly undone, and a plain undo takes that run again. Files
  // already back are not counted as restored, so the two undos add up to 40.
  EXPECT_EQ(undone.restored, 40 - progress.entries);
  ExpectOriginals();
}

}  // namespace
}  // namespace dorvane
