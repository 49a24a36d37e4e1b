// The journal, undo and history of dorvane-cli, run as their own processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

using dorvane::test_files::ReadAll;
using dorvane::test_files::ReadLines;
namespace fs = std::filesystem;

// Compares to the nanosecond, so a restore that kept only whole seconds would not pass.
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file that cannot be looked at fails the test without stopping it: the caller gets a zeroed
// status and goes on.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Each test has its own pictures, journals and cache in one scratch directory and judges the
// program from outside: by its exit status, its two output texts, the journal files and the times
// of the pictures.
class CliJournalTest : public ::testing::Test {
 protected:
  struct Result {
    // Stays -1, which no exit status can be, when the shell did not exit normally.
    int code = -1;
    std::string out, err;
  };
  // A picture as MakeTree left it, before a run touched it.
  struct Original {
    std::string path, content;
    timespec atime, mtime;
  };

  // Runs "dorvane-cli ARGS" with the journals and the cache of dates under
  // the scratch directory.
  Result Cli(const std::string& args) {
    // The variables stand before the program's name and so hold for this command alone. The shell
    // splits args at blanks, so one string can carry several arguments. Tokyo is nine hours ahead
    // of UTC all year, which fixes the local times expected in the output.
    const std::string command = "XDG_STATE_HOME=" + state_ + " XDG_CACHE_HOME=" + dir_ +
                                "/cache TZ=Asia/Tokyo " + std::string(DORVANE_CLI_PATH) + " " +
                                args + " >" + dir_ + "/out 2>" + dir_ + "/err";
    const int status = std::system(command.c_str());
    Result r;
    if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    // Each call overwrites both files, so a test that reads "out" itself must do so before its
    // next command.
    r.out = ReadAll(dir_ + "/out");
    r.err = ReadAll(dir_ + "/err");
    return r;
  }

  // `count` dated JPEGs under `tree_`, each with a random access and
  // modification time to the nanosecond; `nameLength` pads the folder name.
  void MakeTree(int count, std::size_t nameLength = 8) {
    // The fixed seed gives the same times on each run of the test.
    std::mt19937_64 random(7);
    // The pictures stand one level below tree_, which is why the runs over tree_ pass -r.
    const std::string folder = tree_ + "/" + std::string(nameLength, 'f');
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      // Counting from 10000 keeps the numbers at five digits, and originals_[1] is IMG_10001.jpg.
      const std::string path = folder + "/IMG_" + std::to_string(10000 + i) + ".jpg";
      const std::string content = dorvane::test_files::ExifJpeg("2023:07:15 10:20:30");
      // The stream is a temporary, closed at the end of this statement. A later flush would
      // overwrite the modification time set below.
      std::ofstream(path, std::ios::binary) << content;
      const auto any = [&random] {
        // The seconds run from 1000000000 to 1599999999, from 2001 into 2020. That is before the
        // 2023 date inside the picture, so a stamp has to change each modification time.
        return timespec{static_cast<time_t>(1000000000 + random() % 600000000),
                        static_cast<long>(random() % 1000000000)};
      };
      const timespec times[2] = {any(), any()};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      originals_.push_back({path, content, times[0], times[1]});
    }
  }

  // Every file has its original content and access time, and its original
  // modification time unless it is `except`.
  void ExpectOriginals(const std::string& except = "") {
    for (const Original& o : originals_) {
      // The status is taken before the content is read, because reading can move the access time.
      const struct stat st = StatOf(o.path);
      EXPECT_EQ(ReadAll(o.path), o.content) << o.path;
      EXPECT_TRUE(SameTime(st.st_atim, o.atime)) << o.path;
      if (o.path == except) continue;
      EXPECT_TRUE(SameTime(st.st_mtim, o.mtime)) << o.path;
    }
  }

  // Sorted by name, which is also oldest first, as a journal is named after the time of its run.
  // The extension keeps the lock file out, and a folder that does not exist yet gives an empty
  // list.
  std::vector<std::string> Journals() const {
    std::vector<std::string> files;
    if (!fs::exists(journals_)) return files;
    for (const auto& entry : fs::directory_iterator(journals_)) {
      if (entry.path().extension() == ".journal") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Counts the entries for single files; the journal's other lines, such as the "end" line, do not
  // count.
  static int SetLines(const std::string& journal) {
    const std::vector<std::string> lines = ReadLines(journal);
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.starts_with("set\t"); }));
  }

  // Must stay first: the paths below are built from it, one from another, in the order of
  // declaration.
  dorvane::test_files::TempDir scratch_;
  const std::string dir_ = scratch_.path();
  const std::string state_ = dir_ + "/state";
  const std::string journals_ = state_ + "/dorvane/journal";
  const std::string tree_ = dir_ + "/tree";
  std::vector<Original> originals_;
};

