// The stamp command run as its own process, as a user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "support/utc_time.h"
#include "test_files.h"

namespace {

using dorvane::UtcSeconds;
using dorvane::test_files::ReadAll;

namespace fs = std::filesystem;

constexpr time_t kOldTime = 1100000000;

class CliStampTest : public ::testing::Test {
 protected:
  using Result = dorvane::test_files::CommandRun;

  // Runs "dorvane-cli stamp ARGS" in Tokyo time, with the run's journal and
  // the cache of dates in the scratch directory, after `runner` ("setpriv ..." to run it as another
  // user).
  Result Stamp(const std::string& args, const std::string& runner = "") const {
    return dorvane::test_files::RunCommand(
        "XDG_STATE_HOME=" + dir_ + "/state XDG_CACHE_HOME=" + dir_ + "/cache TZ=Asia/Tokyo " +
        runner + std::string(DORVANE_CLI_PATH) + " stamp " + args);
  }

  // Runs "dorvane-cli dates ARGS" in Tokyo time.
  static Result Dates(const std::string& args) {
    return dorvane::test_files::RunCommand("TZ=Asia/Tokyo " + std::string(DORVANE_CLI_PATH) +
                                           " dates " + args);
  }

  // A JPEG whose shooting date (EXIF form) is `exifDate`.
  std::string Jpeg(const std::string& name, const std::string& exifDate) {
    return Put(name, dorvane::test_files::ExifJpeg(exifDate));
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_.Write(name, bytes);
    dorvane::test_files::SetFileTimes(path, kOldTime, kOldTime);
    return path;
  }
  static time_t MTime(const std::string& path) {
    return dorvane::test_files::StatOf(path).st_mtim.tv_sec;
  }

  // The prefix that runs a command as the unprivileged user "nobody", with
  // the scratch directory opened up for it; empty when that cannot be done
  // here (not root, no setpriv, or the program out of nobody's reach).
  std::string AsNobody() {
    if (geteuid() != 0) return "";
    const std::string runner = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string probe = runner + "test -x " + std::string(DORVANE_CLI_PATH) + " 2>/dev/null";
    if (std::system(probe.c_str()) != 0) return "";
    EXPECT_EQ(chmod(dir_.c_str(), 0777), 0);
    return runner;
  }

  dorvane::test_files::TempDir scratch_;
  const std::string dir_ = scratch_.path();
};

TEST_F(CliStampTest, UsageErrorsExitWithTwoAndTouchNothing) {
  const std::string a = Jpeg("a.jpg", "2023:01:15 10:20:31");
  const Result help = Stamp("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: dorvane-cli stamp"), std::string::npos);

  struct Case {
    std::string args;
    std::string message;
  };
  const Case cases[] = {
      {"", "no PATH given"},
      {"-x " + a, "unknown option '-x'"},
      {"--fast " + a, "unknown option '--fast'"},
      {"-rx " + a, "unknown option '-x'"},
      {a + " --ext", "option '--ext' needs a value"},
      {a + " -qe", "option '-e' needs a value"},
      {"--log= " + a, "option '--log' needs a file name"},
      {"--quiet=yes " + a, "takes no value"},
      {"-j 0 " + a, "option '-j' needs a number of files from 1 to 256"},
      {"--jobs=257 " + a, "option '-j' needs a number of files from 1 to 256"},
      {"-j4x " + a, "option '-j' needs a number of files from 1 to 256"},
      {"--shift +25:00 " + a, "hours 0 to 23"},
      {"--shift +99:59 " + a, "hours 0 to 23"},
      {"--shift '+1 24:00' " + a, "hours 0 to 23"},
      {"--shift +0:60 " + a, "hours 0 to 23"},
      {a + " " + dir_ + "/missing", "cannot access '" + dir_ + "/missing'"},
  };
  for (const Case& c : cases) {
    const Result r = Stamp(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_EQ(MTime(a), kOldTime);
}

TEST_F(CliStampTest, StampsDirectoriesAndFilesOnceEachAndPrintsEachRow) {
  const std::string b = Jpeg("tree/sub/b.JPG", "2023:07:15 10:20:31");
  Put("tree/sub/c.png", "not listed: other extension");
  const std::string a = Jpeg("a.jpg", "2023:01:15 10:20:30");
  const std::string note = Put("note.txt", "a dropped file that is no image");
  const std::string ro = Jpeg("ro.jpg", "2023:01:15 10:20:30");
  const std::string bad = Jpeg("bad.jpg", "2023:13:01 00:00:00");
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);

  const std::string args = "-r -e .jpg " + dir_ + "/tree " + a + " " + note + " " + ro + " " + bad +
                           " " + b;  // b again: listed once
  const std::string expected = dir_ + "/tree/sub/b.JPG\t2023/07/15 10:20:31\n" + a +
                               "\t2023/01/15 10:20:30\n" + note + "\n" + ro + "\t失敗\n" + bad +
                               "\t不明\n2ファイルのタイムスタンプを設定しました  失敗=1  不明=1\n";

  const Result dry = Stamp("--dry-run " + args);
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(dry.out, expected);
  EXPECT_NE(dry.err.find("dry run"), std::string::npos);
  for (const std::string& p : {a, b, note, ro, bad}) EXPECT_EQ(MTime(p), kOldTime) << p;

  const Result run = Stamp(args);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, expected);
  // No progress line when stderr is no terminal: only why each row failed.
  EXPECT_EQ(run.err, "dorvane-cli stamp: " + ro + ": read-only file\ndorvane-cli stamp: " + bad +
                         ": impossible date\n");
  EXPECT_EQ(MTime(b), UtcSeconds(2023, 7, 15, 1, 20, 30));
  EXPECT_EQ(MTime(a), UtcSeconds(2023, 1, 15, 1, 20, 30));
  for (const std::string& p : {note, ro, bad}) EXPECT_EQ(MTime(p), kOldTime) << p;

