#include "engine/timestamp_run.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>

#include "engine/call_batch.h"
#include "engine/date_cache.h"
#include "engine/journal.h"
#include "engine/read_ahead.h"
#include "metadata/reader.h"
#include "support/atomic_file.h"
#include "support/codepage.h"
#include "support/escape.h"
#include "support/lists.h"

namespace dorvane {

namespace {

// The tag that holds the shooting date and time (EXIF DateTimeOriginal).
constexpr std::string_view kShootingTimeKey = "36867";
// "YYYY/MM/DD HH:MM:SS", counted in UTF-16 units as every text length is.
constexpr std::size_t kShootingTimeLength = 19;

// How a file is opened to change its time: for writing, only to prove the
// right to change it; nothing is written and the file is never truncated or
// created. O_NONBLOCK keeps a FIFO that slipped into the list from blocking
// the run.
constexpr int kOpenForStamping = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

constexpr std::string_view kUnknownResult = "\t不明";
constexpr std::string_view kFailedResult = "\t失敗";
constexpr std::string_view kFailureSuffix = "  失敗=";
constexpr std::string_view kUnknownSuffix = "  不明=";

// A date of the proleptic Gregorian calendar. The fields are at most four
// digits each, so the conversions to the chrono types keep their values.
bool IsCalendarDate(int year, int month, int day) {
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok();
}

// Whether the process holds `capability` in its effective set. Asked once
// per capability and process: the answer does not change during a run.
bool HoldsCapability(int capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
  const auto index = static_cast<std::size_t>(capability / 32);
  return (data[index].effective & (1u << (capability % 32))) != 0;
}

bool MayOverrideOwnership() {
  static const bool may = HoldsCapability(CAP_FOWNER);
  return may;
}

// The local date-time of a packed value as seconds since the epoch, with the
// UTC offset that applied at that moment, so that a listing shows the
// shooting time even for a picture taken in the other half of the daylight
// saving year. A time that the zone passes twice (the autumn hour) is taken as
// the second, standard-time one; a time that it skips (the spring hour) is
// read as if standard time went on. mktime alone, asked to find out whether
// daylight saving applies, settles the autumn hour by what it was asked
// before, so that the same picture could get either moment. -1 when the
// platform cannot represent it.
time_t PackedToEpoch(std::uint32_t packed) {
  const ShootingTime t = UnpackDosDateTime(packed);
  // The moment of `t` read with (1) or without (0) daylight saving time, and
  // whether that moment really shows `t` on the local clock.
  const auto readAs = [&t](int daylight, bool& shown) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = daylight;
    const time_t when = std::mktime(&tm);
    std::tm local{};
    shown = when != static_cast<time_t>(-1) && localtime_r(&when, &local) != nullptr &&
            local.tm_isdst == daylight && local.tm_year == t.year - 1900 &&
            local.tm_mon == t.month - 1 && local.tm_mday == t.day && local.tm_hour == t.hour &&
            local.tm_min == t.minute;
    return when;
  };
  bool shown = false;
  const time_t standard = readAs(0, shown);
  if (shown) return standard;
  const time_t daylight = readAs(1, shown);
  return shown ? daylight : standard;
}

void AppendCountSuffixes(std::string& text, const RunCounters& counters) {
  if (counters.failures > 0) {
    text += kFailureSuffix;
    text += std::to_string(counters.failures);
  }
  if (counters.unknowns > 0) {
    text += kUnknownSuffix;
    text += std::to_string(counters.unknowns);
  }
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Fills the refusal of `change` when `st` is not the file `expected`
// describes; true when it is. A file that already has `newTime` is taken
// as it is: a run killed between writing its entry and setting the time
// leaves such a file, and putting back its time changes nothing.
bool MatchesExpectation(const struct stat& st, const FileExpectation* expected,
                        const timespec& newTime, TimeChange& change) {
  change.found = st.st_mtim;
  if (expected == nullptr) return true;
  if (static_cast<std::uint64_t>(st.st_dev) != expected->device ||
      static_cast<std::uint64_t>(st.st_ino) != expected->inode) {
    change.replaced = true;
    return false;
  }
  if (!SameTime(st.st_mtim, expected->lastWrite) && !SameTime(st.st_mtim, newTime)) {
    change.modified = true;
    return false;
  }
  return true;
}

// Sets only the modification time of `path` to `when`, through
// ChangeLastWriteTime.
int SetModificationTime(const std::string& path, time_t when, const struct stat* known,
                        Journal* journal) {
  if (when == kNoTime) return EINVAL;
  return ChangeLastWriteTime(path, timespec{when, 0}, journal, nullptr, known).error;
}

}  // namespace

bool ParseShootingTime(std::string_view text, ShootingTime& out) {
  if (text.size() != kShootingTimeLength) return false;
  // "YYYY/MM/DD hh:mm:ss": each field, then the separator that follows it.
  ShootingTime t;
  std::size_t at = 0;
  const auto field = [&](std::size_t digits, int& value, char separator) {
    if (!ReadDecimalDigits(text, at, digits, value)) return false;
    if (at == text.size()) return separator == '\0';
    return text[at++] == separator;
  };
  if (!field(4, t.year, '/') || !field(2, t.month, '/') || !field(2, t.day, ' ') ||
      !field(2, t.hour, ':') || !field(2, t.minute, ':') || !field(2, t.second, '\0')) {
    return false;
  }
  // A calendar date of the years 1 to 9999 and a time of day up to 23:59:59;
  // a camera whose clock was never set writes 0000/00/00 00:00:00.
  if (t.year < 1 || !IsCalendarDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return false;
  }
  out = t;
  return true;
}

std::uint32_t PackDosDateTime(const ShootingTime& time) {
  // The packed form keeps the year as seven bits counted from 1980.
  if (time.year < 1980 || time.year > 2107) return 0;
  const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
  const std::uint32_t date =
      (field(time.year - 1980) << 9) | (field(time.month) << 5) | field(time.day);
  // Seconds are stored halved: the two-second resolution of the packed date
  // drops an odd second to the even one below.
  const std::uint32_t clock =
      (field(time.hour) << 11) | (field(time.minute) << 5) | field(time.second / 2);
  return (date << 16) | clock;
}

ShootingTime UnpackDosDateTime(std::uint32_t packed) {
  const auto bits = [packed](int shift, std::uint32_t mask) {
    return static_cast<int>((packed >> shift) & mask);
  };
  ShootingTime t;
  t.year = 1980 + bits(25, 0x7F);
  t.month = bits(21, 0x0F);
  t.day = bits(16, 0x1F);
  t.hour = bits(11, 0x1F);
  t.minute = bits(5, 0x3F);
  t.second = bits(0, 0x1F) * 2;
  return t;
}

int CheckStampable(const struct stat& st) { return CheckStampable(st, geteuid()); }

int CheckStampable(const struct stat& st, uid_t effectiveUser) {
  if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if ((st.st_mode & 0222) == 0) return EACCES;
  // utimensat(2): setting the times to anything but the current time needs
  // ownership or CAP_FOWNER; write permission alone is not enough.
  if (st.st_uid != effectiveUser && !MayOverrideOwnership()) return EPERM;
  return 0;
}

int CheckStampable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno;
  if (const int error = CheckStampable(st); error != 0) return error;
  // The run opens the file for writing; the dry run asks the same question
  // of the effective ids without the open, which file watchers would see.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

TimeChange ChangeLastWriteTime(const std::string& path, const timespec& newTime, Journal* journal,
                               const FileExpectation* expected, const struct stat* known) {
  TimeChange change;
  // A file that cannot be stamped (read-only, another owner's, not a
  // regular file) is refused before it is opened, by the same test the dry
  // run uses.
  if (known != nullptr) {
    change.error = CheckStampable(*known);
    if (change.error != 0) return change;
  }
  const int fd = open(path.c_str(), kOpenForStamping);
  if (fd < 0) {
    change.error = errno;
    return change;
  }
  bool proceed = true;
  if (journal != nullptr && expected == nullptr && known != nullptr) {
    // The run's journal takes the identity and time from the read, which
    // fstat'ed the file a moment ago: one system call per file less. A name
    // replaced in between is recorded with the inode that was read, and an
    // undo skips it with a row saying so.
    if (!SameTime(known->st_mtim, newTime)) change.error = journal->Record(path, *known, newTime);
  } else if (journal != nullptr || expected != nullptr || known == nullptr) {
    // The identity and time of the file actually opened, so that the journal
    // describes the file that is changed even if its name moved since it was
    // read.
    struct stat st;
    if (fstat(fd, &st) != 0) {
      change.error = errno;
    } else if (!MatchesExpectation(st, expected, newTime, change)) {
      proceed = false;
    } else if (const int error = CheckStampable(st); error != 0) {
      change.error = error;
    } else if (journal != nullptr && !SameTime(st.st_mtim, newTime)) {
      change.error = journal->Record(path, st, newTime);
    }
  }
  if (proceed && change.error == 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, newTime};  // access, modification
    if (futimens(fd, times) != 0) change.error = errno;
  }
  if (close(fd) != 0 && change.error == 0 && proceed) change.error = errno;
  return change;
}

