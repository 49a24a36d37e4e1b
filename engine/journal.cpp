/*
 * Keeps the text journals that undo and redo work from, one tab-separated record to a line, and
 * the lock on their directory. A journal is written through one Journal: Start checks the
 * directory, the first line written or Open makes the file, WriteEntries puts "set" lines on the
 * disk before it returns, WriteChanges adds "changed" lines, and Finish closes the file. One mutex
 * guards the descriptor, the byte counts and the error, and a failed write or sync stops all later
 * writing. Reading goes through ReadLines, which hands each line to ParseLine and then lets
 * MatchChanges join the "changed" lines to their "set" lines. JournalLock stands apart: Journal
 * neither takes nor checks it.
 */
#include "engine/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

#include "support/atomic_file.h"
#include "support/escape.h"
#include "support/paths.h"
#include "support/utc_time.h"

namespace dorvane {

namespace {

// Create writes this version only, while ReadLines accepts both. The two differ in how the count
// of changes is found.
constexpr std::string_view kFirstLine = "dorvane-journal 2";
constexpr std::string_view kFirstLineVersion1 = "dorvane-journal 1";
constexpr std::string_view kSuffix = ".journal";
// The slash is there because Take appends this straight to the directory. The name lacks the
// journal suffix, so ListJournals passes it over.
constexpr const char* kLockName = "/.lock";

// The longest 64-bit value takes 20 characters, sign included, so 24 bytes hold any value and
// to_chars cannot fail here.
void AppendNumber(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendNumber(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The nanoseconds are padded to nine digits, as ParseFileTime demands: 5 s and 42 ns give
// "5.000000042". They count forward from the seconds even before 1970, so one and a half seconds
// before it is tv_sec -2 with 500000000 ns, written "-2.500000000". Read it as two fields, not as
// one decimal number.
void AppendFileTime(std::string& out, const timespec& time) {
  AppendNumber(out, static_cast<std::int64_t>(time.tv_sec));
  char digits[10];
  std::snprintf(digits, sizeof digits, "%09ld", static_cast<long>(time.tv_nsec));
  out += '.';
  out += digits;
}

// The UTC time with its nanoseconds in ISO 8601 `form`. A time read from a
// damaged journal may lie in any year: the civil time shows it as it is.
std::string UtcText(const timespec& time, IsoForm form) {
  return IsoUtcText(CivilFromUnix(time.tv_sec), form, static_cast<std::int32_t>(time.tv_nsec));
}

// The journal's file name for a start time: it sorts as the times do.
std::string JournalFileName(const timespec& time) {
  return UtcText(time, IsoForm::kBasic) + std::string(kSuffix);
}

// The fields are views into `line` and last only as long as its text. Empty fields are kept, and
// there is at least one field even for an empty line, so ParseLine may use fields[0] unchecked.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

// The whole text must be the number: "12x" fails because parsing stops before the end, and a value
// too large for T fails through `ec`. from_chars takes no leading space or plus sign, and no minus
// for an unsigned T.
template <typename T>
bool ParseDecimal(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseFileTime(std::string_view text, timespec& out) {
  const std::size_t dot = text.find('.');
  // Ten is the dot and nine digits: in "5.000000042" the size is 11 and the dot is at 1.
  if (dot == std::string_view::npos || text.size() - dot != 10) return false;
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  const std::string_view fraction = text.substr(dot + 1);
  // Checked apart from ParseDecimal, which would take a minus sign in the signed nanoseconds, as
  // in "-12345678", also nine characters long.
  if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return false;
  if (!ParseDecimal(text.substr(0, dot), seconds) || !ParseDecimal(fraction, nanoseconds)) {
    return false;
  }
  out.tv_sec = static_cast<time_t>(seconds);
  out.tv_nsec = nanoseconds;
  return true;
}

// "2026-12-15T08:56:23.123456789Z"
bool ParseUtcTime(std::string_view text, timespec& out) {
  int year, month, day, hour, minute, second;
  long nanoseconds;
  char zone = 0;
  // sscanf needs a terminating null, which a view into a longer line does not have.
  const std::string copy(text);
  // The length check catches text after the zone letter, which sscanf would leave unread without
  // complaint. Eight is the six civil fields, the nanoseconds and the zone.
  if (text.size() != 30 ||
      std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%9ld%c", &year, &month, &day, &hour,
                  &minute, &second, &nanoseconds, &zone) != 8 ||
      zone != 'Z') {
    return false;
  }
  out.tv_sec = UtcSeconds(year, month, day, hour, minute, second);
  out.tv_nsec = nanoseconds;
  return true;
}

// A "changed" line as read: the file, its change time, and how many "set"
// lines came before it.
struct ChangeLine {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec changeTime{};
  std::size_t entriesBefore = 0;
};

// Reads one line of a journal into `out`; `entries` null keeps no entries.
enum class LineResult { Ok, Bad };

// A bad line adds no entry and no count, and ReadLines goes on with the next. An unknown kind is
// bad too, so a new kind of line makes this reader report damage. The place of a line matters:
// links and options are refused once a "set" line has been counted.
LineResult ParseLine(std::string_view line, JournalContents& out,
                     std::vector<JournalEntry>* entries, std::vector<ChangeLine>* changes) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  const std::string_view kind = fields[0];
  if (kind == "set") {
    JournalEntry entry;
    if (fields.size() != 6 || !ParseDecimal(fields[1], entry.device) ||
        !ParseDecimal(fields[2], entry.inode) || !ParseFileTime(fields[3], entry.oldTime) ||
        !ParseFileTime(fields[4], entry.newTime) || !UnescapeText(fields[5], entry.path)) {
      return LineResult::Bad;
    }
    // A summary parses the entry in full and then drops it, so it finds the same damaged lines as
    // a whole read.
    if (entries != nullptr) entries->push_back(std::move(entry));
    ++out.lines;
    return LineResult::Ok;
  }
  if (kind == "changed") {
    ChangeLine change;
    if (fields.size() != 4 || !ParseDecimal(fields[1], change.device) ||
        !ParseDecimal(fields[2], change.inode) || !ParseFileTime(fields[3], change.changeTime)) {
      return LineResult::Bad;
    }
    // A well-formed "set" line raises `lines` and, in a whole read, adds one entry. The number is
    // therefore also a bound on the indices: after three such lines it is 3, and the change can
    // belong to entries 0 to 2.
    change.entriesBefore = static_cast<std::size_t>(out.lines);
    if (changes != nullptr) changes->push_back(change);
    ++out.count;
    return LineResult::Ok;
  }
  if (kind == "start") {
    if (fields.size() != 3 || !ParseUtcTime(fields[1], out.start)) return LineResult::Bad;
    out.command = fields[2];
    return LineResult::Ok;
  }
  if (kind == "undoes" || kind == "redoes") {
    // At most one, before the entries.
    if (fields.size() != 2 || out.link.kind != JournalLink::Kind::kNone || out.lines != 0 ||
        !UnescapeText(fields[1], out.link.journal) || out.link.journal.empty()) {
      return LineResult::Bad;
    }
    // Set last, so that a refused line leaves the kind at kNone and the journal does not pass for
    // a linked undo or redo. A refused line may still have left text in `link.journal`, so look at
    // the kind first.
    out.link.kind = kind == "undoes" ? JournalLink::Kind::kUndoes : JournalLink::Kind::kRedoes;
    return LineResult::Ok;
  }
  if (kind == "option") {
    // Before the entries; the value as written.
    std::string value;
    if (fields.size() != 3 || out.lines != 0 || fields[1].empty() ||
        !UnescapeText(fields[2], value)) {
      return LineResult::Bad;
    }
    out.options.emplace_back(fields[1], std::move(value));
    return LineResult::Ok;
  }
  if (kind == "given") {
    std::string path;
    if (fields.size() != 2 || !UnescapeText(fields[1], path)) return LineResult::Bad;
    out.given.push_back(std::move(path));
    return LineResult::Ok;
  }
  if (kind == "end") {
    // The time and the count are parsed to check the form and then dropped. What is kept is that
    // the line is there: the history tells a finished undo or redo from a stopped one by it.
    timespec end{};
    std::int64_t count = 0;
    if (fields.size() != 3 || !ParseUtcTime(fields[1], end) || !ParseDecimal(fields[2], count)) {
      return LineResult::Bad;
    }
    out.finished = true;
    return LineResult::Ok;
  }
  return LineResult::Bad;
}

// Gives each entry the change time of its "changed" line: the newest entry
// of the same file written before that line.
void MatchChanges(std::vector<JournalEntry>& entries, const std::vector<ChangeLine>& changes) {
  // Takes the same file in entries 0 and 4. A change with entriesBefore 5 finds the end of the
  // indices and steps back to entry 4; a second one finds 4 already changed and goes to 0. A
  // change with entriesBefore 4 lands on index 4 itself and steps back to 0, since entry 4 was
  // written after it.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> byFile;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The indices are added in rising order, which the lower_bound below relies on.
    byFile[{entries[i].device, entries[i].inode}].push_back(i);
  }
  for (const ChangeLine& change : changes) {
    const auto found = byFile.find({change.device, change.inode});
    // No entry for the file, for instance because its "set" line was damaged: the change is passed
    // over.
    if (found == byFile.end()) continue;
    const std::vector<std::size_t>& indices = found->second;
    auto after = std::lower_bound(indices.begin(), indices.end(), change.entriesBefore);
    while (after != indices.begin()) {
      JournalEntry& entry = entries[*--after];
      if (entry.changed) continue;
      entry.changed = true;
      entry.changeTime = change.changeTime;
      break;
    }
  }
}

// False means that the file could not be opened, does not begin as a journal, or failed while
// being read; `out` is then left as it was. Damaged lines do not make it fail: they are collected
// in `damaged` with their numbers.
bool ReadLines(const std::string& file, JournalContents& out, bool keepEntries,
               JournalReadError& error) {
  error = {JournalReadError::Kind::kNone, file};
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error.kind = JournalReadError::Kind::kCannotOpen;
    return false;
  }
  JournalContents contents;
  std::string line;
  // An empty file fails here as well and is reported as no journal.
  if (!std::getline(in, line) || (line != kFirstLine && line != kFirstLineVersion1)) {
    error.kind = JournalReadError::Kind::kNotJournal;
    return false;
  }
  contents.version = line == kFirstLine ? 2 : 1;
  std::vector<ChangeLine> changes;
  std::int64_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    // A line without its line end was cut short by the end of the process;
    // its file had not been touched yet.
    if (in.eof()) break;
    // ParseLine answers Ok for lines of other kinds too. A grown list is what shows that this one
    // was an entry, whose line number is then noted.
    const std::size_t before = contents.entries.size();
    if (ParseLine(line, contents, keepEntries ? &contents.entries : nullptr,
                  keepEntries ? &changes : nullptr) == LineResult::Bad) {
      contents.damaged.push_back(
          {number, "line " + std::to_string(number) + " is not well formed"});
    } else if (contents.entries.size() > before) {
      contents.entries.back().line = number;
    }
  }
  // getline stops the loop in the same way at the end and on a read error. Without this check a
  // journal read in part would pass for a whole one.
  if (in.bad()) {
    error.kind = JournalReadError::Kind::kCannotRead;
    return false;
  }
  // In version 1 the "set" lines themselves are taken as the changes.
  if (contents.version == 1) contents.count = contents.lines;
  MatchChanges(contents.entries, changes);
  out = std::move(contents);
  return true;
}

}  // namespace