  // The same rows and log, whether the files are read one after another or
  // many at a time, on a first run and on a re-run that finds every time set.
  const std::string log = dir_ + "/run.LOG";
  std::string firstLog;
  for (const char* jobs : {"-j 1", "-j 16", "--jobs=2", "-j1"}) {
    for (const std::string& p : {a, b}) {
      const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    for (const bool again : {false, true}) {
      const Result r = Stamp(std::string(jobs) + " --log " + log + " " + args);
      EXPECT_EQ(r.exitCode, 1) << jobs;
      EXPECT_EQ(r.out, expected) << jobs << (again ? " again" : "");
      if (firstLog.empty()) firstLog = ReadAll(log);
      EXPECT_EQ(ReadAll(log), firstLog) << jobs << (again ? " again" : "");
      EXPECT_EQ(MTime(b), UtcSeconds(2023, 7, 15, 1, 20, 30));
    }
  }

  // Everything fine: exit 0.
  const Result ok = Stamp("-q " + a);
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, a + "\t2023/01/15 10:20:30\n1ファイルのタイムスタンプを設定しました\n");
}

// Without -e, a directory contributes every extension the reader knows: in
// wide mode the movies and today's image formats too.
TEST_F(CliStampTest, CorpusWideFormatsAreDatedUnlessStrict) {
  DORVANE_REQUIRE_CORPUS();
  const std::string wide = dorvane::test_files::CorpusDir() + "/wide";
  const std::string photo = Put("lib/a.png", ReadAll(wide + "/exif-chunk.png"));
  const std::string movie = Put("lib/b.mp4", ReadAll(wide + "/mvhd-utc.mp4"));
  const std::string undated = Put("lib/c.mp4", ReadAll(wide + "/no-date.mp4"));
  Put("lib/d.txt", "not listed");
  const Result run = Stamp(dir_ + "/lib");
  EXPECT_EQ(run.exitCode, 0);
  // The movie's 18:30:05 UTC is 03:30:05 the next day in Tokyo.
  EXPECT_EQ(run.out, photo + "\t2017/07/01 09:00:00\n" + movie + "\t2021/07/05 03:30:05\n" +
                         undated + "\n2ファイルのタイムスタンプを設定しました\n");
  EXPECT_EQ(MTime(movie), UtcSeconds(2021, 7, 4, 18, 30, 4));  // two-second resolution
  EXPECT_EQ(MTime(undated), kOldTime);

  // --strict: neither extension is listed, and a named file is not dated.
  Put("lib/a.png", ReadAll(wide + "/exif-chunk.png"));
  EXPECT_EQ(Stamp("--strict " + dir_ + "/lib").out, "0ファイルのタイムスタンプを設定しました\n");
  EXPECT_EQ(Stamp("--strict " + photo).out, photo + "\n0ファイルのタイムスタンプを設定しました\n");
  EXPECT_EQ(MTime(photo), kOldTime);
}

TEST_F(CliStampTest, WritesTheLogInCodePage932AndReportsOutputFailures) {
  const std::string a = Jpeg("写真/a.jpg", "2023:01:15 10:20:30");
  const std::string note = Put("note.txt", "no image");
  const std::string log = dir_ + "/run.LOG";
  Put("run.LOG", std::string(1000, 'x'));  // an older, longer log is replaced
  const Result r = Stamp("--log " + log + " " + dir_ + "/写真 " + note);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadAll(log), dir_ + "/\x8E\xCA\x90^/a.jpg\t2023/01/15 10:20:30\r\n" + note +
                              "\r\n\r\n1\x83t\x83@\x83"
                              "C\x83\x8B\x82\xCC\x83^\x83"
                              "C\x83\x80\x83X\x83^\x83\x93\x83v\x82\xF0\x90\xDD\x92\xE8\x82\xB5"
                              "\x82\xDC\x82\xB5\x82\xBD\r\n");

  const Result unwritable = Stamp("--log " + dir_ + "/no/such/run.LOG " + note);
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(unwritable.err.find("cannot write the log"), std::string::npos) << unwritable.err;

  // Rows lost on a full disk make the run a failure too.
  const int status = std::system(("XDG_STATE_HOME=" + dir_ + "/state XDG_CACHE_HOME=" + dir_ +
                                  "/cache " + std::string(DORVANE_CLI_PATH) + " stamp " + note +
                                  " >/dev/full 2>" + dir_ + "/err")
                                     .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadAll(dir_ + "/err").find("could not be written"), std::string::npos);
}