TEST_F(CliJournalTest, StampThenUndoGivesBackEveryTimeAndSkipsTouchedFiles) {
  MakeTree(20);
  const Result stamp = Cli("stamp -r -q " + tree_);
  ASSERT_EQ(stamp.code, 0) << stamp.err;
  ASSERT_EQ(Journals().size(), 1u);
  for (const auto& o : originals_) {
    EXPECT_FALSE(SameTime(StatOf(o.path).st_mtim, o.mtime)) << o.path;
  }

  // A re-run changes nothing, so it leaves no journal.
  const Result rerun = Cli("stamp -r -q " + tree_);
  ASSERT_EQ(rerun.code, 0) << rerun.err;
  EXPECT_EQ(Journals().size(), 1u);

  const Result history = Cli("history");
  EXPECT_EQ(history.code, 0) << history.err;
  // The file name without ".journal" is the run's name, both in the history and as an argument to
  // undo.
  const std::string name = fs::path(Journals()[0]).stem().string();
  EXPECT_TRUE(history.out.starts_with(name + "\t")) << history.out;
  // After two leading columns come the command, the number of files set, how the run ended, its
  // link to other runs ("-" for none) and what it was run on.
  EXPECT_TRUE(history.out.ends_with("\tstamp\t20\tfinished\t-\t" + tree_ + "\n")) << history.out;

  // A dry run lists every file and changes nothing.
  const Result dry = Cli("undo --dry-run");
  EXPECT_EQ(dry.code, 0) << dry.err;
  // The summary counts what an undo would do: it says 20 restored, yet the loop below finds each
  // file still stamped.
  EXPECT_NE(dry.out.find("20 restored, 0 already at that time, 0 skipped, 0 failed\n"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.err.find("dry run"), std::string::npos);
  for (const auto& o : originals_) {
    EXPECT_FALSE(SameTime(StatOf(o.path).st_mtim, o.mtime)) << o.path;
  }
  EXPECT_EQ(Journals().size(), 1u);

  // Someone touches one file after the run.
  const std::string touched = originals_[5].path;
  // UTIME_OMIT leaves the access time alone, so ExpectOriginals can still check it. 1700000000 is
  // 2023-11-14 22:13:20 UTC, which Tokyo shows as 2023/11/15 07:13:20, and the 42 nanoseconds show
  // as .000000042.
  const timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 42}};
  ASSERT_EQ(utimensat(AT_FDCWD, touched.c_str(), later, 0), 0);

  const Result undo = Cli("undo " + name);
  EXPECT_EQ(undo.code, 1) << undo.err;  // one file was skipped
  EXPECT_NE(undo.out.find(touched + "\tskipped: changed since the run (now 2023/11/15 "
                                    "07:13:20.000000042; it would get "),
            std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("19 restored, 0 already at that time, 1 skipped, 0 failed\n"),
            std::string::npos)
      << undo.out;
  ExpectOriginals(touched);
  EXPECT_TRUE(SameTime(StatOf(touched).st_mtim, later[1]));

  // The undo is a run of its own, listed with the run it undid.
  ASSERT_EQ(Journals().size(), 2u);
  // The journals come sorted, so index 1 is the later run, the undo.
  const std::string undoName = fs::path(Journals()[1]).stem().string();
  const Result listed = Cli("history");
  std::vector<std::string> lines = ReadLines(dir_ + "/out");
  ASSERT_EQ(lines.size(), 2u) << listed.out;
  EXPECT_NE(lines[0].find("\tstamp\t20\tfinished\tundone by " + undoName + "\t"), std::string::npos)
      << lines[0];
  // The skipped file is no entry, hence 19. The last column holds the path of the undone journal,
  // where a stamp shows its folder.
  EXPECT_NE(lines[1].find("\tundo\t19\tfinished\tundoes " + name + "\t" + Journals()[0]),
            std::string::npos)
      << lines[1];
  // A second undo does not undo the undo: there is no run left.
  const Result again = Cli("undo");
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("no run to undo: every run in"), std::string::npos) << again.err;
  // The refused undo has not put the stamped times back.
  EXPECT_TRUE(SameTime(StatOf(originals_[0].path).st_mtim, originals_[0].mtime));

  // The redo puts the run back, but for the file touched since.
  const Result redo = Cli("redo");
  // The touched file has neither the stamped time nor the one an undo would have given it, so it
  // is skipped again and the status is 1.
  EXPECT_EQ(redo.code, 1) << redo.err;
  EXPECT_NE(redo.out.find("19 restored, 0 already at that time, 1 skipped, 0 failed\n"),
            std::string::npos)
      << redo.out;
  EXPECT_NE(redo.out.find(touched + "\tskipped: changed since the undo"), std::string::npos)
      << redo.out;
  // This holds for the touched file too, which still has its time of 2023/11/15.
  for (const auto& o : originals_)
    EXPECT_FALSE(SameTime(StatOf(o.path).st_mtim, o.mtime)) << o.path;
  ASSERT_EQ(Journals().size(), 3u);
  // The third line of a redo's journal names the run it put back, by file name with the extension.
  EXPECT_EQ(ReadLines(Journals()[2])[2], "redoes\t" + name + ".journal");
}