// Empty when there is no state directory to build on; callers have to check for that before using
// it as a path.
std::string DefaultJournalDirectory() {
  const std::string state = XdgBaseDirectory(XdgBase::kState);
  return state.empty() ? state : state + "/dorvane/journal";
}

std::unique_ptr<Journal> Journal::Start(const std::string& directory, std::string_view command,
                                        const std::vector<std::string>& given, int& error,
                                        const JournalLink& link) {
  error = MakeDirectories(directory);
  if (error != 0) return nullptr;
  // The file itself is made with the first entry, so that a run that changes
  // nothing (a re-run over a stamped library) leaves no journal and opens
  // nothing for writing. Whether it can be made is asked now, before any
  // file changes.
  if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    error = errno;
    return nullptr;
  }
  timespec start;
  clock_gettime(CLOCK_REALTIME, &start);
  std::string working;
  // With a null buffer getcwd allocates one as long as the path needs, which is why it is freed
  // here.
  if (char* cwd = getcwd(nullptr, 0)) {
    working = cwd;
    std::free(cwd);
  }
  // The paths are joined to this by plain appending. The root directory already ends in a slash
  // and gets no second one.
  if (working.empty() || working.back() != '/') working += '/';
  std::vector<std::string> absolute;
  absolute.reserve(given.size());
  for (const std::string& item : given) {
    absolute.push_back(item.starts_with('/') ? item : working + item);
  }
  return std::unique_ptr<Journal>(new Journal(directory, start, std::string(command),
                                              std::move(absolute), std::move(working), link));
}