TimeChange CheckLastWriteTimeChange(const std::string& path, const timespec& newTime,
                                    const FileExpectation* expected) {
  TimeChange change;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    change.error = errno;
    return change;
  }
  if (!MatchesExpectation(st, expected, newTime, change)) return change;
  change.error = CheckStampable(path);
  return change;
}

int SetFileLastWriteTime(const std::string& path, std::uint32_t packed, Journal* journal) {
  if (packed == 0) return EINVAL;
  return SetModificationTime(path, PackedToEpoch(packed), nullptr, journal);
}

std::string ProgressText(int index, const RunCounters& counters) {
  std::string text = "処理中... ";
  text += std::to_string(index);
  AppendCountSuffixes(text, counters);
  return text;
}

std::string SummaryText(const RunCounters& counters) {
  std::string text = std::to_string(counters.successes);
  text += "ファイルのタイムスタンプを設定しました";
  AppendCountSuffixes(text, counters);
  return text;
}

FileDecision DecideFile(const std::string& path, TagList& tags, ReadMode mode) {
  ImageStream stream;
  return DecideFile(path, stream, tags, mode);
}

namespace {

// The time to set for a decision whose date is `time`, and whether the file
// has it already.
void SetTimeToStamp(const ShootingTime& time, FileDecision& decision) {
  const std::uint32_t packed = PackDosDateTime(time);
  if (packed != 0) decision.when = PackedToEpoch(packed);
  decision.alreadySet = decision.when != kNoTime &&
                        decision.status.st_mtim.tv_sec == decision.when &&
                        decision.status.st_mtim.tv_nsec == 0;
}

}  // namespace

FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags,
                        ReadMode mode) {
  FileDecision decision;
  // Whether the answer comes from this file's bytes alone: the stream was
  // open on it or opened it during the read, and the system refused nothing.
  opened.ResetRefusal();
  const bool handedOver = opened.IsFile();
  const std::uint64_t opens = opened.OpenCount();
  if (!ReadShootingDateTags(path, opened, tags, &decision.status, mode)) {
    // A file the reader rejects (no metadata it knows, a damaged structure)
    // is answered by its bytes as much as a dated one.
    if ((handedOver || opened.OpenCount() != opens) && !opened.Refused()) {
      decision.status = opened.Status();
      decision.conclusive = true;
    }
    return decision;
  }
  decision.conclusive = !opened.Refused();
  std::string value = tags.Values(kShootingTimeKey);
  if (Utf16Length(value) != kShootingTimeLength) return decision;

  ShootingTime time;
  if (!ParseShootingTime(value, time)) {
    decision.outcome = StampOutcome::kUnknown;
    return decision;
  }
  decision.outcome = StampOutcome::kSet;
  decision.date = std::move(value);
  SetTimeToStamp(time, decision);
  return decision;
}

bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision) {
  if (!cache.Find(path, decision)) return false;
  // The time is found anew from the date (the cache keeps the date as the
  // file holds it), unless the cache knows the file has it already.
  ShootingTime time;
  if (decision.outcome == StampOutcome::kSet && !decision.alreadySet &&
      ParseShootingTime(decision.date, time)) {
    SetTimeToStamp(time, decision);
  }
  return true;
}

StampOutcome ApplyDecision(const std::string& path, const FileDecision& decision, bool dryRun,
                           std::string& row, Journal* journal) {
  row = path;
  if (decision.outcome == StampOutcome::kUnknown) {
    row += kUnknownResult;
    return StampOutcome::kUnknown;
  }
  if (decision.outcome != StampOutcome::kSet) return decision.outcome;

  int error = 0;
  if (decision.alreadySet) {
    // Nothing to write: a re-run over a stamped library leaves every inode
    // (and its change time) as it was, and file watchers see no write.
  } else if (decision.when == kNoTime) {
    error = EINVAL;
  } else if (dryRun) {
    error = CheckStampable(path);
  } else {
    error = SetModificationTime(path, decision.when, &decision.status, journal);
  }
  if (error != 0) {
    row += kFailedResult;
    return StampOutcome::kFailed;
  }
  row += '\t';
  row += decision.date;
  return StampOutcome::kSet;
}