// As the unprivileged user "nobody", a writable file of another owner cannot
// get an explicit time (only its owner may set one): the dry run says so as
// the run does, and an unreadable directory is named with its reason and
// fails the run instead of passing for an empty one.
TEST_F(CliStampTest, AsAnUnprivilegedUserTheDryRunAgreesAndUnreadableDirectoriesAreSaid) {
  const std::string runner = AsNobody();
  if (runner.empty()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  const std::string others = Jpeg("others.jpg", "2023:01:15 10:20:30");
  ASSERT_EQ(chmod(others.c_str(), 0666), 0);
  const std::string own = Jpeg("own.jpg", "2023:01:15 10:20:30");
  ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
  for (const std::string option : {"--dry-run ", ""}) {
    const Result r = Stamp(option + others + " " + own, runner);
    EXPECT_EQ(r.exitCode, 1) << option;
    EXPECT_EQ(r.out, others + "\t失敗\n" + own +
                         "\t2023/01/15 10:20:30\n1ファイルのタイムスタンプを設定しました  失敗=1\n")
        << option;
  }
  EXPECT_EQ(MTime(others), kOldTime);
  EXPECT_EQ(MTime(own), UtcSeconds(2023, 1, 15, 1, 20, 30));

  const std::string locked = dir_ + "/tree/locked";
  Jpeg("tree/locked/x.jpg", "2023:01:15 10:20:30");
  const std::string open = Jpeg("tree/open.jpg", "2023:01:15 10:20:30");
  ASSERT_EQ(chmod((dir_ + "/tree").c_str(), 0755), 0);
  ASSERT_EQ(chown(open.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0700), 0);
  for (const std::string& tree : {dir_ + "/tree", locked}) {
    const Result r = Stamp("-q -r " + tree, runner);
    EXPECT_EQ(r.exitCode, 1) << tree;
    EXPECT_EQ(r.err,
              "dorvane-cli stamp: cannot read directory '" + locked + "': Permission denied\n")
        << tree;
  }
}

// A recursive run stays in the tree it is given: a link to the root of the
// system or to a folder outside is left out and said, a linked file outside
// is not stamped, and the run still succeeds.
TEST_F(CliStampTest, RecursiveRunsStayInTheTree) {
  const std::string a = Jpeg("tree/a.jpg", "2023:01:15 10:20:30");
  const std::string outside = Jpeg("outside/b.jpg", "2023:02:15 10:20:30");
  fs::create_symlink("/", dir_ + "/tree/root");
  fs::create_symlink(dir_ + "/outside", dir_ + "/tree/out");
  fs::create_symlink(outside, dir_ + "/tree/b.jpg");
  // The lines of a text in byte order: a directory lists in no set order.
  const auto sortedLines = [](const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (const std::string follow : {"", "--follow-links "}) {
    const Result r = Stamp("-q -r --no-journal --no-cache " + follow + dir_ + "/tree");
    EXPECT_EQ(r.exitCode, 0) << follow;
    EXPECT_EQ(r.out, a + "\t2023/01/15 10:20:30\n1ファイルのタイムスタンプを設定しました\n")
        << follow;
    const std::string reason =
        follow.empty() ? "link to a folder, not followed" : "link leads outside the given folders";
    EXPECT_EQ(sortedLines(r.err),
              (std::vector<std::string>{
                  "dorvane-cli stamp: left out '" + dir_ +
                      "/tree/b.jpg': link leads outside the given folders",
                  "dorvane-cli stamp: left out '" + dir_ + "/tree/out': " + reason,
                  "dorvane-cli stamp: left out '" + dir_ + "/tree/root': " + reason}))
        << follow;
  }
  EXPECT_EQ(MTime(outside), kOldTime);
  // Both given, the linked file lies inside and is taken.
  const Result both = Stamp("-q -r --dry-run --no-cache " + dir_ + "/tree " + dir_ + "/outside");
  EXPECT_NE(both.out.find(dir_ + "/tree/b.jpg\t2023/02/15 10:20:30\n"), std::string::npos);
  EXPECT_EQ(
      sortedLines(both.err),
      (std::vector<std::string>{
          "dorvane-cli stamp: dry run, no file was changed",
          "dorvane-cli stamp: left out '" + dir_ + "/tree/out': link to a folder, not followed",
          "dorvane-cli stamp: left out '" + dir_ + "/tree/root': link to a folder, not followed"}));
  // A link named by the user is taken wherever it leads.
  const Result named = Stamp("-q --no-journal --no-cache --dry-run " + dir_ + "/tree/b.jpg");
  EXPECT_EQ(named.out,
            dir_ + "/tree/b.jpg\t2023/02/15 10:20:30\n1ファイルのタイムスタンプを設定しました\n");
}

TEST_F(CliStampTest, NamesThatWouldBreakARowAreEscapedInRowsAndLog) {
  const std::string tab = Jpeg("a\t失敗.jpg", "2023:01:15 10:20:30");
  const std::string lines = Jpeg("two\nlines\r.jpg", "2023:01:15 10:20:30");
  const std::string bad = Put("bad\xff.jpg", "no image");
  const std::string log = dir_ + "/run.LOG";
  const Result r = Stamp("--log '" + log + "' '" + tab + "' '" + lines + "' '" + bad + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, dir_ + "/a\\t失敗.jpg\t2023/01/15 10:20:30\n" + dir_ +
                       "/two\\nlines\\r.jpg\t2023/01/15 10:20:30\n" + dir_ +
                       "/bad\\xFF.jpg\n2ファイルのタイムスタンプを設定しました\n");
  const std::string logged = ReadAll(log);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 5);
  EXPECT_NE(logged.find(dir_ + "/bad\\xFF.jpg\r\n"), std::string::npos) << logged;
}

}  // namespace