// Touches no file. `path_` is built from `directory_` and `start_`, so the class must declare
// those two before it. The path is provisional until Create has found a free name.
Journal::Journal(std::string directory, timespec start, std::string command,
                 std::vector<std::string> given, std::string workingDirectory, JournalLink link)
    : directory_(std::move(directory)),
      start_(start),
      command_(std::move(command)),
      given_(std::move(given)),
      link_(std::move(link)),
      path_(directory_ + "/" + JournalFileName(start_)),
      working_directory_(std::move(workingDirectory)) {}

// Called with the mutex held and `fd_` at -1. It returns the errno value, and the callers store it
// in `error_`.
int Journal::Create() {
  // Two runs started within the same nanosecond, or a clock that went back,
  // take the next free name; the start line then holds the time named.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path_ = directory_ + "/" + JournalFileName(start_);
    // O_EXCL turns a name already in use into EEXIST, so an existing journal is never opened and
    // written over. The mode gives access to the owner alone.
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) break;
    if (errno != EEXIST) return errno;
    // Carries into the seconds: after a taken name at 12:00:00.999999999 the next one tried is
    // 12:00:01.000000000.
    if (++start_.tv_nsec == 1000000000) {
      start_.tv_nsec = 0;
      ++start_.tv_sec;
    }
  }
  if (fd_ < 0) return EEXIST;
  std::string header(kFirstLine);
  header += "\nstart\t";
  header += FormatUtcTime(start_);
  header += '\t';
  header += command_;
  header += '\n';
  // The link and the options must stay in the header: ParseLine refuses them after the first "set"
  // line.
  if (link_.kind != JournalLink::Kind::kNone) {
    header += link_.kind == JournalLink::Kind::kUndoes ? "undoes\t" : "redoes\t";
    header += EscapeText(link_.journal);
    header += '\n';
  }
  for (const std::string& item : given_) {
    header += "given\t";
    header += EscapeText(item);
    header += '\n';
  }
  for (const auto& [name, value] : options_) {
    header += "option\t";
    // Only the value is escaped. A name must not be empty or hold a tab or a line end, or the line
    // cannot be read back.
    header += name;
    header += '\t';
    header += EscapeText(value);
    header += '\n';
  }
  // The header goes to the disk with the first entries, and the folder,
  // which holds the new name, with them (see Sync).
  const int error = WriteFully(fd_, header);
  // A header written in part is removed with its file, and `fd_` goes back to -1 so that Finish
  // does not close the descriptor again.
  if (error != 0) {
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
    return error;
  }
  // Counts the bytes of the file from its start, so it can be compared with `synced_`, the length
  // known to be on the disk.
  written_ = static_cast<std::int64_t>(header.size());
  directory_synced_ = false;
  return 0;
}

