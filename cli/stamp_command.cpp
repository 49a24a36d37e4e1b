// dorvane-cli stamp: the timestamp run over files and directory trees.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/clock_shift.h"
#include "engine/collect_files.h"
#include "engine/date_cache.h"
#include "engine/journal.h"
#include "engine/run_session.h"
#include "engine/timestamp_run.h"
#include "support/escape.h"
#include "support/lists.h"

namespace dorvane::cli {

namespace {

struct StampOptions {
  bool recursive = false;
  bool followLinks = false;
  bool dryRun = false;
  bool quiet = false;
  int jobs = kAutoRunJobs;
  ReadMode mode = ReadMode::kWide;
  bool extensionsGiven = false;
  std::string extensions;  // without -e: every extension the reader knows in `mode`
  std::string logPath;     // empty: no log
  bool keepJournal = true;
  bool useCache = true;
  bool waitLock = false;
  DateChoice dates;
  // --shift-from: the clock photo and the time it truly shows.
  std::string shiftFromFile;
  ShootingTime shiftFromTruth;
  std::vector<std::string> paths;
};

// The ids of the options that have a long name only.
constexpr int kLogOption = kLongOnly + 0;
constexpr int kStrictOption = kLongOnly + 1;
constexpr int kNoJournalOption = kLongOnly + 2;
constexpr int kNoCacheOption = kLongOnly + 3;
constexpr int kFollowLinksOption = kLongOnly + 4;
constexpr int kShiftFromOption = kLongOnly + 5;
constexpr int kWaitLockOption = kLongOnly + 6;

// A new option is a row here and a case in ParseArguments.
constexpr OptionRow kStampOptions[] = {
    {'r', "recursive", false},
    {kFollowLinksOption, "follow-links", false},
    {'e', "ext", true},
    {'n', "dry-run", false},
    {'q', "quiet", false},
    {kLogOption, "log", true},
    {'j', "jobs", true},
    {kStrictOption, "strict", false},
    {kNoJournalOption, "no-journal", false},
    {kNoCacheOption, "no-cache", false},
    {kShiftFromOption, "shift-from", true},
    {kWaitLockOption, "wait-lock", false},
    DORVANE_DATE_OPTION_ROWS,
};

// The value of -j: a whole number of files from 1 to kMaxRunJobs; 0 when it
// is not one.
int JobsValue(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxRunJobs) return 0;
  return static_cast<int>(value);
}

// Answers kOptionsRead when the arguments are fine, else the exit code to
// end with.
int ParseArguments(int argc, char** argv, StampOptions& options) {
  const CommandLine line{
      .command = "stamp",
      .options = kStampOptions,
      .printUsage = PrintStampUsage,
      .apply = [&options](int id, const char* value) -> std::string {
        switch (id) {
          case 'r':
            options.recursive = true;
            break;
          case kFollowLinksOption:
            options.followLinks = true;
            break;
          case 'e':
            options.extensions = value;
            options.extensionsGiven = true;
            break;
          case 'n':
            options.dryRun = true;
            break;
          case 'q':
            options.quiet = true;
            break;
          case kLogOption:
            if (*value == '\0') return "option '--log' needs a file name";
            options.logPath = value;
            break;
          case 'j':
            options.jobs = JobsValue(value);
            if (options.jobs == 0) {
              return "option '-j' needs a number of files from 1 to " + std::to_string(kMaxRunJobs);
            }
            break;
          case kStrictOption:
            options.mode = ReadMode::kStrict;
            break;
          case kNoJournalOption:
            options.keepJournal = false;
            break;
          case kNoCacheOption:
            options.useCache = false;
            break;
          case kShiftFromOption:
            if (!ParseShiftFrom(value, options.shiftFromFile, options.shiftFromTruth)) {
              return "option '--shift-from' needs FILE=YYYY-MM-DD HH:MM:SS";
            }
            break;
          case kWaitLockOption:
            options.waitLock = true;
            break;
          default:
            return ApplyDateOption(id, value, options.dates);
        }
        return "";
      },
  };
  const int read = ReadOptions(line, argc, argv, options.paths);
  if (read != kOptionsRead) return read;
  if (options.paths.empty()) {
    UsageError("stamp", "no PATH given");
    return kExitUsage;
  }
  if (!options.shiftFromFile.empty() && options.dates.shift != 0) {
    UsageError("stamp", "--shift and --shift-from exclude each other");
    return kExitUsage;
  }
  if (!options.extensionsGiven) options.extensions = KnownExtensions(options.mode);
  return kOptionsRead;
}

double SecondsSince(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Prints every row as soon as it is decided and, on a terminal, keeps a
// progress line on stderr that is redrawn at most ten times a second. When
// stdout is the same kind of terminal, the rows are written out at those same
// moments, with the progress line erased first, so the two never mix.
class StampPrinter : public RunObserver {
 public:
  StampPrinter(const PathStore& paths, bool showProgress)
      : paths_(paths),
        total_(static_cast<int>(paths.size())),
        show_progress_(showProgress),
        stdout_is_terminal_(isatty(1) == 1) {
    clock_gettime(CLOCK_MONOTONIC, &start_);
    if (show_progress_ && stdout_is_terminal_) {
      std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    } else if (stdout_is_terminal_) {
      std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
    } else {
      std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    }
  }

  // Why a row says 失敗 or 不明, on stderr: the rows on stdout keep their
  // two columns.
  void FileFailed(int index, const FailureReason& reason) override {
    if (drawn_) EraseProgress();
    const std::string path = EscapeText(paths_[static_cast<std::size_t>(index)]);
    std::fprintf(stderr, "dorvane-cli stamp: %s: %s\n", path.c_str(), FailureText(reason).c_str());
  }

  void FileNoted(int index, const FailureReason& reason) override { FileFailed(index, reason); }

  void AfterFile(int index, const std::string& rowText, StampOutcome /*outcome*/) override {
    // One line per row, whatever the name holds.
    const std::string line = PrintableRow(paths_[static_cast<std::size_t>(index)], rowText);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    done_ = index + 1;
    if (!show_progress_) return;
    const double elapsed = SecondsSince(start_);
    if (elapsed - last_draw_ < 0.1) return;
    last_draw_ = elapsed;
    if (stdout_is_terminal_) {
      EraseProgress();
      std::fflush(stdout);
    }
    DrawProgress(elapsed);
  }

  // Ends the progress display and writes out every row still buffered.
  void Finish() {
    if (show_progress_) EraseProgress();
    std::fflush(stdout);
  }

 private:
  void DrawProgress(double elapsed) {
    const double rate = elapsed > 0 ? done_ / elapsed : 0.0;
    std::fprintf(stderr, "\r%d/%d files  %.0f files/s\x1b[K", done_, total_, rate);
    std::fflush(stderr);
    drawn_ = true;
  }

  void EraseProgress() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
  }

  const PathStore& paths_;
  int total_;
  int done_ = 0;
  bool show_progress_;
  bool stdout_is_terminal_;
  bool drawn_ = false;
  timespec start_{};
  double last_draw_ = 0;
};

}  // namespace