namespace {

// Every row of the corpus's table of other sources: the file, run with its
// source list in Tokyo time, gets the date and source the table names, and a
// near-miss gets none.
TEST_F(CliStampTest, CorpusSourcesGiveTheirDates) {
  DORVANE_REQUIRE_CORPUS();
  const std::string sources = dorvane::test_files::CorpusDir() + "/sources";
  // A copy the dry run may find writable, sidecars included.
  for (const auto& entry : fs::directory_iterator(sources)) {
    Put("src/" + entry.path().filename().string(), ReadAll(entry.path().string()));
  }
  std::istringstream table(ReadAll(sources + "/reference.tsv"));
  std::string line;
  std::getline(table, line);  // the header
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string file, list, expected, source;
    std::getline(fields, file, '\t');
    std::getline(fields, list, '\t');
    std::getline(fields, expected, '\t');
    std::getline(fields, source, '\t');
    expected = dorvane::test_files::SourcesReferenceExpected(file, list, expected);
    const std::string path = dir_ + "/src/" + file;
    const Result run = Stamp("--dry-run --no-journal --sources " + list + " '" + path + "'");
    const std::string row =
        expected == "-" ? path : path + "\t" + expected + (list == "exif" ? "" : "\t" + source);
    // A date without its time (the table gives such a day at noon) is
    // marked so in the row's source: "name(date)".
    std::string got = run.out.substr(0, run.out.find('\n'));
    if (got.ends_with("(date)")) {
      EXPECT_TRUE(expected.ends_with("12:00:00")) << line;
      got.resize(got.size() - 6);
    }
    EXPECT_EQ(got, row) << line << "\n" << run.err;
    ++rows;
  }
  EXPECT_GE(rows, 10);
}

// A shift and the UTC offset change the time set, the rows say the date
// stamped, and undo gives back the times before, to the nanosecond.
TEST_F(CliStampTest, ShiftedOffsetAndPreciseRunsAreUndoneExactly) {
  const std::string named = Put("IMG_20230102_123456.jpg", "no metadata at all");
  const std::string dated = Jpeg("dated.jpg", "2023:01:15 10:20:31");
  const timespec before[2] = {{0, UTIME_OMIT}, {kOldTime, 123456789}};
  for (const std::string& p : {named, dated}) {
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), before, 0), 0);
  }
  struct Case {
    std::string args;
    std::string rows;
    time_t namedTime, datedTime;
  };
  const Case cases[] = {
      {"--sources name,exif --shift=-1:00",
       named + "\t2023/01/02 11:34:56\tname\n" + dated + "\t2023/01/15 09:20:31\texif\n",
       UtcSeconds(2023, 1, 2, 2, 34, 56), UtcSeconds(2023, 1, 15, 0, 20, 30)},
      {"--sources exif,name --shift '+1 00:00:01' --precise",
       named + "\t2023/01/03 12:34:57\tname\n" + dated + "\t2023/01/16 10:20:32\texif\n",
       UtcSeconds(2023, 1, 3, 3, 34, 57), UtcSeconds(2023, 1, 16, 1, 20, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result run = Stamp(c.args + " " + named + " " + dated);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.rows + "2ファイルのタイムスタンプを設定しました\n");
    EXPECT_EQ(MTime(named), c.namedTime);
    EXPECT_EQ(MTime(dated), c.datedTime);
    // The journal says how the dates were chosen.
    std::string journal;
    for (const auto& entry : fs::directory_iterator(dir_ + "/state/dorvane/journal")) {
      if (entry.path().string() > journal) journal = entry.path().string();
    }
    EXPECT_NE(ReadAll(journal).find("option\tshift\t"), std::string::npos) << journal;
    const Result undo =
        dorvane::test_files::RunCommand("XDG_STATE_HOME=" + dir_ + "/state TZ=Asia/Tokyo " +
                                        std::string(DORVANE_CLI_PATH) + " undo");
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    for (const std::string& p : {named, dated}) {
      const struct stat st = dorvane::test_files::StatOf(p);
      EXPECT_EQ(st.st_mtim.tv_sec, kOldTime);
      EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    }
  }
  const Result bad = Stamp("--shift 1:00 " + named);
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("--shift"), std::string::npos);
  const Result unknown = Stamp("--sources exif,fax " + named);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("fax"), std::string::npos);
}

// `dates` takes the list `stamp` takes, shows every source (the list's
// first), marks the date set, says why each other is not, and names the
// sidecar a date came from.
TEST_F(CliStampTest, DatesShowsEverySourceAndMarksTheOneChosen) {
  const std::string named = Jpeg("IMG_20230102_123456.jpg", "2023:01:15 10:20:31");
  const Result run = Dates(named);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "exif\t2023/01/15 10:20:31\t*\ndigitized\t-\tno date\nxmp\t-\tno date\n"
            "takeout\t-\tno date\ngps\t-\tno date\nname\t2023/01/02 12:34:56\tnot in the list\n"
            "modify\t-\tno date\nicloud\t-\tno date\nfolder\t-\tno date\n");
  const Result byName = Dates("--sources name,exif " + named);
  EXPECT_EQ(
      byName.out.substr(0, byName.out.find("digitized")),
      "name\t2023/01/02 12:34:56\t*\nexif\t2023/01/15 10:20:31\tan earlier source is taken\n");

  // Only a name: not what stamp sets without --sources.
  const std::string onlyName = Put("IMG_20230103_123456.jpg", "no metadata");
  const Result plain = Dates(onlyName);
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.out.find("\t*"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.err, "dorvane-cli dates: " + onlyName + ": no date\n");

  // A date from a sidecar names it; a date alone there gives way to the name.
  const std::string sidecar = Put("IMG_20230103_123456.jpg.xmp",
                                  "<x xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
                                  "photoshop:DateCreated='2023-01-03'/>");
  const Result both = Dates("--sources xmp,name " + onlyName);
  EXPECT_EQ(both.exitCode, 0) << both.err;
  EXPECT_EQ(both.out.substr(0, both.out.find("exif")),
            "xmp(date)\t2023/01/03 12:00:00\tdate only: a later source gives the time\t" + sidecar +
                "\nname\t2023/01/03 12:34:56\t*\n");
}

