#include "engine/history.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <system_error>

namespace dorvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".journal";
// Longer chains of undos of undos than this are taken as broken.
constexpr int kMaxLinks = 64;

std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }

// Whether `path` lies directly in `directory`.
bool InDirectory(const std::string& path, const std::string& directory) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent == fs::path(directory)) return true;
  std::error_code error;
  return fs::equivalent(parent.empty() ? fs::path(".") : parent, directory, error);
}

// The journal an undo or a redo acted on, as a path: its link read from the
// directory of `file`; for an undo written before links existed, the one
// journal it was given. Empty for a run.
std::string LinkedFile(const std::string& file, const JournalContents& contents) {
  if (contents.link.kind != JournalLink::Kind::kNone) {
    const std::string& named = contents.link.journal;
    if (named.find('/') != std::string::npos) return named;
    return (fs::path(file).parent_path() / named).string();
  }
  if (contents.command == "undo" && contents.given.size() == 1 &&
      contents.given[0].ends_with(kSuffix)) {
    return contents.given[0];
  }
  return {};
}

bool IsUndoOrRedo(const JournalContents& contents) {
  return contents.link.kind != JournalLink::Kind::kNone || contents.command == "undo" ||
         contents.command == "redo";
}

// The role of a journal and the run it belongs to.
struct Origin {
  JournalRole role = JournalRole::kRun;
  std::string runFile;  // empty when an undo or redo names none
};

// Whether an undo or a redo journal redoes what it names.
bool Redoes(const JournalContents& contents) {
  return contents.link.kind == JournalLink::Kind::kRedoes ||
         (contents.link.kind == JournalLink::Kind::kNone && contents.command == "redo");
}

// Follows the links of `file` to its run. An undo of a run takes it back and
// a redo puts it back; an undo of an undo puts the run back again, an undo
// of a redo takes it back: each undo on the way turns the role over.
// `summaryOf` answers the header of a journal by its path, or null when it
// cannot be read.
Origin FollowLinks(const std::string& file, const JournalContents& contents,
                   const std::function<const JournalContents*(const std::string&)>& summaryOf) {
  if (!IsUndoOrRedo(contents)) return {JournalRole::kRun, file};
  bool undoes = !Redoes(contents);
  std::string target = LinkedFile(file, contents);
  for (int step = 0; !target.empty(); ++step) {
    const JournalContents* next = summaryOf(target);
    if (next == nullptr || !IsUndoOrRedo(*next)) break;
    if (step == kMaxLinks) {
      target.clear();
      break;
    }
    if (!Redoes(*next)) undoes = !undoes;
    target = LinkedFile(target, *next);
  }
  return {undoes ? JournalRole::kUndo : JournalRole::kRedo, target};
}

RunState StateAfter(JournalRole role, bool finished) {
  if (role == JournalRole::kUndo) return finished ? RunState::kUndone : RunState::kPartlyUndone;
  return finished ? RunState::kRedone : RunState::kPartlyRedone;
}

// The journal name an action writes for the run's journal: its file name when
// it lies in the directory the action's journal goes to, else its absolute
// path.
std::string LinkName(const std::string& directory, const std::string& runFile) {
  if (InDirectory(runFile, directory)) return FileName(runFile);
  std::error_code error;
  const fs::path absolute = fs::absolute(runFile, error);
  return error ? runFile : absolute.lexically_normal().string();
}

}  // namespace

int FindInHistory(const History& history, const std::string& file) {
  if (!InDirectory(file, history.directory)) return -1;
  // The entries are in the order of their paths, all in the one directory.
  const std::string key = history.directory + "/" + FileName(file);
  const auto found = std::lower_bound(
      history.entries.begin(), history.entries.end(), key,
      [](const HistoryEntry& entry, const std::string& path) { return entry.file < path; });
  return found != history.entries.end() && found->file == key
             ? static_cast<int>(found - history.entries.begin())
             : -1;
}

namespace {

// The headers of journals by their paths: those in the history's directory
// from the history, any other read once.
class Summaries {
 public:
  explicit Summaries(const History& history) : history_(history) {}
  const JournalContents* operator()(const std::string& file) {
    if (const int index = FindInHistory(history_, file); index >= 0) {
      const HistoryEntry& entry = history_.entries[static_cast<std::size_t>(index)];
      return entry.readable ? &entry.summary : nullptr;
    }
    const auto [slot, added] = elsewhere_.try_emplace(file);
    if (added) {
      JournalContents contents;
      JournalReadError error;
      if (ReadJournalSummary(file, contents, error)) slot->second = std::move(contents);
    }
    return slot->second ? &*slot->second : nullptr;
  }