// The result of Finish is lost here. A caller who needs to know whether the journal was closed
// without error calls Finish first; the call here then returns at once.
Journal::~Journal() { Finish(); }

// The caller holds the mutex and the file is open. Returns at once when neither the bytes nor the
// folder have changed since the last sync.
int Journal::Sync() {
  if (error_ != 0) return error_;
  if (synced_ == written_ && directory_synced_) return 0;
  // Linux reports a failed write-back once: every answer is checked, and a
  // failure stays the journal's for good.
  if (fdatasync(fd_) != 0) return error_ = errno;
  synced_ = written_;
  if (!directory_synced_) {
    // Syncing a file does not cover its name in the folder. Without this step a new journal could
    // be missing after a power cut although its contents had been synced.
    const int dir = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return error_ = errno;
    const int synced = fsync(dir) == 0 ? 0 : errno;
    close(dir);
    // Some file systems cannot sync a folder (EINVAL): there the name is
    // as durable as they make it.
    if (synced != 0 && synced != EINVAL) return error_ = synced;
    directory_synced_ = true;
  }
  return 0;
}

// The caller holds the mutex; `line` may be several whole lines. An error is kept for good because
// a failed write can leave half a line, and the next record would run on from it. Writing after
// Finish answers EBADF without changing the stored error.
int Journal::WriteLine(std::string_view line) {
  if (error_ != 0) return error_;
  if (finished_) return EBADF;
  if (fd_ < 0) {
    error_ = Create();
    if (error_ != 0) return error_;
  }
  error_ = WriteFully(fd_, line);
  if (error_ == 0) written_ += static_cast<std::int64_t>(line.size());
  return error_;
}