// For every name stamp would set no date for, dates exits 1 with the reason
// and marks nothing, whatever the list.
TEST_F(CliStampTest, DatesFailsWhereStampSetsNothing) {
  const std::string fifo = dir_ + "/IMG_20230102_123456.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = dir_ + "/IMG_20230103_123456.jpg";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const struct {
    std::string path, reason;
  } cases[] = {
      {fifo, "not a regular file"},
      {zero, "not a regular file"},
      {dir_ + "/IMG_20230104_123456.jpg", "read refused: No such file or directory"},
      {Jpeg("1965.jpg", "1965:06:07 08:09:10"), "date outside 1980..2107"},
      {Jpeg("1975.jpg", "1975:06:07 08:09:10"), "date outside 1980..2107"},
      {Jpeg("bad.jpg", "2023:13:01 00:00:00"), "impossible date"},
  };
  for (const auto& c : cases) {
    for (const std::string options : {"", "--precise ", "--sources exif,name ", "--sources all "}) {
      const Result r = Dates(options + c.path);
      EXPECT_EQ(r.exitCode, 1) << options << c.path;
      EXPECT_EQ(r.out.find("\t*"), std::string::npos) << options << c.path << "\n" << r.out;
      EXPECT_EQ(r.err, "dorvane-cli dates: " + c.path + ": " + c.reason + "\n") << options;
    }
  }
}

// What dates marks is what stamp sets, with the same options: the date and
// the source of the row.
TEST_F(CliStampTest, DatesMarksExactlyWhatStampSets) {
  const std::string early = Jpeg("IMG_20230102_123456.jpg", "1975:06:07 08:09:10");
  const std::string dated = Jpeg("IMG_20230103_123456.jpg", "2023:01:15 10:20:31");
  const std::string named = Put("VID_20230104_123456.jpg", "no metadata");
  const std::string dayOnly = Put("IMG-20190708-WA0003.jpg", "no metadata");
  Put("IMG-20190708-WA0003.jpg.xmp",
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
      "exif:DateTimeOriginal='2019-07-08T09:10:11'/>");
  for (const std::string options :
       {"", "--sources exif,name ", "--sources name,exif --shift=-1:00 ", "--sources all ",
        "--sources name,xmp --precise ", "--sources exif,name --shift '-20000 00:00' "}) {
    SCOPED_TRACE(options);
    const std::vector<std::string> paths = {early, dated, named, dayOnly};
    const std::string list = early + " " + dated + " " + named + " " + dayOnly;
    const Result stamp = Stamp("--dry-run --no-journal " + options + list);
    const Result dates = Dates(options + list);
    // The marked line of each file's part, as the row would show it.
    std::map<std::string, std::string> marked;
    std::string file;
    std::istringstream lines(dates.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("== ")) {
        file = line.substr(3);
        marked[file];
      } else if (line.find("\t*") != std::string::npos) {
        const std::string source = line.substr(0, line.find('\t'));
        const std::string date = line.substr(source.size() + 1, 19);
        marked[file] = file + "\t" + date + (options.empty() ? "" : "\t" + source);
      }
    }
    std::istringstream rows(stamp.out);
    bool allSet = true;
    for (const std::string& path : paths) {
      std::string row;
      std::getline(rows, row);
      if (row.find('\t') == std::string::npos || row.ends_with("\t失敗")) {
        allSet = false;
        EXPECT_EQ(marked[path], "") << dates.out;
      } else {
        EXPECT_EQ(marked[path], row) << dates.out;
      }
    }
    EXPECT_EQ(marked.size(), paths.size()) << dates.out;
    EXPECT_EQ(dates.exitCode, allSet ? 0 : 1) << dates.err;
  }
}

// --use-offset reaches the run: a date with its UTC offset is that moment.
TEST_F(CliStampTest, UseOffsetReadsTheDateInItsOwnOffset) {
  const std::string path = Put("side.jpg", "no metadata");
  Put("side.jpg.xmp",
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
      "exif:DateTimeOriginal='2018-02-03T04:05:06+01:00'/>");
  for (const auto& [option, row] :
       {std::pair<std::string, std::string>{"", "04:05:06"}, {"--use-offset ", "12:05:06"}}) {
    const Result run = Stamp("--dry-run --no-journal --sources xmp " + option + path);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), path + "\t2018/02/03 " + row + "\txmp")
        << option;
    const Result dates = Dates("--sources xmp " + option + path);
    EXPECT_EQ(dates.out.substr(0, dates.out.find('\n')),
              "xmp\t2018/02/03 " + row + "\t*\t" + path + ".xmp")
        << option;
  }
}