// Two runs over files of their own: undos walk back, redos put back, and the
// history says at each step where the runs stand.
TEST_F(CliJournalTest, UndosWalkBackRunByRunAndRedosPutThemBack) {
  MakeTree(4);
  // The first run takes files 0 and 1, the second files 2 and 3, so each run owns two neighbouring
  // letters in times().
  for (const int first : {0, 2}) {
    const Result stamp =
        Cli("stamp -q " + originals_[first].path + " " + originals_[first + 1].path);
    ASSERT_EQ(stamp.code, 0) << stamp.err;
  }
  ASSERT_EQ(Journals().size(), 2u);
  const std::string run1 = fs::path(Journals()[0]).stem().string();
  const std::string run2 = fs::path(Journals()[1]).stem().string();
  std::vector<timespec> stamped;
  // Kept so that a redo can be held to the very times the stamp gave, not just to times that
  // differ from the originals.
  for (const auto& o : originals_) stamped.push_back(StatOf(o.path).st_mtim);
  // 'o' for a file at its original time, 's' at its stamped time.
  const auto times = [&] {
    std::string out;
    for (std::size_t i = 0; i < originals_.size(); ++i) {
      const timespec now = StatOf(originals_[i].path).st_mtim;
      // A time that is neither of the two becomes '?', so a wrong restore shows up in the compared
      // string.
      out += SameTime(now, originals_[i].mtime) ? 'o' : SameTime(now, stamped[i]) ? 's' : '?';
    }
    return out;
  };
  // The sixth column of each history line.
  const auto states = [&] {
    std::vector<std::string> out;
    EXPECT_EQ(Cli("history").code, 0);
    for (const std::string& line : ReadLines(dir_ + "/out")) {
      std::size_t at = 0;
      // Each search starts just behind the last tab found, so after five of them the position is
      // the first character of the sixth column.
      for (int tab = 0; tab < 5; ++tab) at = line.find('\t', at) + 1;
      out.push_back(line.substr(at, line.find('\t', at) - at));
    }
    return out;
  };
  // Looks at the folder when it is called, so it has to be called before the next command adds a
  // journal.
  const auto newest = [&] { return fs::path(Journals().back()).stem().string(); };

  EXPECT_EQ(Cli("undo").code, 0);
  // The later run goes first: files 2 and 3 are back, files 0 and 1 still stamped.
  EXPECT_EQ(times(), "ssoo");
  const std::string undo2 = newest();
  const Result second = Cli("undo");
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_NE(second.err.find("undoing the stamp run of "), std::string::npos) << second.err;
  EXPECT_EQ(times(), "oooo");
  const std::string undo1 = newest();
  // Both runs are undone, and a plain undo does not take the undos themselves, so nothing is left.
  EXPECT_EQ(Cli("undo").code, 2);
  // The order is that of the journals: run1, run2, undo2, undo1. The last undo took run1, so run1
  // names undo1 and run2 names undo2.
  EXPECT_EQ(states(), (std::vector<std::string>{"undone by " + undo1, "undone by " + undo2,
                                                "undoes " + run2, "undoes " + run1}));

  // A dry run of a redo changes nothing and leaves no journal.
  const Result dry = Cli("redo -n");
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("2 restored, 0 already at that time, 0 skipped, 0 failed"),
            std::string::npos)
      << dry.out;
  // Two stamps and two undos; the dry run added no fifth.
  EXPECT_EQ(Journals().size(), 4u);
  EXPECT_EQ(Cli("redo").code, 0);  // the run undone last
  // run1 was undone last and so comes back first, while files 2 and 3 wait for another redo.
  EXPECT_EQ(times(), "ssoo");
  // The redo is the newest action: the next undo takes its run again, and
  // the undo's journal given to undo puts that run back.
  EXPECT_EQ(Cli("undo").code, 0);
  EXPECT_EQ(times(), "oooo");
  const std::string undo1again = newest();
  const Result byName = Cli("undo " + undo1again);
  EXPECT_EQ(byName.code, 0) << byName.err;
  EXPECT_NE(byName.err.find(undo1again + " is an undo: putting back the stamp run"),
            std::string::npos)
      << byName.err;
  EXPECT_EQ(times(), "ssoo");
  // Undoing an undo leaves a journal that the history lists as "redoes", like one made by the redo
  // command.
  const std::string redo1again = newest();
  // run1 is in place again, so run2 is the one undone run left to put back.
  EXPECT_EQ(Cli("redo").code, 0);
  EXPECT_EQ(times(), "ssss");
  EXPECT_EQ(Cli("redo").code, 2);
  // Eight journals: two stamps, undo2, undo1, the first redo, undo1again, redo1again and the last
  // redo. A stamp shows only the latest action on it: run1 was undone, redone, undone and redone
  // again, and names redo1again.
  EXPECT_EQ(states(),
            (std::vector<std::string>{"redone by " + redo1again, "redone by " + newest(),
                                      "undoes " + run2, "undoes " + run1, "redoes " + run1,
                                      "undoes " + run1, "redoes " + run1, "redoes " + run2}));
}

