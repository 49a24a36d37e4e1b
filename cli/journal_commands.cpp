// dorvane-cli undo and history: the journals of earlier runs.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "engine/history.h"
#include "engine/journal.h"
#include "engine/run_session.h"
#include "support/civil_time.h"
#include "support/escape.h"

namespace dorvane::cli {

namespace {

// "2023/01/15 10:20:30.123456789" in local time, or with `nanoseconds` false
// "2023/01/15 10:20:30".
std::string LocalTimeText(const timespec& time, bool nanoseconds) {
  CivilTime local;
  // A time that cannot be converted still yields a text, so the row around it keeps its columns.
  if (!LocalCivilTime(time.tv_sec, local)) return "?";
  // A damaged journal may hold any time: the civil time keeps its year whole.
  std::string out = DateTimeText(local);
  if (nanoseconds) {
    // A point, nine digits and the end mark need 11 bytes. The zero padding matters: 5000000
    // nanoseconds must read ".005000000", not ".5000000". A value out of range from a damaged
    // journal is cut off by snprintf instead of overrunning the buffer.
    char text[16];
    std::snprintf(text, sizeof text, ".%09ld", static_cast<long>(time.tv_nsec));
    out += text;
  }
  return out;
}

// Writes by length, so the row is never taken for a format string. Errors are not looked at here;
// the commands test the stream once after their last row.
void PrintRow(const std::string& row) {
  std::fwrite(row.data(), 1, row.size(), stdout);
  std::fputc('\n', stdout);
}

// An empty answer means the reason is already on stderr, and the caller decides whether it can go
// on: history cannot, while undo and redo can if a JOURNAL was given.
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

// Turns what CarryOut reports into output while the work goes on: a stdout row for each entry, a
// stderr line for each journal line that was skipped. It is built with the plan's action, which
// can differ from the command typed, so the times follow the action while the messages carry the
// command's name.
class UndoPrinter : public ActionObserver {
 public:
  UndoPrinter(RunAction action, const char* command, std::string journal)
      : action_(action), command_(command), journal_(std::move(journal)) {}
  void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                  const TimeChange& change) override {
    // The time the entry should end up with. If a run moved a file from 12:00 to 09:00, an undo
    // aims at 12:00 and a redo at 09:00. Every outcome below that names a wanted time uses this
    // one.
    const timespec& target = action_ == RunAction::kUndo ? entry.oldTime : entry.newTime;
    std::string row = EscapeText(entry.path);
    row += '\t';
    switch (outcome) {
      case UndoOutcome::kRestored:
        row += LocalTimeText(target, true);
        break;
      case UndoOutcome::kAlready:
        row += "already at " + LocalTimeText(target, true);
        break;
      // Unlike the row for kModified, this one does not offer --force, since the name now belongs
      // to a different file.
      case UndoOutcome::kReplaced:
        row += "skipped: another file has this name since the run (it would get ";
        row += LocalTimeText(target, true);
        row += ")";
        break;
      case UndoOutcome::kModified:
        // Names the action that left the time expected here: a redo starts from what the undo
        // left, not from what the run set.
        row += action_ == RunAction::kUndo ? "skipped: changed since the run (now "
                                           : "skipped: changed since the undo (now ";
        row += LocalTimeText(change.found, true);
        row += "; it would get ";
        row += LocalTimeText(target, true);
        row += ", --force sets it)";
        break;
      case UndoOutcome::kFailed:
        // Tested before the error number, because here the useful facts are the time asked for and
        // the one the file kept. The error number is read only in the other branch.
        if (change.clamped) {
          row += "failed: the file system cannot hold ";
          row += LocalTimeText(target, true);
          row += " (it kept ";
          row += LocalTimeText(change.found, true);
          row += ")";
        } else {
          row += "failed: ";
          row += std::strerror(change.error);
        }
        break;
    }
    PrintRow(row);
  }
  // Goes to stderr, so that stdout holds nothing but entry rows and the summary.
  void SkippedLine(const DamagedLine& line) override {
    std::fprintf(stderr, "dorvane-cli %s: %s: %s: skipped\n", command_, journal_.c_str(),
                 line.message.c_str());
  }