// Memory running out fails the file being read (the run goes on), and
// outside any file ends the run with every row so far written out, never
// an abort that loses rows still buffered.
TEST_F(CliStampTest, OutOfMemoryLosesNoRow) {
  std::string list;
  for (const char* name : {"a.jpg", "b.jpg", "oom.jpg", "c.jpg", "d.jpg"}) {
    list.append(" ").append(Jpeg(name, "2023:01:15 10:20:30"));
  }
  const auto run = [this, &list](const std::string& fault) {
    return dorvane::test_files::RunCommand(
        "DORVANE_TEST_FAULT=" + fault + " XDG_STATE_HOME=" + dir_ +
        "/state XDG_CACHE_HOME=" + dir_ + "/cache TZ=Asia/Tokyo " +
        std::string(DORVANE_CLI_FAULTS_PATH) + " stamp -j 1" + list);
  };
  const Result file = run("file");
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_EQ(std::count(file.out.begin(), file.out.end(), '\n'), 6) << file.out;
  EXPECT_NE(file.out.find(dir_ + "/oom.jpg\t失敗\n" + dir_ + "/c.jpg\t2023/01/15 10:20:30\n"),
            std::string::npos)
      << file.out;
  EXPECT_NE(file.err.find("oom.jpg: read refused: Cannot allocate memory"), std::string::npos)
      << file.err;
  EXPECT_EQ(MTime(dir_ + "/d.jpg"), UtcSeconds(2023, 1, 15, 1, 20, 30));

  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
    dorvane::test_files::SetFileTimes(dir_ + "/" + name, kOldTime, kOldTime);
  }
  const Result stopped = run("run");
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_EQ(stopped.out,
            dir_ + "/a.jpg\t2023/01/15 10:20:30\n" + dir_ + "/b.jpg\t2023/01/15 10:20:30\n");
  EXPECT_NE(stopped.err.find("out of memory"), std::string::npos) << stopped.err;
  EXPECT_EQ(MTime(dir_ + "/c.jpg"), kOldTime);
}

// A precise time reaches the file and the journal with its nanoseconds.
TEST_F(CliStampTest, PreciseNanosecondsReachTheFileAndTheJournal) {
  const std::string path = Put("side.jpg", "no metadata");
  Put("side.jpg.xmp",
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
      "exif:DateTimeOriginal='2023-01-02T12:34:56.123456789'/>");
  const std::string ms = Put("IMG_20230102_123456789.jpg", "no metadata");
  const Result run = Stamp("--precise --sources xmp,name " + path + " " + ms);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const time_t seconds = UtcSeconds(2023, 1, 2, 3, 34, 56);
  EXPECT_EQ(dorvane::test_files::StatOf(path).st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(dorvane::test_files::StatOf(ms).st_mtim.tv_nsec, 789000000);
  std::string journal;
  for (const auto& entry : fs::directory_iterator(dir_ + "/state/dorvane/journal")) {
    journal += ReadAll(entry.path().string());  // the journal, and the lock's file beside it
  }
  EXPECT_NE(journal.find("\t" + std::to_string(seconds) + ".123456789\t"), std::string::npos)
      << journal;
  EXPECT_NE(journal.find("\t" + std::to_string(seconds) + ".789000000\t"), std::string::npos)
      << journal;
}

// A sidecar that gives no date is said on stderr with the row, whether a
// later source dates the file or not; one the system refuses fails the file
// instead of letting a later source date it.
TEST_F(CliStampTest, SidecarsThatGiveNoDateAreSaidAndRefusedOnesFailTheFile) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void(const std::string&)> sidecar;  // given the sidecar's path
    std::string row;                                  // after the path
    std::string reason;
  };
  const auto write = [](const std::string& text) {
    return [text](const std::string& path) { std::ofstream(path) << text; };
  };
  const std::string named = "IMG_20230102_123456.jpg";
  const std::string byName = "\t2023/01/02 12:34:56\tname";
  const Case cases[] = {
      {"broken", named, write("<x:xmpmeta"), byName, "sidecar malformed or without a date"},
      {"huge", named,
       [](const std::string& path) {
         std::ofstream(path) << "<x/>";
         ASSERT_EQ(truncate(path.c_str(), 50 << 20), 0);
       },
       byName, "sidecar over 1 MiB"},
      {"pipe", named, [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       byName, "sidecar not a regular file"},
      {"undated", "photo.jpg", write("<x:xmpmeta"), "", "sidecar malformed or without a date"},
  };
  for (const Case& c : cases) {
    const std::string photo = Jpeg(std::string(c.what) + "/" + c.name, "");
    c.sidecar(photo + ".xmp");
    const Result r = Stamp("-q --no-journal --sources xmp,name " + photo);
    EXPECT_EQ(r.exitCode, 0) << c.what;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), photo + c.row) << c.what;
    EXPECT_EQ(r.err, "dorvane-cli stamp: " + photo + ": " + c.reason + "\n") << c.what;
    // dates says it too, and why stamp sets nothing when it does not.
    const Result dates = Dates("--sources xmp,name " + photo);
    EXPECT_EQ(dates.err, "dorvane-cli dates: " + photo + ": xmp: " + c.reason + "\n" +
                             (c.row.empty() ? "dorvane-cli dates: " + photo + ": no date\n" : ""))
        << c.what;
  }

  // As a user who may not read the sidecar, or list its folder.
  const std::string runner = AsNobody();
  if (runner.empty()) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  const std::string unreadable = Jpeg("unreadable/" + named, "");
  {
    std::ofstream(unreadable + ".xmp")
        << "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2018-02-03'/>";
  }
  ASSERT_EQ(chmod((unreadable + ".xmp").c_str(), 0), 0);
  const std::string unlisted = Jpeg("unlisted/" + named, "");
  for (const std::string& photo : {unreadable, unlisted}) {
    ASSERT_EQ(chmod(photo.c_str(), 0666), 0);
    const std::string folder = photo.substr(0, photo.rfind('/'));
    ASSERT_EQ(chmod(folder.c_str(), photo == unlisted ? 0311 : 0755), 0);
  }
  const struct Refusal {
    std::string photo;
    std::string reason;
  } refusals[] = {{unreadable, "sidecar read refused: Permission denied"},
                  {unlisted, "folder listing refused: Permission denied"}};
  for (const Refusal& c : refusals) {
    const Result r = Stamp("-q --no-journal --sources xmp,name " + c.photo, runner);
    EXPECT_EQ(r.exitCode, 1) << c.photo;
    EXPECT_EQ(r.out, c.photo + "\t失敗\n0ファイルのタイムスタンプを設定しました  失敗=1\n");
    EXPECT_EQ(r.err, "dorvane-cli stamp: " + c.photo + ": " + c.reason + "\n");
    EXPECT_EQ(MTime(c.photo), kOldTime);
  }
  ASSERT_EQ(chmod((dir_ + "/unlisted").c_str(), 0755), 0);
}

}  // namespace