TEST_F(CliJournalTest, NoJournalDryRunAndAnUnwritableJournal) {
  MakeTree(3);
  EXPECT_EQ(Cli("stamp -q --dry-run " + tree_ + "/" + std::string(8, 'f')).code, 0);
  // A dry run does not even create the state directory.
  EXPECT_FALSE(fs::exists(state_));

  // A journal that cannot be written stops the run before any change.
  std::ofstream(dir_ + "/blocker") << "x";
  // Written out because Cli fixes XDG_STATE_HOME to state_. Here it names a plain file, so no
  // folder can be made below it and the system answers "Not a directory".
  const std::string command = "XDG_STATE_HOME=" + dir_ + "/blocker XDG_CACHE_HOME=" + dir_ +
                              "/cache " + std::string(DORVANE_CLI_PATH) + " stamp -r " + tree_ +
                              " >" + dir_ + "/out 2>" + dir_ + "/err";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadAll(dir_ + "/err").find("Not a directory; no file was changed"), std::string::npos)
      << ReadAll(dir_ + "/err");
  // No row was printed before the run stopped.
  EXPECT_EQ(ReadAll(dir_ + "/out"), "");
  ExpectOriginals();

  const Result off = Cli("stamp -r -q --no-journal " + tree_);
  EXPECT_EQ(off.code, 0) << off.err;
  // Still absent: the failed run pointed elsewhere, and --no-journal creates nothing.
  EXPECT_FALSE(fs::exists(state_));
  EXPECT_FALSE(SameTime(StatOf(originals_[0].path).st_mtim, originals_[0].mtime));

  // The stamp above changed files without a record, so undo has nothing to go by.
  const Result none = Cli("undo");
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.err.find("no run to undo"), std::string::npos) << none.err;
  // A command that cannot be carried out as given ends with 2; 1 is for a run that was stopped or
  // left files out.
  EXPECT_EQ(Cli("undo a b").code, 2);
  EXPECT_EQ(Cli("undo " + dir_ + "/blocker").code, 2);  // not a journal
  EXPECT_EQ(Cli("history extra").code, 2);
}