 private:
  RunAction action_;
  // Only the pointer is kept, so the text must outlive the printer; RunActionCommand passes a
  // string literal.
  const char* command_;
  std::string journal_;
};

// The journal's name as history lists it.
std::string JournalName(const std::string& file) {
  // "/a/b/x.journal" becomes "x", while "x.journal.old" stays whole because only an ending is cut.
  // ResolveJournal goes the other way and finds the file again from the short name.
  std::string name = std::filesystem::path(file).filename().string();
  if (name.ends_with(".journal")) name.erase(name.size() - std::strlen(".journal"));
  return name;
}

// The name of a journal in the history's directory, else its escaped path.
std::string NameOrPath(const History& history, const std::string& file) {
  // A negative index means the journal is not in the history. The short form would then not lead
  // back to it, as ResolveJournal looks up bare names in the journal directory only, so the path
  // is shown instead.
  return FindInHistory(history, file) >= 0 ? JournalName(file) : EscapeText(file);
}

// Prints the part that differs between the two commands, then an ending they share. The options
// described must be kept in step with kActionOptions, which both commands use.
void PrintActionUsage(RunAction action) {
  if (action == RunAction::kUndo) {
    std::fputs(
        "usage: dorvane-cli undo [-n|--dry-run] [--no-journal] [--force] [--wait-lock]\n"
        "                        [JOURNAL]\n"
        "\n"
        "Puts back the last-write time every file had before the run that JOURNAL\n"
        "describes, to the nanosecond, leaving access times and contents alone.\n"
        "JOURNAL is a journal file or a name that 'dorvane-cli history' lists;\n"
        "without it, the newest run that is not undone yet, so that repeated undos\n"
        "walk back run by run (an undo stopped half-way is finished first); a newer\n"
        "journal that cannot be read stops it, as it may be the newest run. A file\n"
        "whose name now leads to another file, or that changed since the run (its\n"
        "last-write or change time is no longer the one the run left: written to,\n"
        "or stamped again by a later run), is skipped with the time it would get.\n"
        "A line of the journal that cannot be read is named and skipped. JOURNAL\n"
        "may also be an undo: its run is put back, as 'dorvane-cli redo' does (and\n"
        "a redo: its run is undone again).\n"
        "\n"
        "options:\n"
        "  -n, --dry-run     show what would be done, change nothing\n"
        "      --no-journal  keep no journal of this undo (history then does not know\n"
        "                    the run is undone)\n"
        "      --force       set the old time also on files changed since the run\n"
        "      --wait-lock   wait while another run, undo or redo holds the journal\n"
        "                    folder, instead of stopping\n"
        "  -h, --help        this text\n",
        stdout);
  } else {
    std::fputs(
        "usage: dorvane-cli redo [-n|--dry-run] [--no-journal] [--force] [--wait-lock]\n"
        "                        [JOURNAL]\n"
        "\n"
        "Puts an undone run back: every file an undo gave back its old time gets the\n"
        "time the run had set again. JOURNAL is the run's journal, or that of an\n"
        "undo or redo of it, as a file or a name that 'dorvane-cli history' lists;\n"
        "without it, the run most recently undone whose undo is the newest action\n"
        "on it, so that repeated redos put back what repeated undos took back. A\n"
        "file whose name now leads to another file, or whose time is no longer the\n"
        "one it had before the run, is skipped. A redo is a run of its own: 'undo'\n"
        "takes it back again.\n"
        "\n"
        "options:\n"
        "  -n, --dry-run     show what would be done, change nothing\n"
        "      --no-journal  keep no journal of this redo (history then still lists\n"
        "                    the run as undone)\n"
        "      --force       set the run's time also on files changed since the undo\n"
        "      --wait-lock   wait while another run, undo or redo holds the journal\n"
        "                    folder, instead of stopping\n"
        "  -h, --help        this text\n",
        stdout);
  }
  // Shared by undo and redo, so the exit statuses promised here must hold for both;
  // RunActionCommand produces them.
  std::fputs(
      "\n"
      "Each file is printed with a TAB and the time set (local time), 'already at'\n"
      "that time, or 'skipped: ...' or 'failed: ...' with the reason; paths are\n"
      "escaped as in every row (\\t, \\n, \\\\, \\xHH). A summary line ends the list.\n"
      "Only one run, undo or redo uses the journal folder at a time; another one\n"
      "holding it is named.\n"
      "\n"
      "exit status: 0 when every file has its time, 1 when any was skipped or\n"
      "failed, a line of the journal was skipped, the journal folder is in use or\n"
      "the journal could not be written, 2 for a usage error, a journal that\n"
      "cannot be read, or no run to take.\n",
      stdout);
}

// The words have to read well before " by NAME", as both callers put them there. They also form
// history's sixth column, which PrintHistoryUsage quotes, so the two change together.
const char* StateWords(RunState state) {
  switch (state) {
    case RunState::kDone:
      return "not undone";
    case RunState::kUndone:
      return "undone";
    case RunState::kPartlyUndone:
      return "partly undone";
    case RunState::kRedone:
      return "redone";
    case RunState::kPartlyRedone:
      return "partly redone";
  }
  return "";
}

// Carries out both commands. The argument says what was asked for, while plan.action says what is
// really done: undoing an undo is a redo. Prepare settles the plan, the announcement names it,
// CarryOut changes the files and reports through the printer, and Finish closes the work and gives
// the journal's error, if any.
int RunActionCommand(RunAction wanted, int argc, char** argv) {
  const char* command = wanted == RunAction::kUndo ? "undo" : "redo";
  constexpr int kNoJournal = kLongOnly + 0;
  constexpr int kForce = kLongOnly + 1;
  constexpr int kWaitLock = kLongOnly + 2;
  // Only the dry run has a short letter. The other ids start at kLongOnly, which keeps ReadOptions
  // from adding them to the short options, and need to be distinct only within this table.
  static constexpr OptionRow kActionOptions[] = {{'n', "dry-run", false},
                                                 {kNoJournal, "no-journal", false},
                                                 {kForce, "force", false},
                                                 {kWaitLock, "wait-lock", false}};
  bool dryRun = false, keepJournal = true, force = false, waitLock = false;
  std::vector<std::string> operands;
  const CommandLine line{
      .command = command,
      .options = kActionOptions,
      .printUsage = wanted == RunAction::kUndo ? PrintUndoUsage : PrintRedoUsage,
      .apply =
          [&](int id, const char*) {
            // None of these options takes a value, so the second argument is ignored and the
            // answer is always empty, which means no error. Giving an option twice changes
            // nothing.
            if (id == 'n') dryRun = true;
            if (id == kNoJournal) keepJournal = false;
            if (id == kForce) force = true;
            if (id == kWaitLock) waitLock = true;
            return std::string();
          },
  };
  if (const int read = ReadOptions(line, argc, argv, operands); read != kOptionsRead) return read;
  if (operands.size() > 1) {
    UsageError(command, "give at most one JOURNAL");
    return kExitUsage;
  }
  const std::string directory = JournalDirectoryOrSay(command);
  const std::string given = operands.empty() ? std::string() : operands.front();
  // Without a directory there is no history to choose a run from, but a journal named by the user
  // can still be used. An empty JOURNAL argument counts as none given.
  if (given.empty() && directory.empty()) return kExitUsage;
  ActionSettings settings;
  settings.wanted = wanted;
  // An empty journal is passed on as it is and leaves the choice of the run to the plan.
  settings.journal = given.empty() ? given : ResolveJournal(directory, given);
  settings.directory = directory;
  settings.dryRun = dryRun;
  settings.keepJournal = keepJournal;
  settings.force = force;
  settings.lock.wait = waitLock;
  // The function refers to the local directory and moves into the action with the settings. That
  // holds because directory is declared before action and so is destroyed after it.
  settings.lock.waiting = [command, &directory](const LockHolder& holder) {
    std::fprintf(stderr, "dorvane-cli %s: %s; waiting for it to end\n", command,
                 EscapeText(LockHeldMessage(directory, holder)).c_str());
  };
  UndoRedoAction action(std::move(settings));
  if (!action.Prepare()) {
    SayRefusal(command, action.Refusal());
    // A journal that cannot be read or a missing run gives status 2, as the usage text says; a
    // held lock or a journal that cannot be written gives 1.
    return action.Refusal().kind == SessionRefusal::Kind::kNoPlan ? kExitUsage : kExitFailure;
  }
  const History& history = action.GetHistory();
  const ActionPlan& plan = action.Plan();
  // Taken from the plan and not from the command typed. If B is the journal of an undo of run A,
  // 'undo B' is announced as "B is an undo: putting back the ..." and names A in the brackets.
  const bool undo = plan.action == RunAction::kUndo;
  std::string says = "dorvane-cli " + std::string(command) + ": ";
  if (!plan.via.empty()) {
    says += NameOrPath(history, plan.via) +
            (plan.viaRole == JournalRole::kUndo ? " is an undo: " : " is a redo: ");
  }
  says += undo ? "undoing the " : "putting back the ";
  says += EscapeText(plan.run.command) + " run of " + LocalTimeText(plan.run.start, false) + " (" +
          NameOrPath(history, plan.runFile) + ")";
  // Adds where the run stood before this action, such as ", undone by B".
  if (!plan.lastAction.empty()) {
    says +=
        std::string(", ") + StateWords(plan.state) + " by " + NameOrPath(history, plan.lastAction);
  }
  // On stderr, so that a script reading stdout meets only rows and the summary, and before
  // CarryOut, so that the user knows which run is meant before any file is touched.
  std::fprintf(stderr, "%s\n", says.c_str());

  UndoPrinter printer(plan.action, command, NameOrPath(history, plan.runFile));
  UndoCounters counters;
  // A refusal at this point ends the command without a summary.
  if (!action.CarryOut(&printer, counters)) {
    SayRefusal(command, action.Refusal());
    return kExitFailure;
  }
  std::string summary = std::to_string(counters.restored) + " restored, " +
                        std::to_string(counters.already) + " already at that time, " +
                        std::to_string(counters.skipped) + " skipped, " +
                        std::to_string(counters.failed) + " failed";
  // Mentioned only when there are any, so the usual summary keeps its four counts.
  if (counters.damaged > 0) {
    summary += ", " + std::to_string(counters.damaged) + " damaged journal lines skipped";
  }
  PrintRow(summary);
  // A flush can succeed after an earlier write has failed and lost data; the stream's error flag
  // still remembers that failure.
  const bool printed = std::fflush(stdout) == 0 && !std::ferror(stdout);
  // Files already at the wanted time are no failure: 3 restored and 2 already there give success,
  // while a single skipped file or damaged line gives status 1.
  int exitCode = counters.skipped > 0 || counters.failed > 0 || counters.damaged > 0 || !printed
                     ? kExitFailure
                     : kExitOk;
  // The journal's result is known only now, after the summary. An error overrides a good status
  // even when every file got its time.
  const int journalError = action.Finish();
  if (journalError != 0) {
    std::fprintf(stderr, "dorvane-cli %s: the journal '%s' could not be written: %s\n", command,
                 EscapeText(action.JournalPath()).c_str(), std::strerror(journalError));
    exitCode = kExitFailure;
  } else if (!action.JournalPath().empty()) {
    std::fprintf(stderr, "dorvane-cli %s: journal %s\n", command,
                 EscapeText(action.JournalPath()).c_str());
  }
  // Suggests the plan's action on the run's own journal, not the words typed. After 'undo B' on an
  // undo of run A, the advice is 'redo A', which repeats the same work. A dry run tried nothing,
  // so it gives no advice.
  if (counters.failed > 0 && !dryRun) {
    std::fprintf(stderr, "dorvane-cli %s: 'dorvane-cli %s %s' tries the files that failed again\n",
                 command, undo ? "undo" : "redo", NameOrPath(history, plan.runFile).c_str());
  }
  if (dryRun) std::fprintf(stderr, "dorvane-cli %s: dry run, no file was changed\n", command);
  return exitCode;
}

}  // namespace

