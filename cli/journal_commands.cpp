// dorvane-cli undo and history: the journals of earlier runs.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/journal.h"
#include "engine/undo_run.h"
#include "support/escape.h"

namespace dorvane::cli {

namespace {

// "2023/01/15 10:20:30.123456789" in local time, or with `nanoseconds` false
// "2023/01/15 10:20:30".
std::string LocalTimeText(const timespec& time, bool nanoseconds) {
  std::tm tm{};
  if (localtime_r(&time.tv_sec, &tm) == nullptr) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = text;
  if (nanoseconds) {
    std::snprintf(text, sizeof text, ".%09ld", static_cast<long>(time.tv_nsec));
    out += text;
  }
  return out;
}

void PrintRow(const std::string& row) {
  std::fwrite(row.data(), 1, row.size(), stdout);
  std::fputc('\n', stdout);
}

std::string JournalDirectoryOrSay(const char* command) {
  const std::string directory = DefaultJournalDirectory();
  if (directory.empty()) {
    std::fprintf(stderr,
                 "dorvane-cli %s: no journal directory: neither XDG_STATE_HOME nor a home "
                 "directory is set\n",
                 command);
  }
  return directory;
}

class UndoPrinter : public UndoObserver {
 public:
  void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                  const TimeChange& change) override {
    std::string row = EscapeText(entry.path);
    row += '\t';
    switch (outcome) {
      case UndoOutcome::kRestored:
        row += LocalTimeText(entry.oldTime, true);
        break;
      case UndoOutcome::kReplaced:
        row += "skipped: another file has this name since the run";
        break;
      case UndoOutcome::kModified:
        row += "skipped: modified since the run (now ";
        row += LocalTimeText(change.found, true);
        row += ")";
        break;
      case UndoOutcome::kFailed:
        row += "failed: ";
        row += std::strerror(change.error);
        break;
    }
    PrintRow(row);
  }
};

}  // namespace

std::string ResolveJournal(const std::string& directory, const std::string& argument) {
  if (argument.empty()) {
    const std::vector<std::string> journals = ListJournals(directory);
    return journals.empty() ? std::string() : journals.back();
  }
  // A name as history lists it, with or without its ".journal".
  if (argument.find('/') == std::string::npos) {
    for (const std::string& name : {argument, argument + ".journal"}) {
      const std::string path = directory + "/" + name;
      if (access(path.c_str(), F_OK) == 0) return path;
    }
  }
  return argument;
}

void PrintUndoUsage() {
  std::fputs(
      "usage: dorvane-cli undo [-n|--dry-run] [--no-journal] [JOURNAL]\n"
      "\n"
      "Puts back the last-write time every file had before the run that JOURNAL\n"
      "describes, to the nanosecond, leaving access times and contents alone.\n"
      "JOURNAL is a journal file or a name that 'dorvane-cli history' lists;\n"
      "without it, the latest run is undone. A file whose name now leads to\n"
      "another file, or whose time is no longer the one the run set, is skipped.\n"
      "An undo is a run with a journal of its own, so it can be undone as well.\n"
      "\n"
      "options:\n"
      "  -n, --dry-run     show what would be done, change nothing\n"
      "      --no-journal  keep no journal of this undo\n"
      "  -h, --help        this text\n"
      "\n"
      "Each file is printed with a TAB and the time put back (local time), or\n"
      "'skipped: ...' or 'failed: ...' with the reason; paths are escaped as in\n"
      "every row (\\t, \\n, \\\\, \\xHH). A summary line ends the list.\n"
      "\n"
      "exit status: 0 when every file got its time back, 1 when any was\n"
      "skipped or failed or the journal of the undo could not be written, 2 for\n"
      "a usage error or a journal that cannot be read.\n",
      stdout);
}