 private:
  const History& history_;
  std::map<std::string, std::optional<JournalContents>> elsewhere_;
};

}  // namespace

History ReadHistory(const std::string& directory) {
  History history;
  history.directory = directory;
  for (const std::string& file : ListJournals(directory)) {
    HistoryEntry entry;
    entry.file = file;
    entry.name = FileName(file);
    entry.name.erase(entry.name.size() - kSuffix.size());
    entry.readable = ReadJournalSummary(file, entry.summary, entry.error);
    history.entries.push_back(std::move(entry));
  }
  Summaries summaries(history);
  for (std::size_t i = 0; i < history.entries.size(); ++i) {
    HistoryEntry& entry = history.entries[i];
    if (!entry.readable || !IsUndoOrRedo(entry.summary)) continue;
    const Origin origin = FollowLinks(entry.file, entry.summary, std::ref(summaries));
    entry.role = origin.role;
    entry.runFile = origin.runFile;
    entry.run = origin.runFile.empty() ? -1 : FindInHistory(history, origin.runFile);
    if (entry.run < 0) continue;
    HistoryEntry& run = history.entries[static_cast<std::size_t>(entry.run)];
    if (!run.readable || IsUndoOrRedo(run.summary)) {
      entry.run = -1;
      continue;
    }
    // Entries are in time order: the last one met is the newest.
    run.lastAction = static_cast<int>(i);
    run.state = StateAfter(entry.role, entry.summary.finished);
  }
  return history;
}

namespace {

// The run among those `wanted` accepts whose newest journal is the newest.
int NewestRun(const History& history, const std::function<bool(RunState)>& wanted) {
  int best = -1, bestKey = -1;
  for (std::size_t i = 0; i < history.entries.size(); ++i) {
    const HistoryEntry& entry = history.entries[i];
    if (!entry.readable || entry.role != JournalRole::kRun || !wanted(entry.state)) continue;
    const int key = entry.lastAction >= 0 ? entry.lastAction : static_cast<int>(i);
    if (key > bestKey) {
      best = static_cast<int>(i);
      bestKey = key;
    }
  }
  return best;
}

}  // namespace

int PlainUndoRun(const History& history) {
  return NewestRun(history, [](RunState state) { return state != RunState::kUndone; });
}

int PlainRedoRun(const History& history) {
  return NewestRun(history, [](RunState state) {
    return state == RunState::kUndone || state == RunState::kPartlyUndone ||
           state == RunState::kPartlyRedone;
  });
}

std::string PlanRefusalMessage(const PlanRefusal& refusal) {
  const std::string action = refusal.action == RunAction::kUndo ? "undo" : "redo";
  switch (refusal.kind) {
    case PlanRefusal::Kind::kNone:
      break;
    case PlanRefusal::Kind::kNewerUnreadable:
      return "'" + refusal.name + "' cannot be read (" + JournalReadMessage(refusal.read) +
             "): it may be the newest run. Name the journal to " + action +
             " ('history' lists them), or move '" + refusal.read.file + "' out of '" +
             refusal.directory + "' to go on";
    case PlanRefusal::Kind::kNoJournals:
      return "no run to " + action + ": no journal in '" + refusal.directory + "'";
    case PlanRefusal::Kind::kAllUndone:
      return "no run to " + action + ": every run in '" + refusal.directory + "' is undone";
    case PlanRefusal::Kind::kNoneUndone:
      return "no run to " + action + ": no run in '" + refusal.directory + "' is undone";
    case PlanRefusal::Kind::kUnreadable:
      return JournalReadMessage(refusal.read);
    case PlanRefusal::Kind::kNoRunNamed:
      return "'" + refusal.name + "' is " +
             (refusal.role == JournalRole::kUndo ? "an undo" : "a redo") +
             " that does not name the run it acted on";
  }
  return {};
}