// Prints one line for a session that could not start or go on, and leaves the exit status to the
// caller. The kind decides which fields are read: directory and holder for a lock, directory and
// error for a journal, and plan for a missing plan.
void SayRefusal(const char* command, const SessionRefusal& refusal) {
  switch (refusal.kind) {
    case SessionRefusal::Kind::kNone:
      return;
    case SessionRefusal::Kind::kLockHeld:
      // The whole message is escaped after it is put together, since it is built from the
      // directory's path.
      std::fprintf(stderr,
                   "dorvane-cli %s: %s; nothing was changed: try again once it has ended, or "
                   "give --wait-lock to wait for it\n",
                   command, EscapeText(LockHeldMessage(refusal.directory, refusal.holder)).c_str());
      return;
    case SessionRefusal::Kind::kNoJournal:
      std::fprintf(stderr,
                   "dorvane-cli %s: cannot write the journal in '%s': %s; no file was changed "
                   "(--no-journal runs without one)\n",
                   command, EscapeText(refusal.directory).c_str(), std::strerror(refusal.error));
      return;
    case SessionRefusal::Kind::kNoPlan:
      std::fprintf(stderr, "dorvane-cli %s: %s\n", command,
                   EscapeText(PlanRefusalMessage(refusal.plan)).c_str());
      return;
  }
}