namespace {

// The start of a "set" or "changed" line: its kind and the file's device and
// inode.
void AppendFileLine(std::string& lines, std::string_view kind, const struct stat& st) {
  lines += kind;
  lines += '\t';
  // The casts choose the unsigned overload, whatever integer types the platform uses for these
  // fields.
  AppendNumber(lines, static_cast<std::uint64_t>(st.st_dev));
  lines += '\t';
  AppendNumber(lines, static_cast<std::uint64_t>(st.st_ino));
  lines += '\t';
}

}  // namespace

// Takes no lock: it reads only the working directory, which is fixed at construction, and writes
// to the caller's string. `before` must come from a stat made before the time is changed, as its
// modification time is what an undo puts back.
void Journal::AppendEntry(std::string& lines, const std::string& path, const struct stat& before,
                          const timespec& newTime) const {
  AppendFileLine(lines, "set", before);
  AppendFileTime(lines, before.st_mtim);
  lines += '\t';
  AppendFileTime(lines, newTime);
  lines += '\t';
  // Relative paths are taken from the working directory at Start, even if the process has changed
  // directory since.
  lines += EscapeText(path.starts_with('/') ? path : working_directory_ + path);
  lines += '\n';
}

// `after` must come from a stat made after the time was set: its change time is what a later undo
// or redo expects to find on the file.
void Journal::AppendChange(std::string& lines, const struct stat& after) {
  AppendFileLine(lines, "changed", after);
  AppendFileTime(lines, after.st_ctim);
  lines += '\n';
}

// Must come before the first write or Open. Create writes the header once, so options set later do
// not reach the file.
void Journal::SetOptions(JournalOptions options) {
  const std::lock_guard lock(mutex_);
  options_ = std::move(options);
}

// Zero means the entry is on the disk, and only then may the caller change the file.
int Journal::Record(const std::string& path, const struct stat& before, const timespec& newTime) {
  std::string line;
  line.reserve(path.size() + 80);
  AppendEntry(line, path, before, newTime);
  return WriteEntries(line, 1);
}