StampOutcome StampOneFile(const std::string& path, TagList& tags, bool dryRun, std::string& row,
                          ReadMode mode, Journal* journal) {
  return ApplyDecision(path, DecideFile(path, tags, mode), dryRun, row, journal);
}

namespace {

// Files whose decisions are carried out together: their journal entries go
// out in one write. Each holds its file open for writing meanwhile.
constexpr std::size_t kMaxGroup = 32;

struct GroupFile {
  FileDecision decision;
  StampOutcome outcome = StampOutcome::kNotRead;
  std::string row;
  int fd = -1;  // open for writing, its entry still to be written
  bool timeSet = false;
};

// Remembers in `cache` what reading `file` found: for a file whose time the
// run set, as a file stamped now (see DateCache::RememberStamped); else with
// the status the read found (a file changed since then only misses the
// cache). An answer taken from the cache for an unchanged file is there
// already.
void RememberAnswer(DateCache& cache, const std::string& path, const GroupFile& file, bool dryRun) {
  const FileDecision& decision = file.decision;
  if (!dryRun && file.outcome == StampOutcome::kSet && !decision.alreadySet) {
    cache.RememberStamped(path, decision);
  } else if (!decision.cached) {
    cache.Remember(path, decision);
  }
}

// A file of the group still to be opened for writing.
constexpr int kToOpen = -2;

// Carries out the decisions of a group as ApplyDecision does one by one, with
// the same rows and outcomes, but with one journal write for the whole group
// (when there is a journal): every file to change is opened for writing
// first, then all their entries are written, and only then are their times
// set. A file that cannot be opened is left out of the journal; when the
// write fails, every file of the group is left alone and fails. The opens
// and the closes go to the system a group at a time (see CallBatch).
void ApplyGroup(const std::vector<std::string>& paths, std::size_t first,
                std::vector<GroupFile>& group, Journal* journal, CallBatch& calls) {
  std::string entries;
  std::int64_t count = 0;
  const auto fail = [](GroupFile& file) {
    file.row += kFailedResult;
    file.outcome = StampOutcome::kFailed;
  };
  // Asked once for the group rather than once per file: each question is a
  // system call.
  const uid_t user = geteuid();
  for (std::size_t k = 0; k < group.size(); ++k) {
    GroupFile& file = group[k];
    const FileDecision& decision = file.decision;
    const std::string& path = paths[first + k];
    const bool toChange = decision.outcome == StampOutcome::kSet && !decision.alreadySet &&
                          decision.when != kNoTime && CheckStampable(decision.status, user) == 0;
    if (!toChange) {
      file.outcome = ApplyDecision(path, decision, /*dryRun=*/false, file.row, nullptr);
      continue;
    }
    file.row = path;
    file.fd = kToOpen;
    calls.Open(path.c_str(), kOpenForStamping, k);
  }
  calls.Complete();
  for (std::size_t k = 0; k < group.size(); ++k) {
    GroupFile& file = group[k];
    if (file.fd != kToOpen) continue;
    file.fd = calls.Result(k);
    if (file.fd < 0) {
      file.fd = -1;
      fail(file);
      continue;
    }
    if (journal != nullptr) {
      journal->AppendEntry(entries, paths[first + k], file.decision.status,
                           timespec{file.decision.when, 0});
    }
    ++count;
  }
  const bool recorded =
      count == 0 || journal == nullptr || journal->WriteEntries(entries, count) == 0;
  for (std::size_t k = 0; k < group.size(); ++k) {
    GroupFile& file = group[k];
    if (file.fd < 0) continue;
    const timespec times[2] = {{0, UTIME_OMIT}, {file.decision.when, 0}};
    file.timeSet = recorded && futimens(file.fd, times) == 0;
    calls.Close(file.fd, k);
  }
  calls.Complete();
  for (std::size_t k = 0; k < group.size(); ++k) {
    GroupFile& file = group[k];
    if (file.fd < 0) continue;
    file.fd = -1;
    if (!file.timeSet || calls.Result(k) != 0) {
      fail(file);
      continue;
    }
    file.row += '\t';
    file.row += file.decision.date;
    file.outcome = StampOutcome::kSet;
  }
}

}  // namespace