// Maps what the user typed to a file. An argument with a slash is a path and is returned as it is.
// A bare name is looked up in the journal directory first, so "x" there wins over "x" in the
// current directory, and "./x" picks the latter. If nothing is found the argument comes back
// unchanged.
std::string ResolveJournal(const std::string& directory, const std::string& argument) {
  // A name as history lists it, with or without its ".journal".
  if (argument.find('/') == std::string::npos && !directory.empty()) {
    // The exact name goes first: "x" tries "x" and then "x.journal", and "x.journal" matches at
    // once.
    for (const std::string& name : {argument, argument + ".journal"}) {
      const std::string path = directory + "/" + name;
      // Tests only that the file exists; whether it can be read shows later, when it is opened.
      if (access(path.c_str(), F_OK) == 0) return path;
    }
  }
  return argument;
}

// printUsage is called without arguments, so each command needs a function of its own that
// supplies the action.
void PrintUndoUsage() { PrintActionUsage(RunAction::kUndo); }
void PrintRedoUsage() { PrintActionUsage(RunAction::kRedo); }

int RunUndoCommand(int argc, char** argv) { return RunActionCommand(RunAction::kUndo, argc, argv); }
int RunRedoCommand(int argc, char** argv) { return RunActionCommand(RunAction::kRedo, argc, argv); }