// One sync covers the whole batch, so many entries cost no more syncs than one. The number of
// entries is not added up, since `count_` holds changes.
int Journal::WriteEntries(std::string_view lines, std::int64_t /*count*/) {
  const std::lock_guard lock(mutex_);
  if (const int error = WriteLine(lines); error != 0) return error;
  return Sync();
}

// Does not sync: the lines reach the disk for certain with the next WriteEntries or Finish. If a
// power cut loses them, the "set" lines are still there and the entries just read as not changed.
int Journal::WriteChanges(std::string_view lines, std::int64_t count) {
  const std::lock_guard lock(mutex_);
  const int error = WriteLine(lines);
  if (error == 0) count_ += count;
  return error;
}

int Journal::Open() {
  const std::lock_guard lock(mutex_);
  if (error_ != 0) return error_;
  if (finished_) return EBADF;
  if (fd_ < 0) {
    error_ = Create();
    // The result needs no look here, as Sync stores a failure in `error_`, which is returned
    // below.
    if (error_ == 0) Sync();
  }
  return error_;
}

int Journal::Error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

// Before the file is made this is only the name to be tried first; Create may settle on a later
// one.
std::string Journal::Path() const {
  const std::lock_guard lock(mutex_);
  return path_;
}

std::int64_t Journal::Count() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

void Journal::CutPowerForTesting() {
  const std::lock_guard lock(mutex_);
  if (fd_ >= 0) {
    // Drops what was written but not synced: with 310 bytes written and 260 synced, the file is
    // cut to 260.
    if (ftruncate(fd_, synced_) != 0) std::abort();
    close(fd_);
    fd_ = -1;
  }
  // With this set, Finish returns early and adds no "end" line, and later writes fail with the
  // error below.
  finished_ = true;
  error_ = EIO;
}

// The first call decides; later ones only return its result. `complete` false leaves out the "end"
// line, so the journal reads as stopped half-way. Without an open file nothing is written, because
// WriteLine would otherwise create a journal for a run that changed nothing.
int Journal::Finish(bool complete) {
  const std::lock_guard lock(mutex_);
  if (finished_) return error_;
  if (fd_ >= 0 && error_ == 0 && !complete) {
    Sync();
  } else if (fd_ >= 0 && error_ == 0) {
    timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    std::string line = "end\t" + FormatUtcTime(end) + "\t";
    AppendNumber(line, count_);
    line += '\n';
    if (WriteLine(line) == 0) Sync();
  }
  // Set after the "end" line, since WriteLine refuses to write once this is true.
  finished_ = true;
  if (fd_ >= 0) {
    if (close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_;
}

namespace {

// The holder the lock file's "1234\tstamp\t2026-...Z" line names.
LockHolder ReadHolder(int fd) {
  char buffer[256];
  const ssize_t got = pread(fd, buffer, sizeof buffer - 1, 0);
  // The file is empty between one holder and the next, and for a moment after the lock is taken.
  // The holder is then unknown.
  if (got <= 0) return {};
  std::string_view text(buffer, static_cast<std::size_t>(got));
  if (const std::size_t end = text.find('\n'); end != std::string_view::npos) {
    text = text.substr(0, end);
  }
  const std::vector<std::string_view> fields = SplitTabs(text);
  if (fields.size() != 3) return {};
  return {true, std::string(fields[0]), std::string(fields[1]), std::string(fields[2])};
}

}  // namespace

// Null with EWOULDBLOCK means that another holder has the lock and `wait` is false; `holder` then
// says who, if known. The lock lasts as long as the descriptor is open, and the kernel drops it
// when the process dies, so a lock file left behind locks nothing.
std::unique_ptr<JournalLock> JournalLock::Take(
    const std::string& directory, std::string_view what, bool wait, LockHolder& holder, int& error,
    const std::function<void(const LockHolder&)>& waiting) {
  holder = LockHolder{};
  error = MakeDirectories(directory);
  if (error != 0) return nullptr;
  const std::string file = directory + kLockName;
  // Opened without O_TRUNC: until the lock is ours, the text in it belongs to the present holder
  // and is read below.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  // Tried without blocking first, so that the holder can be read and reported before the wait
  // begins.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      error = errno;
      close(fd);
      return nullptr;
    }
    holder = ReadHolder(fd);
    if (!wait) {
      error = EWOULDBLOCK;
      close(fd);
      return nullptr;
    }
    if (waiting) waiting(holder);
    int locked;
    do {
      // A signal can interrupt the wait with EINTR, which is no failure of the lock.
      locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      error = errno;
      close(fd);
      return nullptr;
    }
  }
  // Who holds it, for the next one to say.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::string line =
      std::to_string(getpid()) + "\t" + std::string(what) + "\t" + FormatUtcTime(now) + "\n";
  if (ftruncate(fd, 0) != 0 || pwrite(fd, line.data(), line.size(), 0) < 0) {
    // The lock holds all the same; the next one cannot say by whom.
  }
  error = 0;
  return std::unique_ptr<JournalLock>(new JournalLock(fd));
}