namespace {

// An iCloud Photos export of three parts: each part's Photos/ folder has its
// pictures and details files; a name comes back in another part with its own
// date; a broken row leaves its picture undated and the others dated.
TEST_F(CliStampTest, AnICloudExportOfThreePartsIsDatedByItsDetails) {
  const std::string heading =
      "imgName,fileChecksum,favorite,hidden,deleted,originalCreationDate,viewCount,importDate\r\n";
  const auto row = [](const std::string& name, const std::string& date) {
    return name + ",c2h=,no,no,no,\"" + date + "\",1,\"Monday March 3,2025 9:00 AM GMT\"\r\n";
  };
  const std::string part1 = "iCloud Photos Part 1 of 3/Photos/";
  const std::string part2 = "iCloud Photos Part 2 of 3/Photos/";
  const std::string part3 = "iCloud Photos Part 3 of 3/Photos/";
  Put(part1 + "IMG_0001.JPG", "no metadata");
  Put(part1 + "IMG_0002.JPG", "no metadata");
  Put(part1 + "Photo Details.csv",
      heading + row("IMG_0001.JPG", "Tuesday November 19,2024 8:31 AM GMT") +
          row("IMG_0002.JPG", "Wednesday November 20,2024 11:59 PM GMT"));
  Put(part2 + "IMG_0001.JPG", "no metadata");
  Put(part2 + "IMG_0003.JPG", "no metadata");
  Put(part2 + "Photo Details.csv",
      heading + row("IMG_0001.JPG", "Friday January 5,2018 1:02 PM GMT"));
  Put(part2 + "Photo Details-1.csv",
      heading + row("IMG_0003.JPG", "Saturday January 6,2018 3:04 AM GMT"));
  Put(part3 + "IMG_0004.JPG", "no metadata");
  Put(part3 + "IMG_0005.JPG", "no metadata");
  Put(part3 + "IMG_0006.JPG", "no metadata");
  Put(part3 + "Photo Details.csv",
      heading + row("IMG_0004.JPG", "Sunday July 14,2019 6:00 PM GMT") +
          row("IMG_0005.JPG", "someday") + "IMG_0006.JPG,\"broken\"x,no\r\n");
  const Result run = Stamp("-r --sources icloud --no-journal '" + dir_ + "'");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Tokyo is GMT+9.
  const std::pair<std::string, std::string> dated[] = {
      {part1 + "IMG_0001.JPG", "2024/11/19 17:31:00"},
      {part1 + "IMG_0002.JPG", "2024/11/21 08:59:00"},
      {part2 + "IMG_0001.JPG", "2018/01/05 22:02:00"},
      {part2 + "IMG_0003.JPG", "2018/01/06 12:04:00"},
      {part3 + "IMG_0004.JPG", "2019/07/15 03:00:00"},
  };
  for (const auto& [file, date] : dated) {
    EXPECT_NE(run.out.find(dir_ + "/" + file + "\t" + date + "\ticloud\n"), std::string::npos)
        << file << "\n"
        << run.out;
  }
  for (const char* file : {"IMG_0005.JPG", "IMG_0006.JPG"}) {
    EXPECT_NE(run.out.find(dir_ + "/" + part3 + file + "\n"), std::string::npos) << file << "\n"
                                                                                 << run.out;
    EXPECT_EQ(MTime(dir_ + "/" + part3 + file), kOldTime) << file;
  }
  EXPECT_EQ(MTime(dir_ + "/" + part1 + "IMG_0001.JPG"), UtcSeconds(2024, 11, 19, 8, 31, 0));
  EXPECT_EQ(MTime(dir_ + "/" + part2 + "IMG_0001.JPG"), UtcSeconds(2018, 1, 5, 13, 2, 0));
  // The details files themselves are no pictures of the run.
  EXPECT_EQ(run.out.find("Photo Details"), std::string::npos) << run.out;
}

// A tree sorted by hand: the folder's date only when asked, never a year or
// a month alone, and the file's own sources first.
TEST_F(CliStampTest, AFolderDatedTreeIsDatedByItsFolders) {
  const std::string trip = Put("2019-07-14 Trip/DSC_0001.JPG", "no metadata");
  const std::string nested = Put("2020/03/04/DSC_0002.JPG", "no metadata");
  const std::string compact = Put("20210506_Party/DSC_0003.JPG", "no metadata");
  const std::string monthOnly = Put("2022/05/DSC_0004.JPG", "no metadata");
  const std::string named = Put("2019-07-14 Trip/IMG_20190715_101112.JPG", "no metadata");
  const Result plain = Stamp("-r --dry-run --no-journal --sources all '" + dir_ + "'");
  const Result folders = Stamp("-r --dry-run --no-journal --sources folder '" + dir_ + "'");
  for (const Result* run : {&plain, &folders}) {
    EXPECT_NE(run->out.find(monthOnly + "\n"), std::string::npos) << run->out;
  }
  EXPECT_NE(folders.out.find(trip + "\t2019/07/14 12:00:00\tfolder"), std::string::npos)
      << folders.out;
  EXPECT_NE(folders.out.find(nested + "\t2020/03/04 12:00:00\tfolder"), std::string::npos);
  EXPECT_NE(folders.out.find(compact + "\t2021/05/06 12:00:00\tfolder"), std::string::npos);
  EXPECT_NE(folders.out.find(named + "\t2019/07/14 12:00:00\tfolder"), std::string::npos);
  // "all" asks the name before the folder.
  EXPECT_NE(plain.out.find(named + "\t2019/07/15 10:11:12\tname"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find(trip + "\t2019/07/14 12:00:00\tfolder"), std::string::npos);
  // The default list never asks the folder.
  const Result none = Stamp("-r --dry-run --no-journal '" + dir_ + "'");
  EXPECT_EQ(none.out.find("\t"), std::string::npos) << none.out;
}

}  // namespace

namespace {

// A clock photo in a folder of two cameras: the shift it gives is said,
// journalled and applied, to its camera's files only; the other camera's
// files are left alone, each row saying so, and counted: no failure.
TEST_F(CliStampTest, AClockPhotoShiftsItsOwnCameraOnly) {
  const std::string clock =
      Put("clock.jpg", dorvane::test_files::ExifJpeg("2023:01:02 10:00:00", "Canon"));
  const std::string canon =
      Put("a.jpg", dorvane::test_files::ExifJpeg("2023:01:05 08:00:00", "Canon"));
  const std::string nikon =
      Put("b.jpg", dorvane::test_files::ExifJpeg("2023:01:05 08:00:00", "NIKON"));
  const std::string bare = Put("c.jpg", dorvane::test_files::ExifJpeg("", "Canon"));
  const Result run =
      Stamp("--camera canon --shift-from '" + clock + "=2023-01-02 11:02:03' '" + dir_ + "'");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("shift +01:02:03"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 files of other cameras left alone"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(clock + "\t2023/01/02 11:02:03\texif\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(canon + "\t2023/01/05 09:02:03\texif\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(nikon + "\t対象外\n"), std::string::npos) << run.out;
  EXPECT_EQ(MTime(canon), UtcSeconds(2023, 1, 5, 0, 2, 2));  // Tokyo, two-second resolution
  EXPECT_EQ(MTime(nikon), kOldTime);
  // Journalled as the shift and camera options.
  bool journalled = false;
  for (const auto& entry : fs::directory_iterator(dir_ + "/state/dorvane/journal")) {
    const std::string journal = ReadAll(entry.path().string());
    journalled = journalled || (journal.find("option\tshift\t+01:02:03") != std::string::npos &&
                                journal.find("option\tcamera\tcanon") != std::string::npos);
  }
  EXPECT_TRUE(journalled);
  // dates takes the limit too: the other camera's date is shown, not taken.
  const Result other = Dates("--camera canon '" + nikon + "'");
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.out.find("exif\t2023/01/05 08:00:00\tanother camera's file"), std::string::npos)
      << other.out;
  EXPECT_NE(other.err.find("another camera's file, left alone"), std::string::npos) << other.err;
  // A clock photo of the other camera gives no shift for this one.
  const Result wrongClock =
      Stamp("--camera canon --shift-from '" + nikon + "=2023-01-02 11:02:03' '" + canon + "'");
  EXPECT_EQ(wrongClock.exitCode, 2);
  EXPECT_NE(wrongClock.err.find("taken by another camera than 'canon'"), std::string::npos)
      << wrongClock.err;
  // Usage errors: no date on the clock photo, a bad time, both shifts.
  EXPECT_EQ(Stamp("--shift-from '" + bare + "=2023-01-02 11:02:03' '" + canon + "'").exitCode, 2);
  EXPECT_EQ(Stamp("--shift-from '" + clock + "=2023-02-30 11:02:03' '" + canon + "'").exitCode, 2);
  EXPECT_EQ(Stamp("--shift 1:00 --shift-from '" + clock + "=2023-01-02 11:02:03' '" + canon + "'")
                .exitCode,
            2);
}

}  // namespace

namespace {

// Every file of a Takeout folder taken as a target (-e '*'): the pictures
// get their sidecars' dates, and no sidecar is dated from itself.
TEST_F(CliStampTest, TakeoutSidecarsAreNeverDatedFromThemselves) {
  const std::string picture = Put("takeout/holiday.jpg", "no metadata");
  const std::string sidecar =
      Put("takeout/holiday.jpg.json", R"({"photoTakenTime": {"timestamp": "1600000000"}})");
  const std::string bare = Put("takeout/notes.json", R"({"photoTakenTime": {"timestamp": "1"}})");
  const Result run =
      Stamp("--dry-run --no-journal -e '*' --sources takeout,xmp '" + dir_ + "/takeout'");
  EXPECT_NE(run.out.find(picture + "\t2020/09/13 21:26:40\ttakeout\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(sidecar + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(bare + "\n"), std::string::npos) << run.out;
}

}  // namespace
