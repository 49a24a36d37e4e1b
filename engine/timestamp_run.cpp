#include "engine/timestamp_run.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>

#include "engine/date_cache.h"
#include "engine/journal.h"
#include "engine/read_ahead.h"

namespace dorvane {

namespace {

// Files whose decisions are carried out together: their journal entries go
// out in one write and one sync. Each holds one descriptor of its file
// meanwhile (two when it is opened by its name).
constexpr std::size_t kMaxGroup = 256;
// Threads that change the times of a group at the same time (besides the
// run's own).
constexpr std::size_t kChangeThreads = 15;

// The reason a change that did not happen gives.
FailureReason ReasonOf(const TimeChange& change) {
  if (change.replaced || change.modified) return {FailureKind::kReplaced, 0};
  switch (change.error) {
    case EACCES:
      return {FailureKind::kReadOnly, 0};
    case EROFS:
      return {FailureKind::kReadOnly, EROFS};
    case EPERM:
      return {FailureKind::kNotOwner, 0};
    case EISDIR:
    case EINVAL:
    case ELOOP:
      return {FailureKind::kNotRegular, 0};
    default:
      return {FailureKind::kWriteFailed, change.error};
  }
}

struct GroupFile {
  std::string path;
  FileDecision decision;
  StampOutcome outcome = StampOutcome::kNotRead;
  std::string row;
  FailureReason reason;
  TimeChangeRequest request;
  bool toChange = false;       // the run is to set its time
  bool changed = false;        // the run set its time
  bool journalFailed = false;  // left alone: the journal could not be written
};

// The dated row's result: the date, and the source that gave it when the run
// looks in other places than the shooting date.
void AppendDate(GroupFile& file) {
  file.row += '\t';
  file.row += file.decision.date;
  if (!file.decision.source.empty()) {
    file.row += '\t';
    file.row += file.decision.source;
  }
}

// What a decision comes to before anything is written: true when the file's
// time is to be changed; else the outcome, row and reason are final.
bool Settle(const std::string& path, GroupFile& file) {
  const FileDecision& decision = file.decision;
  file.row = path;
  file.outcome = decision.outcome;
  file.reason = decision.reason;
  switch (decision.outcome) {
    case StampOutcome::kNotRead:
      return false;
    case StampOutcome::kUnknown:
      file.row += kUnknownResult;
      return false;
    case StampOutcome::kFailed:
      file.row += kFailedResult;
      return false;
    case StampOutcome::kOtherCamera:
      file.row += kOtherCameraResult;
      return false;
    case StampOutcome::kSet:
      break;
  }
  if (decision.when == kNoTime) {
    file.outcome = StampOutcome::kFailed;
    file.reason = {FailureKind::kOutOfRange, 0};
    file.row += kFailedResult;
    return false;
  }
  if (decision.alreadySet) {
    // Nothing to write: a re-run over a stamped library leaves every inode
    // (and its change time) as it was, and file watchers see no write.
    AppendDate(file);
    return false;
  }
  return true;
}

// The row and outcome of a file once its change was tried.
void Conclude(GroupFile& file, const TimeChange& change) {
  if (change.error != 0 || change.replaced || change.modified) {
    file.outcome = StampOutcome::kFailed;
    file.reason = ReasonOf(change);
    file.row += kFailedResult;
    return;
  }
  file.outcome = StampOutcome::kSet;
  AppendDate(file);
}

// Carries out the decisions of a group as ApplyDecision does one by one, with
// the same rows and outcomes, but with the changes made together (see
// ChangeLastWriteTimes): one journal write for the group.
void ApplyGroup(std::vector<GroupFile>& group, bool dryRun, Journal* journal,
                std::vector<TimeChangeRequest>& requests, ChangeThreads* threads = nullptr) {
  requests.clear();
  for (GroupFile& file : group) {
    const std::string& path = file.path;
    if (!Settle(path, file)) continue;
    if (dryRun) {
      TimeChange change;
      change.error = CheckStampable(path);
      Conclude(file, change);
      continue;
    }
    file.toChange = true;
    requests.push_back(TimeChangeRequest{&path,
                                         timespec{file.decision.when, file.decision.nanoseconds},
                                         nullptr,
                                         &file.decision.status,
                                         &file.decision.descriptor,
                                         {}});
  }
  if (requests.empty()) return;
  ChangeLastWriteTimes(requests, journal, threads);
  std::size_t r = 0;
  for (GroupFile& file : group) {
    if (!file.toChange) continue;
    const TimeChange& change = requests[r++].result;
    if (change.journalFailed) {
      // Not this file's failure: the run stops here (see RunTimestamps).
      file.journalFailed = true;
      file.outcome = StampOutcome::kNotRead;
      file.row = file.path;
      continue;
    }
    Conclude(file, change);
    file.changed = file.outcome == StampOutcome::kSet && !change.unchanged;
  }
}

// Descriptors this process may still open: its limit less those open now.
std::size_t FreeDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > (1u << 20)) {
    return 1u << 20;
  }
  std::size_t open = 16;  // a guess where /proc cannot tell
  if (DIR* dir = opendir("/proc/self/fd"); dir != nullptr) {
    open = 0;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++open;
    }
    closedir(dir);
    open = open > 0 ? open - 1 : 0;  // the listing's own descriptor
  }
  const auto limitCount = static_cast<std::size_t>(limit.rlim_cur);
  return limitCount > open ? limitCount - open : 0;
}