// The text is cleared while the lock is still held; after the close it could be the next holder's.
// The file is not removed, because a process waiting on the old file and one that made a new file
// could then both hold a lock.
JournalLock::~JournalLock() {
  // Closing the file ends the lock; what it says is left for no one.
  if (ftruncate(fd_, 0) != 0) {
    // A lock file that still names this process is harmless: the next one
    // overwrites it.
  }
  close(fd_);
}

std::string LockHolderText(const LockHolder& holder) {
  if (!holder.known) return "another process";
  return "process " + holder.process + " (" + holder.what + ", since " + holder.since + ")";
}

std::string LockHeldMessage(const std::string& directory, const LockHolder& holder) {
  return "the journal folder '" + directory + "' is in use by " + LockHolderText(holder);
}

std::string JournalReadMessage(const JournalReadError& error) {
  switch (error.kind) {
    case JournalReadError::Kind::kNone:
      break;
    case JournalReadError::Kind::kCannotOpen:
      return "cannot open '" + error.file + "'";
    case JournalReadError::Kind::kNotJournal:
      return "'" + error.file + "' is not a journal";
    case JournalReadError::Kind::kCannotRead:
      return "cannot read '" + error.file + "'";
  }
  return {};
}

bool ReadJournal(const std::string& file, JournalContents& out, JournalReadError& error) {
  return ReadLines(file, out, true, error);
}

// Reads and checks each line as ReadJournal does; what it saves is the memory for the entries.
// `lines`, `count` and `finished` come out the same.
bool ReadJournalSummary(const std::string& file, JournalContents& out, JournalReadError& error) {
  return ReadLines(file, out, false, error);
}

bool ReadJournal(const std::string& file, JournalContents& out, std::string& message) {
  JournalReadError error;
  const bool read = ReadLines(file, out, true, error);
  if (!read) message = JournalReadMessage(error);
  return read;
}

bool ReadJournalSummary(const std::string& file, JournalContents& out, std::string& message) {
  JournalReadError error;
  const bool read = ReadLines(file, out, false, error);
  if (!read) message = JournalReadMessage(error);
  return read;
}

std::vector<std::string> ListJournals(const std::string& directory) {
  std::vector<std::string> files;
  DIR* dir = opendir(directory.c_str());
  // A directory that cannot be opened gives an empty list, the same as one without journals.
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The name must be longer than the suffix, as ReadHistory cuts the suffix off to get the name
    // it shows.
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && name[0] != '.') {
      files.push_back(directory + "/" + std::string(name));
    }
  }
  closedir(dir);
  // The names begin with the start time, so this order is oldest first. FindInHistory also relies
  // on it for its binary search.
  std::sort(files.begin(), files.end());
  return files;
}

std::string FormatUtcTime(const timespec& time) { return UtcText(time, IsoForm::kExtended); }

std::string FormatFileTime(const timespec& time) {
  std::string text;
  AppendFileTime(text, time);
  return text;
}

}  // namespace dorvane