int RunUndoCommand(int argc, char** argv) {
  constexpr int kNoJournal = kLongOnly + 0;
  static constexpr OptionRow kUndoOptions[] = {{'n', "dry-run", false},
                                               {kNoJournal, "no-journal", false}};
  bool dryRun = false, keepJournal = true;
  std::vector<std::string> operands;
  const CommandLine line{
      .command = "undo",
      .options = kUndoOptions,
      .printUsage = PrintUndoUsage,
      .apply =
          [&](int id, const char*) {
            if (id == 'n') dryRun = true;
            if (id == kNoJournal) keepJournal = false;
            return std::string();
          },
  };
  if (const int read = ReadOptions(line, argc, argv, operands); read != kOptionsRead) return read;
  if (operands.size() > 1) {
    UsageError("undo", "give at most one JOURNAL");
    return kExitUsage;
  }
  const std::string directory = JournalDirectoryOrSay("undo");
  const std::string given = operands.empty() ? std::string() : operands.front();
  if (given.empty() && directory.empty()) return kExitUsage;
  const std::string file = ResolveJournal(directory, given);
  if (file.empty()) {
    std::fprintf(stderr, "dorvane-cli undo: no run to undo: no journal in '%s'\n",
                 directory.c_str());
    return kExitUsage;
  }
  JournalContents contents;
  std::string message;
  if (!ReadJournal(file, contents, message)) {
    std::fprintf(stderr, "dorvane-cli undo: %s\n", message.c_str());
    return kExitUsage;
  }
  std::fprintf(stderr, "dorvane-cli undo: undoing the %s run of %s (%s)\n",
               contents.command.c_str(), LocalTimeText(contents.start, false).c_str(),
               EscapeText(file).c_str());

  std::unique_ptr<Journal> journal;
  if (!dryRun && keepJournal) {
    if (directory.empty()) return kExitFailure;
    int error = 0;
    journal = Journal::Start(directory, "undo", {file}, error);
    if (journal == nullptr) {
      std::fprintf(stderr,
                   "dorvane-cli undo: cannot write a journal in '%s': %s; nothing was changed "
                   "(--no-journal undoes without one)\n",
                   EscapeText(directory).c_str(), std::strerror(error));
      return kExitFailure;
    }
  }
  UndoPrinter printer;
  const UndoCounters counters = UndoJournal(contents, dryRun, journal.get(), &printer);
  std::string summary = std::to_string(counters.restored) + " restored, " +
                        std::to_string(counters.skipped) + " skipped, " +
                        std::to_string(counters.failed) + " failed";
  PrintRow(summary);
  const bool printed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  int exitCode = counters.skipped > 0 || counters.failed > 0 || !printed ? kExitFailure : kExitOk;
  if (journal != nullptr) {
    if (const int error = journal->Finish(); error != 0) {
      std::fprintf(stderr, "dorvane-cli undo: the journal '%s' could not be written: %s\n",
                   EscapeText(journal->Path()).c_str(), std::strerror(error));
      exitCode = kExitFailure;
    } else if (journal->Count() > 0) {
      std::fprintf(stderr, "dorvane-cli undo: journal %s\n", EscapeText(journal->Path()).c_str());
    }
  }
  if (dryRun) std::fputs("dorvane-cli undo: dry run, no file was changed\n", stderr);
  return exitCode;
}

void PrintHistoryUsage() {
  std::fputs(
      "usage: dorvane-cli history\n"
      "\n"
      "Lists the journals of earlier runs, oldest first, one per line, with TABs\n"
      "between the columns: the journal's name (for 'dorvane-cli undo NAME'),\n"
      "the start time (local time), what ran it (stamp, undo or window), the\n"
      "number of files changed, 'finished' or 'unfinished' (stopped half-way,\n"
      "or still going), and the paths or folders the run was given.\n"
      "The journals are kept in $XDG_STATE_HOME/dorvane/journal\n"
      "(~/.local/state/dorvane/journal by default).\n"
      "\n"
      "options:\n"
      "  -h, --help   this text\n"
      "\n"
      "exit status: 0, or 1 when a journal could not be read.\n",
      stdout);
}

int RunHistoryCommand(int argc, char** argv) {
  std::vector<std::string> operands;
  const CommandLine line{.command = "history", .printUsage = PrintHistoryUsage};
  if (const int read = ReadOptions(line, argc, argv, operands); read != kOptionsRead) return read;
  if (!operands.empty()) {
    UsageError("history", "takes no arguments");
    return kExitUsage;
  }
  const std::string directory = JournalDirectoryOrSay("history");
  if (directory.empty()) return kExitFailure;
  int exitCode = kExitOk;
  for (const std::string& file : ListJournals(directory)) {
    JournalContents contents;
    std::string message;
    if (!ReadJournalSummary(file, contents, message)) {
      std::fprintf(stderr, "dorvane-cli history: %s\n", message.c_str());
      exitCode = kExitFailure;
      continue;
    }
    std::string name = std::filesystem::path(file).filename().string();
    name.erase(name.size() - std::strlen(".journal"));
    std::string row = EscapeText(name);
    row += '\t';
    row += LocalTimeText(contents.start, false);
    row += '\t';
    row += EscapeText(contents.command);
    row += '\t';
    row += std::to_string(contents.count);
    row += contents.finished ? "\tfinished" : "\tunfinished";
    for (const std::string& given : contents.given) {
      row += '\t';
      row += EscapeText(given);
    }
    PrintRow(row);
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) exitCode = kExitFailure;
  return exitCode;
}

}  // namespace dorvane::cli