TEST_F(CliJournalTest, ARunKilledPartWayIsStillUndoneExactly) {
  // Rows of some 150 bytes: the run stops on a full stdout pipe that is never
  // read, long before its 3000 files are done, and is killed there.
  constexpr int kFiles = 3000;
  // The folder name of 120 letters makes the rows long: 3000 rows of 150 bytes are 450000 bytes,
  // far over the 65536 a Linux pipe holds by default.
  MakeTree(kFiles, 120);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string stateVariable = "XDG_STATE_HOME=" + state_;
  const std::string cacheVariable = "XDG_CACHE_HOME=" + dir_ + "/cache";
  // This is the child's whole environment, nothing is inherited. posix_spawn takes pointers to
  // non-const char, hence the casts, and a null pointer ends the list.
  std::vector<char*> env = {const_cast<char*>(stateVariable.c_str()),
                            const_cast<char*>(cacheVariable.c_str()),
                            const_cast<char*>("TZ=Asia/Tokyo"), nullptr};
  std::vector<char*> argv = {const_cast<char*>(DORVANE_CLI_PATH), const_cast<char*>("stamp"),
                             const_cast<char*>("-r"), const_cast<char*>(tree_.c_str()), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, DORVANE_CLI_PATH, &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);

  // Waits until the journal has entries and has stopped growing.
  std::string journal;
  std::uintmax_t lastSize = 0;
  int steady = 0;
  // Waits a minute at most, 600 times 100 ms. Five looks in a row without growth, half a second,
  // count as stopped.
  for (int waited = 0; waited < 600 && steady < 5; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (journal.empty() && !Journals().empty()) journal = Journals()[0];
    if (journal.empty()) continue;
    const std::uintmax_t size = fs::file_size(journal);
    // Growth starts the count over, and so does a journal without an entry: one that holds only
    // its opening lines is not taken for a blocked run.
    steady = size == lastSize && SetLines(journal) > 0 ? steady + 1 : 0;
    lastSize = size;
  }
  ASSERT_FALSE(journal.empty());
  // SIGKILL cannot be caught, so the run has no chance to finish its journal.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Closed only once the child is gone: without a reader, its blocked write would have ended in
  // SIGPIPE before the kill.
  close(pipeFds[0]);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Counted after waitpid, when nothing can be appended any more.
  const int written = SetLines(journal);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, kFiles);
  // The missing "end" line is what sets this journal apart from a finished one; the history below
  // calls it unfinished.
  EXPECT_FALSE(ReadLines(journal).back().starts_with("end\t"));
  int changed = 0;
  // Adds one for each file whose time moved. Equality with the entries also shows that no entry
  // stands for a file the run had not changed yet.
  for (const auto& o : originals_) changed += !SameTime(StatOf(o.path).st_mtim, o.mtime);
  EXPECT_EQ(changed, written);  // every changed file is in the journal

  const Result history = Cli("history");
  EXPECT_NE(history.out.find("\tstamp\t" + std::to_string(written) + "\tunfinished\t"),
            std::string::npos)
      << history.out;
  const Result undo = Cli("undo");
  EXPECT_EQ(undo.code, 0) << undo.err;
  EXPECT_NE(undo.out.find(std::to_string(written) +
                          " restored, 0 already at that time, 0 skipped, 0 failed"),
            std::string::npos);
  ExpectOriginals();
}