void PrintStampUsage() {
  std::fputs(
      "usage: dorvane-cli stamp [-r|--recursive] [--follow-links] [-e|--ext LIST]\n"
      "                         [-n|--dry-run] [-j|--jobs N] [--strict] [--log FILE]\n"
      "                         [--no-journal] [--no-cache] [--wait-lock]\n"
      "                         [--sources LIST] [--use-offset]\n"
      "                         [--shift [+-][D ]HH:MM[:SS]] [--shift-from FILE=DATE]\n"
      "                         [--precise] [--camera MAKE/MODEL] [-q|--quiet] PATH...\n"
      "\n"
      "Sets the last-write time of each file to its shooting date (EXIF\n"
      "DateTimeOriginal, two-second resolution, local time of that date; for a\n"
      "movie, the moment recording began, in local time).\n"
      "A PATH that is a directory contributes its files whose extension is in\n"
      "LIST; a PATH that is a file is taken as it is. A file listed twice is\n"
      "stamped once.\n"
      "\n"
      "options:\n"
      "  -r, --recursive   search the subdirectories of each directory too; links\n"
      "                    to folders are not followed, a link to a file is taken\n"
      "                    only when its target lies under a PATH, and /proc and\n"
      "                    /sys are never searched\n"
      "      --follow-links  with -r, follow links to folders under a PATH (each\n"
      "                    folder searched once)\n"
      "  -e, --ext LIST    extensions separated by \".\", letter case ignored\n"
      "                    (default: every extension the reader knows, see\n"
      "                    --strict; \"*\" takes every file)\n"
      "  -n, --dry-run     read and decide every file, change nothing\n"
      "  -j, --jobs N      read N files at the same time (1 to 256; default 32);\n"
      "                    rows still come in list order, and -j 1 reads one\n"
      "                    file after another\n"
      "      --strict      only the container layouts of the strict rules: no\n"
      "                    PNG, WebP, JPEG XL, AVIF, CR3 or movies, and JPEG and\n"
      "                    HEIF files only as cameras lay them out\n"
      "      --log FILE    write the rows and the summary to FILE (code page 932,\n"
      "                    CR LF), replacing it\n"
      "      --no-journal  keep no journal of this run (it cannot be undone)\n"
      "      --no-cache    read every file, and neither use nor keep the cache of\n"
      "                    the dates read\n"
      "      --wait-lock   wait while another run, undo or redo holds the journal\n"
      "                    folder, instead of stopping\n" DORVANE_DATE_OPTIONS_HELP
      "      --shift-from FILE=YYYY-MM-DD HH:MM:SS\n"
      "                    the shift that makes FILE's date (by the sources)\n"
      "                    that time, said on stderr, then taken as --shift\n"
      "                    (with --camera, FILE must be that camera's)\n"
      "  -q, --quiet       no progress line\n"
      "  -h, --help        this text\n"
      "\n"
      "Each file is printed as it is done: its path, then for a stamped file a\n"
      "TAB and the date set, for a refused one a TAB and \"失敗\", for an\n"
      "unreadable date a TAB and \"不明\", for another camera's file (--camera)\n"
      "a TAB and \"対象外\"; a file without a date shows its path alone. A\n"
      "summary line ends the list, and with --camera the count of files of\n"
      "other cameras follows on stderr. A file whose time is already its\n"
      "shooting date counts as stamped and is not written to.\n"
      "\n"
      "Every run that changes files keeps a journal of the times it replaced, in\n"
      "$XDG_STATE_HOME/dorvane/journal (~/.local/state/dorvane/journal), each\n"
      "entries on the disk before their files change; 'dorvane-cli undo' puts\n"
      "them back and 'dorvane-cli history' lists the runs. A journal that cannot\n"
      "be written stops the run before the next file changes. One run, undo or\n"
      "redo uses the journal folder at a time: another one holding it is named.\n"
      "\n"
      "What each file held is kept in $XDG_CACHE_HOME/dorvane (~/.cache/dorvane)\n"
      "with the file's identity (device, inode, size, last-write and change\n"
      "time): a later run asks a file that has not changed since for its status\n"
      "only and does not read it again. Files on FAT, exFAT, network and FUSE\n"
      "file systems, whose change times cannot be trusted, are always read.\n"
      "\n"
      "A path holding a backslash, a control character or bytes that are not\n"
      "UTF-8 is printed and logged with backslash escapes (\\\\, \\t, \\n, \\r,\n"
      "\\xHH), so that every row stays one line.\n"
      "\n"
      "exit status: 0 when no file failed or had an unreadable date, 1 when any\n"
      "did, a directory could not be read (named on stderr) or the rows, the log\n"
      "or the journal could not be written, 2 for a usage error or a PATH that\n"
      "does not exist.\n",
      stdout);
}