// How the run shares out the descriptors it may hold at once.
struct DescriptorShares {
  std::size_t group = kMaxGroup;  // files stamped together (a descriptor each)
  std::size_t reading = 0;        // for the reading threads
};

DescriptorShares ShareDescriptors() {
  const std::size_t free = FreeDescriptors();
  // Some are left for the journal, the log, the cache and the window.
  const std::size_t budget = free - std::min<std::size_t>(16, free / 2);
  DescriptorShares shares;
  // A group's descriptor per file, from a quarter at most.
  shares.group = std::clamp<std::size_t>(budget / 4, 1, kMaxGroup);
  shares.reading = budget > shares.group ? budget - shares.group : 0;
  return shares;
}

}  // namespace

void KeepDescriptor(FileDecision& decision, ImageStream& stream) {
  if (decision.outcome != StampOutcome::kSet || decision.when == kNoTime || decision.alreadySet ||
      !stream.IsFile() || stream.Status().st_dev != decision.status.st_dev ||
      stream.Status().st_ino != decision.status.st_ino) {
    return;
  }
  decision.descriptor = FileDescriptor(stream.Release());
}

FileDecision DecideRunFile(const PathStore& paths, std::size_t index, const std::string& path,
                           const DateCache* cache, RunReading& reading, ReadMode mode,
                           const DateChoice* choice, DirectoryListings* listings,
                           bool keepDescriptor) {
  FileDecision decision;
  // A file the cache answers for is not opened: only its status is asked
  // for.
  if (cache != nullptr && DecideFromCache(path, *cache, decision, &reading.lookups)) {
    return decision;
  }
  // The file is read: the folder the lookups held is let go first.
  reading.lookups.Release();
  ImageStream& stream = reading.stream;
  TagList& tags = reading.tags;
  stream.Close();  // nothing of the file before, also after an error
  const timespec seenAt = SeenAtNow();
  stream.NextOpenIsListed(paths.SeenAsRegularFile(index));
  decision = DecideFile(path, stream, tags, mode, choice, listings);
  decision.seenAt = seenAt;
  if (keepDescriptor) KeepDescriptor(decision, stream);
  stream.Close();
  return decision;
}

StampOutcome ApplyDecision(const std::string& path, const FileDecision& decision, bool dryRun,
                           std::string& row, Journal* journal, FailureReason* reason) {
  std::vector<GroupFile> group(1);
  group.front().path = path;
  group.front().decision = decision;
  std::vector<TimeChangeRequest> requests;
  ApplyGroup(group, dryRun, journal, requests);
  row = std::move(group.front().row);
  if (reason != nullptr) *reason = group.front().reason;
  return group.front().outcome;
}

StampOutcome StampOneFile(const std::string& path, TagList& tags, bool dryRun, std::string& row,
                          ReadMode mode, Journal* journal) {
  return ApplyDecision(path, DecideFile(path, tags, mode), dryRun, row, journal);
}