TEST_F(CliJournalTest, ARunUndoOrRedoWaitsForTheFolderOrStopsNamingItsHolder) {
  MakeTree(2);
  const std::string file = originals_[0].path;
  // This run also creates the journal folder with its lock file, which the open below needs
  // because it does not pass O_CREAT.
  ASSERT_EQ(Cli("stamp -q " + file).code, 0);
  // Another process holds the folder: the lock file says who.
  const int held = open((journals_ + "/.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock lock belongs to the open file description, so programs that open the file anew are
  // kept out. O_CLOEXEC keeps this descriptor from them, so closing it here is enough to release
  // the lock.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  // Process number, command and start time, separated by tabs. The number is not this test's own,
  // so the message expected below can only come from this text.
  const std::string holder = "4242\tstamp\t2026-12-17T13:00:00.000000000Z\n";
  // Emptied first, or the tail of a longer text from the stamp could remain behind the new one.
  ASSERT_EQ(ftruncate(held, 0), 0);
  ASSERT_EQ(pwrite(held, holder.data(), holder.size(), 0), ssize_t(holder.size()));
  const timespec stamped = StatOf(file).st_mtim;
  for (const std::string& command :
       std::vector<std::string>{"undo", "redo", "stamp -q " + originals_[1].path}) {
    // Without --wait-lock each command gives up with status 1 and names the option.
    const Result r = Cli(command);
    EXPECT_EQ(r.code, 1) << command;
    EXPECT_NE(r.err.find("is in use by process 4242 (stamp, since 2026-12-17T13:00:00"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--wait-lock"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(SameTime(StatOf(file).st_mtim, stamped));
  EXPECT_TRUE(SameTime(StatOf(originals_[1].path).st_mtim, originals_[1].mtime));
  // The refused commands left no journal; this one is from the first stamp.
  EXPECT_EQ(Journals().size(), 1u);

  // With --wait-lock the undo says it waits, and goes on once the folder is
  // free.
  const std::string command = "XDG_STATE_HOME=" + state_ + " " + std::string(DORVANE_CLI_PATH) +
                              " undo --wait-lock >" + dir_ + "/out 2>" + dir_ + "/err";
  // Cli cannot be used here: it returns only when the command ends, and this one waits for a lock
  // that the test itself holds. The shell is needed for the redirections.
  pid_t child = -1;
  std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                             const_cast<char*>(command.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
  // Waits up to 30 seconds, 600 times 50 ms, for the message. Only then is the lock released, so
  // the undo is known to have been waiting.
  for (int waited = 0; waited < 600; ++waited) {
    if (ReadAll(dir_ + "/err").find("waiting for it to end") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(ReadAll(dir_ + "/err").find("waiting for it to end"), std::string::npos);
  EXPECT_TRUE(SameTime(StatOf(file).st_mtim, stamped));
  // Closing the only descriptor of this open file releases the lock.
  close(held);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(dir_ + "/err");
  // Holds for both files: the first was undone, the second never stamped, as its run was refused.
  ExpectOriginals();
}

TEST_F(CliJournalTest, APlainUndoNeverPassesANewerUnreadableJournalAndSkipsADamagedLine) {
  MakeTree(3);
  const Result stamp = Cli("stamp -q -r " + tree_);
  ASSERT_EQ(stamp.code, 0) << stamp.err;
  ASSERT_EQ(Journals().size(), 1u);
  const std::string run = Journals()[0];
  const std::string runName = fs::path(run).stem().string();

  // A newer journal a crash left zeroed.
  const std::string zeroed = journals_ + "/29991231T000000.000000000Z.journal";
  // The year 2999 in its name puts this journal behind the real run, so it counts as the newest.
  std::ofstream(zeroed, std::ios::binary) << std::string(64, '\0');
  const Result refused = Cli("undo");
  // The readable run behind it is not taken instead; the loop below shows that no file was
  // restored.
  EXPECT_EQ(refused.code, 2);
  EXPECT_NE(refused.err.find("'29991231T000000.000000000Z' cannot be read"), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("Name the journal to undo"), std::string::npos) << refused.err;
  for (const auto& o : originals_) EXPECT_FALSE(SameTime(StatOf(o.path).st_mtim, o.mtime));
  fs::remove(zeroed);

  // One damaged line: named, skipped, every other file undone, and said in
  // the exit status and the history.
  std::vector<std::string> lines = ReadLines(run);
  int damaged = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("set\t") && lines[i].find("IMG_10001") != std::string::npos) {
      // The "set" tag stays, so the line still passes for an entry, but its fields cannot be read.
      lines[i] = "set\t\x01garbage";
      damaged = static_cast<int>(i) + 1;
    }
  }
  ASSERT_GT(damaged, 0);
  {
    // The enclosing block closes the stream, so the whole text is on disk before the program reads
    // it.
    std::ofstream out(run, std::ios::binary);
    for (const std::string& line : lines) out << line << '\n';
  }
  const Result history = Cli("history");
  EXPECT_NE(history.out.find(runName + "\t"), std::string::npos);
  // The "end" line is intact, so the run still counts as finished, with the damage added.
  EXPECT_NE(history.out.find("\tfinished, damaged\t"), std::string::npos) << history.out;
  const Result undo = Cli("undo");
  EXPECT_EQ(undo.code, 1) << undo.err;
  EXPECT_NE(
      undo.err.find(runName + ": line " + std::to_string(damaged) + " is not well formed: skipped"),
      std::string::npos)
      << undo.err;
  // Two restored and one damaged make the three files; the damaged one is counted neither as
  // skipped nor as failed.
  EXPECT_NE(undo.out.find("2 restored, 0 already at that time, 0 skipped, 0 failed, 1 damaged"),
            std::string::npos)
      << undo.out;
  // The damaged entry was that of originals_[1], so its modification time is not expected back.
  // Its content and access time are still checked.
  ExpectOriginals(originals_[1].path);
}

}  // namespace