int RunStampCommand(int argc, char** argv) {
  StampOptions options;
  const int parsed = ParseArguments(argc, argv, options);
  if (parsed != kOptionsRead) return parsed;

  // While TZ is unset, glibc's mktime checks /etc/localtime again with a stat
  // on every call, that is once per stamped file. Naming the same default zone
  // file explicitly turns that check into a comparison of two texts.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);

  // Every PATH is checked before anything is touched.
  std::vector<bool> isDirectory;
  isDirectory.reserve(options.paths.size());
  for (const std::string& path : options.paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      std::fprintf(stderr, "dorvane-cli stamp: cannot access '%s': %s\n", EscapeText(path).c_str(),
                   std::strerror(errno));
      return kExitUsage;
    }
    isDirectory.push_back(S_ISDIR(st.st_mode));
  }

  // The clock photo's shift, said before the rows, then taken as --shift is.
  if (!options.shiftFromFile.empty()) {
    std::string shown;
    std::string error;
    if (!ShiftFromFile(options.shiftFromFile, options.shiftFromTruth, options.dates, options.mode,
                       options.dates.shift, shown, error)) {
      std::fprintf(stderr, "dorvane-cli stamp: --shift-from '%s': %s\n",
                   EscapeText(options.shiftFromFile).c_str(), error.c_str());
      return kExitUsage;
    }
    std::fprintf(stderr, "dorvane-cli stamp: shift %s ('%s' shows %s)\n",
                 ShiftText(options.dates.shift).c_str(), EscapeText(options.shiftFromFile).c_str(),
                 shown.c_str());
  }

  // A directory contributes its matching files, a file itself, in the order
  // given; the merge drops whatever is listed already. A directory that
  // cannot be listed is said at once, and fails the run.
  TargetPathList targets;
  bool allListed = true;
  {
    PathStore candidates;
    std::vector<CollectError> errors;
    std::vector<CollectError> skipped;
    // A link found in a directory is taken only when it leads into one of the
    // directories given; a PATH itself is taken wherever it leads.
    CollectOptions collect;
    collect.recursive = options.recursive;
    collect.followLinks = options.followLinks;
    collect.skipped = &skipped;
    for (std::size_t i = 0; i < options.paths.size(); ++i) {
      if (isDirectory[i]) collect.roots.push_back(options.paths[i]);
    }
    for (std::size_t i = 0; i < options.paths.size(); ++i) {
      if (isDirectory[i]) {
        CollectFiles(options.paths[i], options.extensions, collect, candidates, &errors);
      } else {
        candidates.push_back(options.paths[i]);
      }
    }
    for (const CollectError& error : errors) {
      std::fprintf(stderr, "dorvane-cli stamp: cannot read directory '%s': %s\n",
                   EscapeText(error.path).c_str(), error.reason.message().c_str());
    }
    for (const CollectError& skip : skipped) {
      std::fprintf(stderr, "dorvane-cli stamp: left out '%s': %s\n", EscapeText(skip.path).c_str(),
                   skip.reason.message().c_str());
    }
    allListed = errors.empty();
    targets.Merge(std::move(candidates));
    targets.ReleaseIndex();  // the list is complete
  }

  SessionSettings settings;
  settings.command = "stamp";
  settings.given = options.paths;
  settings.keepJournal = options.keepJournal;
  settings.lock.wait = options.waitLock;
  settings.lock.waiting = [](const LockHolder& holder) {
    std::fprintf(stderr, "dorvane-cli stamp: %s; waiting for it to end\n",
                 EscapeText(LockHeldMessage(DefaultJournalDirectory(), holder)).c_str());
  };
  if (!options.useCache) settings.cacheDirectory.clear();
  settings.logPath = options.logPath;
  settings.run.dryRun = options.dryRun;
  settings.run.jobs = options.jobs;
  settings.run.readMode = options.mode;
  settings.run.dates = options.dates;
  RunSession session(std::move(settings));
  if (!session.Begin()) {
    SayRefusal("stamp", session.Refusal());
    return kExitFailure;
  }

  const bool showProgress = !options.quiet && isatty(2) == 1;
  StampPrinter printer(targets.Paths(), showProgress);
  // The rows are printed as they come; they are kept only for the log, so
  // that a library of a million files is not held twice.
  std::vector<std::string> rows;
  RunCounters counters;
  try {
    counters = session.Run(targets.Paths(), options.logPath.empty() ? nullptr : &rows, &printer);
  } catch (const std::bad_alloc&) {
    // Memory ran out outside any one file (each file's own reading fails
    // that file alone): every row printed so far still goes out, the
    // journal is ended, and the run fails.
    printer.Finish();
    session.End(targets.Paths(), rows, counters);
    std::fputs("dorvane-cli stamp: out of memory; the run stopped\n", stderr);
    return kExitFailure;
  }
  printer.Finish();
  const SessionEnd end = session.End(targets.Paths(), rows, counters);
  if (end.cacheError != 0) {
    std::fprintf(stderr, "dorvane-cli stamp: cannot write the cache of dates in '%s': %s\n",
                 EscapeText(DateCache::DefaultDirectory()).c_str(), std::strerror(end.cacheError));
  }

  std::fwrite(end.summary.data(), 1, end.summary.size(), stdout);
  std::fputc('\n', stdout);
  // Rows that never arrived (a full disk behind a redirection) are a failure.
  const bool printed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (!printed) std::fputs("dorvane-cli stamp: the rows could not be written out\n", stderr);
  if (options.dryRun) std::fputs("dorvane-cli stamp: dry run, no file was changed\n", stderr);
  if (!options.dates.camera.empty()) {
    // Left alone, each with its row: no failure.
    std::fprintf(stderr, "dorvane-cli stamp: %d files of other cameras left alone\n",
                 counters.otherCameras);
  }

  int exitCode = counters.failures > 0 || counters.unknowns > 0 || !printed || !allListed
                     ? kExitFailure
                     : kExitOk;
  if (end.journalError != 0) {
    // The run stopped before the first file whose entry could not be
    // written; the files changed before it are in the journal.
    std::fprintf(stderr,
                 "dorvane-cli stamp: the journal '%s' could not be written: %s; the run stopped "
                 "there, and no file after the last one listed was changed\n",
                 EscapeText(end.journalPath).c_str(), std::strerror(end.journalError));
    exitCode = kExitFailure;
  }
  if (end.logError) {
    std::fprintf(stderr, "dorvane-cli stamp: cannot write the log '%s': %s\n",
                 EscapeText(options.logPath).c_str(), end.logError.message().c_str());
    exitCode = kExitFailure;
  }
  return exitCode;
}

}  // namespace dorvane::cli