// The columns described here are built in the same order by RunHistoryCommand, so a change to one
// needs a change to the other.
void PrintHistoryUsage() {
  std::fputs(
      "usage: dorvane-cli history\n"
      "\n"
      "Lists the journals of earlier runs, oldest first, one per line, with TABs\n"
      "between the columns: the journal's name (for 'dorvane-cli undo NAME'),\n"
      "the start time (local time), what ran it (stamp, window, undo or redo),\n"
      "the number of files changed, 'finished' or 'unfinished' (stopped half-way,\n"
      "or still going; either followed by ', damaged' when a line of the journal\n"
      "cannot be read), where the run stands or what the undo or redo did, and\n"
      "the paths or folders the run was given. The sixth column is '-' for a run\n"
      "never undone; 'undone by NAME', 'redone by NAME', 'partly undone by NAME'\n"
      "or 'partly redone by NAME' for a run, after its newest undo or redo; and\n"
      "'undoes NAME' or 'redoes NAME' for an undo or a redo, naming its run.\n"
      "The journals are kept in $XDG_STATE_HOME/dorvane/journal\n"
      "(~/.local/state/dorvane/journal by default).\n"
      "\n"
      "options:\n"
      "  -h, --help   this text\n"
      "\n"
      "exit status: 0, or 1 when a journal could not be read.\n",
      stdout);
}

// Prints one row for each journal that can be read, in the order ReadHistory returns them. One
// that cannot be read goes to stderr and makes the status 1, but does not stop the list. A damaged
// line inside a readable journal is only marked in its row and leaves the status alone.
int RunHistoryCommand(int argc, char** argv) {
  std::vector<std::string> operands;
  const CommandLine line{.command = "history", .printUsage = PrintHistoryUsage};
  if (const int read = ReadOptions(line, argc, argv, operands); read != kOptionsRead) return read;
  if (!operands.empty()) {
    UsageError("history", "takes no arguments");
    return kExitUsage;
  }
  const std::string directory = JournalDirectoryOrSay("history");
  // Unlike undo, history has nothing to fall back on without the directory.
  if (directory.empty()) return kExitFailure;
  int exitCode = kExitOk;
  const History history = ReadHistory(directory);
  for (const HistoryEntry& entry : history.entries) {
    if (!entry.readable) {
      std::fprintf(stderr, "dorvane-cli history: %s\n",
                   EscapeText(JournalReadMessage(entry.error)).c_str());
      exitCode = kExitFailure;
      continue;
    }
    const JournalContents& contents = entry.summary;
    std::string row = EscapeText(entry.name);
    row += '\t';
    row += LocalTimeText(contents.start, false);
    row += '\t';
    row += EscapeText(contents.command);
    row += '\t';
    row += std::to_string(contents.count);
    // The TABs are part of these two texts, so together they make the whole fifth column: a
    // finished journal with a bad line gives "finished, damaged".
    row += contents.finished ? "\tfinished" : "\tunfinished";
    row += contents.damaged.empty() ? "\t" : ", damaged\t";
    if (entry.role != JournalRole::kRun) {
      row += entry.role == JournalRole::kUndo ? "undoes " : "redoes ";
      // "?" stands for an undo or redo whose run is not known, which keeps the column filled.
      row += entry.runFile.empty() ? "?" : NameOrPath(history, entry.runFile);
    } else if (entry.lastAction < 0) {
      row += '-';
    } else {
      row += StateWords(entry.state);
      row += " by ";
      row += history.entries[static_cast<std::size_t>(entry.lastAction)].name;
    }
    // These come last because their number varies: the first six columns keep their places, and
    // each path adds one more.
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