bool PlanAction(const History& history, RunAction wanted, const std::string& file, ActionPlan& plan,
                PlanRefusal& refusal) {
  refusal = PlanRefusal{};
  refusal.action = wanted;
  refusal.directory = history.directory;
  const auto refuse = [&refusal](PlanRefusal::Kind kind) {
    refusal.kind = kind;
    return false;
  };
  ActionPlan out;
  out.action = wanted;
  if (file.empty()) {
    const int index = wanted == RunAction::kUndo ? PlainUndoRun(history) : PlainRedoRun(history);
    // A journal that cannot be read, newer than what the plain action
    // would take, may be the newest run: never passed over.
    const int taken = index < 0 ? -1
                      : history.entries[static_cast<std::size_t>(index)].lastAction >= 0
                          ? history.entries[static_cast<std::size_t>(index)].lastAction
                          : index;
    for (int i = static_cast<int>(history.entries.size()) - 1; i > taken; --i) {
      const HistoryEntry& entry = history.entries[static_cast<std::size_t>(i)];
      if (entry.readable) continue;
      refusal.name = entry.name;
      refusal.read = entry.error;
      return refuse(PlanRefusal::Kind::kNewerUnreadable);
    }
    if (index < 0) {
      if (history.entries.empty()) return refuse(PlanRefusal::Kind::kNoJournals);
      return refuse(wanted == RunAction::kUndo ? PlanRefusal::Kind::kAllUndone
                                               : PlanRefusal::Kind::kNoneUndone);
    }
    out.runFile = history.entries[static_cast<std::size_t>(index)].file;
  } else {
    JournalContents named;
    if (const int index = FindInHistory(history, file); index >= 0) {
      const HistoryEntry& entry = history.entries[static_cast<std::size_t>(index)];
      if (!entry.readable) {
        refusal.read = entry.error;
        return refuse(PlanRefusal::Kind::kUnreadable);
      }
      named = entry.summary;
    } else if (!ReadJournalSummary(file, named, refusal.read)) {
      return refuse(PlanRefusal::Kind::kUnreadable);
    }
    Summaries summaries(history);
    const Origin origin = FollowLinks(file, named, std::ref(summaries));
    if (origin.runFile.empty()) {
      refusal.name = file;
      refusal.role = origin.role;
      return refuse(PlanRefusal::Kind::kNoRunNamed);
    }
    out.runFile = origin.runFile;
    if (origin.role != JournalRole::kRun) {
      out.via = file;
      out.viaRole = origin.role;
      if (wanted == RunAction::kUndo && origin.role == JournalRole::kUndo) {
        out.action = RunAction::kRedo;
      }
    }
  }
  if (!ReadJournal(out.runFile, out.run, refusal.read))
    return refuse(PlanRefusal::Kind::kUnreadable);
  if (const int index = FindInHistory(history, out.runFile); index >= 0) {
    const HistoryEntry& entry = history.entries[static_cast<std::size_t>(index)];
    out.state = entry.state;
    if (entry.lastAction >= 0) {
      out.lastAction = history.entries[static_cast<std::size_t>(entry.lastAction)].file;
    }
    // What the run's undos and redos left, the newest last.
    for (const HistoryEntry& action : history.entries) {
      if (action.run != index) continue;
      JournalContents contents;
      JournalReadError ignored;
      if (!ReadJournal(action.file, contents, ignored)) continue;
      for (const JournalEntry& changed : contents.entries) {
        if (changed.changed) out.later[{changed.device, changed.inode}] = changed.changeTime;
      }
    }
  }
  plan = std::move(out);
  return true;
}

std::unique_ptr<Journal> StartActionJournal(const History& history, const ActionPlan& plan,
                                            int& error) {
  const bool undo = plan.action == RunAction::kUndo;
  const JournalLink link{undo ? JournalLink::Kind::kUndoes : JournalLink::Kind::kRedoes,
                         LinkName(history.directory, plan.runFile)};
  std::unique_ptr<Journal> journal =
      Journal::Start(history.directory, undo ? "undo" : "redo", {plan.runFile}, error, link);
  if (journal != nullptr) {
    error = journal->Open();
    if (error != 0) journal.reset();
  }
  return journal;
}

UndoCounters CarryOut(const ActionPlan& plan, UndoOptions options, Journal* journal,
                      UndoObserver* observer) {
  options.later = &plan.later;
  return plan.action == RunAction::kUndo ? UndoJournal(plan.run, options, journal, observer)
                                         : RedoJournal(plan.run, options, journal, observer);
}

}  // namespace dorvane