RunCounters RunTimestamps(const PathStore& paths, std::vector<std::string>* rows,
                          RunObserver* observer, const RunOptions& options) {
  RunCounters counters;
  if (rows != nullptr) {
    rows->clear();
    rows->reserve(paths.size());
    for (const std::string_view path : paths) rows->emplace_back(path);
  }

  const DescriptorShares shares = ShareDescriptors();
  // The cache answers for the run's choice; other sources' directories are
  // listed once for the whole run.
  DateCache* const cache = options.cache;
  if (cache != nullptr) cache->Answering(options.dates);
  const DateChoice* const choice = options.dates.IsPlain() ? nullptr : &options.dates;
  // Each folder is listed at a moment told by the clock of the racy rule.
  DirectoryListings listings(SeenAtNow);
  // Reading ahead pays only with more than one file; a single job reads each
  // file on this thread, just before it is reported.
  std::optional<ReadAhead> readAhead;
  const int jobs = options.jobs == kAutoRunJobs ? kDefaultRunJobs : options.jobs;
  if (jobs > 1 && paths.size() > 1) {
    readAhead.emplace(paths, static_cast<std::size_t>(std::min(jobs, kMaxRunJobs)),
                      options.readMode, cache, shares.reading, choice, &listings, !options.dryRun);
    if (!readAhead->Started()) readAhead.reset();
  }
  if (cache != nullptr) cache->Reserve(paths.size());
  // The files read ahead already are carried out as a group (see
  // ApplyGroup); a single job takes one file at a time.
  const bool grouped = readAhead.has_value();
  // One job decides a group of files here, one after another, before it
  // carries them out: their journal lines share one sync too. Where the run
  // may be stopped (the window's 中止), one job carries out each file before
  // it reads the next, so that a stop ends the run after the file in hand.
  const std::size_t maxGroup =
      grouped || (!options.dryRun && options.stop == nullptr) ? shares.group : 1;
  // The changes of a group are made on threads of their own, so that a slow
  // share has many in flight; the journal's lines are on the disk first.
  std::optional<ChangeThreads> changeThreads;
  if (grouped && !options.dryRun) {
    changeThreads.emplace(std::min<std::size_t>(static_cast<std::size_t>(jobs), kChangeThreads));
  }
  RunReading reading;  // the reading of a single job
  std::vector<GroupFile> group;
  group.reserve(maxGroup);
  std::vector<TimeChangeRequest> requests;
  requests.reserve(maxGroup);
  std::size_t i = 0;
  while (i < paths.size()) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) break;
    if (observer != nullptr)
      observer->BeforeFile(static_cast<int>(i), ProgressText(static_cast<int>(i), counters));
    group.clear();
    group.emplace_back();
    group.back().path.assign(paths[i]);
    FileDecision& current = group.back().decision;
    if (readAhead) {
      current = readAhead->Take(i);
    } else {
      current = DecideRunFile(paths, i, group.back().path, cache, reading, options.readMode, choice,
                              &listings, !options.dryRun);
    }
    // A file whose reading failed ends the run at its place in the list:
    // those before it are carried out and reported first.
    std::exception_ptr readError;
    if (grouped) {
      for (std::size_t j = i + 1;
           j < paths.size() && group.size() < maxGroup && readAhead->Ready(j); ++j) {
        try {
          FileDecision decision = readAhead->Take(j);
          group.emplace_back();
          group.back().path.assign(paths[j]);
          group.back().decision = std::move(decision);
        } catch (...) {
          readError = std::current_exception();
          break;
        }
      }
    } else {
      for (std::size_t j = i + 1; j < paths.size() && group.size() < maxGroup; ++j) {
        try {
          std::string path(paths[j]);
          FileDecision decision = DecideRunFile(paths, j, path, cache, reading, options.readMode,
                                                choice, &listings, true);
          group.emplace_back();
          group.back().path = std::move(path);
          group.back().decision = std::move(decision);
        } catch (...) {
          readError = std::current_exception();
          break;
        }
      }
    }
    ApplyGroup(group, options.dryRun, options.journal, requests,
               changeThreads ? &*changeThreads : nullptr);
    // A journal that cannot be written ends the run before the first file
    // it would have changed: the files before it are reported, no other.
    bool journalFailed = false;
    for (std::size_t k = 0; k < group.size(); ++k) {
      if (!group[k].journalFailed) continue;
      group.resize(k);
      journalFailed = true;
      break;
    }
    // What was read is remembered, unless the run has just changed the file
    // (its change time moved with the stamp; it is read again next time).
    if (cache != nullptr) {
      for (std::size_t k = 0; k < group.size(); ++k) {
        if (!group[k].changed) cache->Remember(group[k].path, group[k].decision);
      }
    }
    // Reported in list order, one file after another, as if each had been
    // carried out just before its report. When the observer ends the run
    // part-way through a group, the files after it were carried out all the
    // same: their rows still say what was done to them.
    const std::size_t first = i;
    const auto keepRowsFrom = [&](std::size_t from) {
      if (rows == nullptr) return;
      for (std::size_t k = from; k < group.size(); ++k) (*rows)[first + k].swap(group[k].row);
    };
    for (std::size_t k = 0; k < group.size(); ++k, ++i) {
      const int index = static_cast<int>(i);
      GroupFile& file = group[k];
      try {
        if (k > 0 && observer != nullptr) {
          observer->BeforeFile(index, ProgressText(index, counters));
        }
      } catch (...) {
        keepRowsFrom(k);
        throw;
      }
      switch (file.outcome) {
        case StampOutcome::kSet:
          ++counters.successes;
          break;
        case StampOutcome::kFailed:
          ++counters.failures;
          break;
        case StampOutcome::kUnknown:
          ++counters.unknowns;
          break;
        case StampOutcome::kOtherCamera:
          ++counters.otherCameras;
          break;
        case StampOutcome::kNotRead:
          break;
      }
      if (rows != nullptr) (*rows)[i].swap(file.row);
      try {
        if (observer != nullptr) {
          if (file.outcome == StampOutcome::kFailed || file.outcome == StampOutcome::kUnknown) {
            observer->FileFailed(index, file.reason);
          } else if (file.reason.kind != FailureKind::kNone) {
            observer->FileNoted(index, file.reason);
          }
          if (file.outcome == StampOutcome::kSet &&
              (file.decision.alreadySet || (file.toChange && !file.changed))) {
            observer->FileUnchanged(index);
          }
          observer->AfterFile(index, rows != nullptr ? (*rows)[i] : file.row, file.outcome);
        }
      } catch (...) {
        keepRowsFrom(k + 1);
        throw;
      }
    }
    if (journalFailed) break;
    if (readError) std::rethrow_exception(readError);
  }
  return counters;
}

RunCounters RunTimestamps(const std::vector<std::string>& paths, std::vector<std::string>* rows,
                          RunObserver* observer, const RunOptions& options) {
  return RunTimestamps(PathStore(paths), rows, observer, options);
}

}  // namespace dorvane