int DefaultRunJobs(bool batchOpen) { return batchOpen && CallBatch::Supported() ? 8 : 32; }

RunCounters RunTimestamps(const std::vector<std::string>& paths, std::vector<std::string>* rows,
                          RunObserver* observer, const RunOptions& options) {
  RunCounters counters;
  if (rows != nullptr) rows->assign(paths.begin(), paths.end());

  // Reading ahead pays only with more than one file; a single job reads each
  // file on this thread, just before it is reported.
  std::optional<ReadAhead> readAhead;
  const int jobs = options.jobs == kAutoRunJobs ? DefaultRunJobs(options.batchOpen) : options.jobs;
  if (jobs > 1 && paths.size() > 1) {
    readAhead.emplace(paths, static_cast<std::size_t>(std::min(jobs, kMaxRunJobs)),
                      options.readMode, options.batchOpen, options.cache);
    if (!readAhead->Started()) readAhead.reset();
  }
  if (options.cache != nullptr) options.cache->Reserve(paths.size());
  // The files read ahead already are carried out as a group (see
  // ApplyGroup); a dry run, and a single job, take one file at a time.
  const bool grouped = readAhead && !options.dryRun;
  TagList tags;
  std::vector<GroupFile> group;
  group.reserve(kMaxGroup);
  std::optional<CallBatch> calls;
  if (grouped) calls.emplace(static_cast<unsigned>(kMaxGroup));
  std::size_t i = 0;
  while (i < paths.size()) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) break;
    if (observer != nullptr)
      observer->BeforeFile(static_cast<int>(i), ProgressText(static_cast<int>(i), counters));
    group.clear();
    group.emplace_back();
    FileDecision& current = group.back().decision;
    if (readAhead) {
      current = readAhead->Take(i);
    } else if (options.cache == nullptr || !DecideFromCache(paths[i], *options.cache, current)) {
      current = DecideFile(paths[i], tags, options.readMode);
    }
    // A file whose reading failed ends the run at its place in the list:
    // those before it are carried out and reported first.
    std::exception_ptr readError;
    if (grouped) {
      for (std::size_t j = i + 1;
           j < paths.size() && group.size() < kMaxGroup && readAhead->Ready(j); ++j) {
        try {
          FileDecision decision = readAhead->Take(j);
          group.emplace_back();
          group.back().decision = std::move(decision);
        } catch (...) {
          readError = std::current_exception();
          break;
        }
      }
      ApplyGroup(paths, i, group, options.journal, *calls);
    } else {
      GroupFile& file = group.back();
      file.outcome =
          ApplyDecision(paths[i], file.decision, options.dryRun, file.row, options.journal);
    }
    if (options.cache != nullptr) {
      for (std::size_t k = 0; k < group.size(); ++k) {
        RememberAnswer(*options.cache, paths[i + k], group[k], options.dryRun);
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
        case StampOutcome::kNotRead:
          break;
      }
      if (rows != nullptr) (*rows)[i].swap(file.row);
      try {
        if (observer != nullptr)
          observer->AfterFile(index, rows != nullptr ? (*rows)[i] : file.row, file.outcome);
      } catch (...) {
        keepRowsFrom(k + 1);
        throw;
      }
    }
    if (readError) std::rethrow_exception(readError);
  }
  return counters;
}

std::string PrintableRow(std::string_view path, std::string_view row) {
  // The result never holds a TAB, so the part after the path is copied as it
  // is; a row that does not begin with its path is escaped whole.
  if (!row.starts_with(path)) return EscapeText(row);
  std::string out = EscapeText(path);
  out += row.substr(path.size());
  return out;
}

std::error_code WriteRunLog(const std::string& logPath, const std::vector<std::string>& paths,
                            const std::vector<std::string>& rows, const std::string& summary) {
  std::string content;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    content +=
        Utf8ToCp932(i < paths.size() ? PrintableRow(paths[i], rows[i]) : EscapeText(rows[i]));
    content += "\r\n";
  }
  content += "\r\n";
  content += Utf8ToCp932(summary);
  content += "\r\n";

  // A new file every time: an older log of the name is replaced, never
  // appended to.
  const int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  int error = WriteFully(fd, content);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return {error, std::system_category()};
  return {};
}

}  // namespace dorvane
