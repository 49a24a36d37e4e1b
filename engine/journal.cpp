#include "engine/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/atomic_file.h"
#include "support/escape.h"
#include "support/paths.h"
#include "support/utc_time.h"

namespace dorvane {

namespace {

constexpr std::string_view kFirstLine = "dorvane-journal 1";
constexpr std::string_view kSuffix = ".journal";
// Lines written since the last sync reach the disk at the latest this long
// after they were written.
constexpr std::chrono::seconds kSyncInterval{2};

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

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

template <typename T>
bool ParseDecimal(std::string_view text, T& out) {
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseFileTime(std::string_view text, timespec& out) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot != 10) return false;
  std::int64_t seconds = 0;
  long nanoseconds = 0;
  const std::string_view fraction = text.substr(dot + 1);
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
  const std::string copy(text);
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

// Reads one line of a journal into `out`; `entries` null keeps no entries
// and stops at the first "set" line.
enum class LineResult { Ok, Bad, StopReading };

LineResult ParseLine(std::string_view line, JournalContents& out,
                     std::vector<JournalEntry>* entries) {
  const std::vector<std::string_view> fields = SplitTabs(line);
  const std::string_view kind = fields[0];
  if (kind == "set") {
    if (entries == nullptr) return LineResult::StopReading;
    JournalEntry entry;
    if (fields.size() != 6 || !ParseDecimal(fields[1], entry.device) ||
        !ParseDecimal(fields[2], entry.inode) || !ParseFileTime(fields[3], entry.oldTime) ||
        !ParseFileTime(fields[4], entry.newTime) || !UnescapeText(fields[5], entry.path)) {
      return LineResult::Bad;
    }
    entries->push_back(std::move(entry));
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
    if (fields.size() != 2 || out.link.kind != JournalLink::Kind::kNone || out.count != 0 ||
        !UnescapeText(fields[1], out.link.journal) || out.link.journal.empty()) {
      return LineResult::Bad;
    }
    out.link.kind = kind == "undoes" ? JournalLink::Kind::kUndoes : JournalLink::Kind::kRedoes;
    return LineResult::Ok;
  }
  if (kind == "option") {
    // Before the entries; the value as written.
    std::string value;
    if (fields.size() != 3 || out.count != 0 || fields[1].empty() ||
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
    timespec end{};
    if (fields.size() != 3 || !ParseUtcTime(fields[1], end) ||
        !ParseDecimal(fields[2], out.count)) {
      return LineResult::Bad;
    }
    out.finished = true;
    return LineResult::Ok;
  }
  return LineResult::Bad;
}

bool ReadLines(const std::string& file, JournalContents& out, bool keepEntries,
               std::string& message) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    message = "cannot open '" + file + "'";
    return false;
  }
  JournalContents contents;
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) {
    message = "'" + file + "' is not a journal";
    return false;
  }
  std::int64_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    // A line without its line end was cut short by the end of the process;
    // its file had not been touched yet.
    if (in.eof()) break;
    const LineResult result = ParseLine(line, contents, keepEntries ? &contents.entries : nullptr);
    if (result == LineResult::StopReading) break;
    if (result == LineResult::Bad) {
      message = "'" + file + "' line " + std::to_string(number) + " is not well formed";
      return false;
    }
  }
  out = std::move(contents);
  return true;
}

// The last complete line of the file, when it is no longer than 4 KiB.
std::string LastLine(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  const std::streamoff size = in.tellg();
  if (size <= 0) return std::string();
  const std::streamoff start = std::max<std::streamoff>(0, size - 4096);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  if (tail.back() != '\n') return std::string();
  tail.pop_back();
  const std::size_t lineStart = tail.rfind('\n');
  return lineStart == std::string::npos ? std::string() : tail.substr(lineStart + 1);
}

}  // namespace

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
  if (char* cwd = getcwd(nullptr, 0)) {
    working = cwd;
    std::free(cwd);
  }
  if (working.empty() || working.back() != '/') working += '/';
  std::vector<std::string> absolute;
  absolute.reserve(given.size());
  for (const std::string& item : given) {
    absolute.push_back(item.starts_with('/') ? item : working + item);
  }
  return std::unique_ptr<Journal>(new Journal(directory, start, std::string(command),
                                              std::move(absolute), std::move(working), link));
}

Journal::Journal(std::string directory, timespec start, std::string command,
                 std::vector<std::string> given, std::string workingDirectory, JournalLink link)
    : directory_(std::move(directory)),
      start_(start),
      command_(std::move(command)),
      given_(std::move(given)),
      link_(std::move(link)),
      path_(directory_ + "/" + JournalFileName(start_)),
      working_directory_(std::move(workingDirectory)) {
  syncer_ = std::thread([this] { SyncLoop(); });
}

int Journal::Create() {
  // Two runs started within the same nanosecond, or a clock that went back,
  // take the next free name; the start line then holds the time named.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    path_ = directory_ + "/" + JournalFileName(start_);
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) break;
    if (errno != EEXIST) return errno;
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
    header += name;
    header += '\t';
    header += EscapeText(value);
    header += '\n';
  }
  // The header goes to the disk with the first entries, at the latest after
  // the sync interval, like every other line; syncing it alone would cost a
  // disk flush per run, whatever its size.
  const int error = WriteFully(fd_, header);
  if (error != 0) {
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
  }
  return error;
}

Journal::~Journal() { Finish(); }

void Journal::SyncLoop() {
  std::unique_lock lock(mutex_);
  while (!finished_) {
    wake_.wait_for(lock, kSyncInterval);
    if (finished_ || !dirty_) continue;
    dirty_ = false;
    // Synced without holding the lock, so that stamping goes on meanwhile;
    // Finish waits for this thread before it closes the file.
    const int fd = fd_;
    lock.unlock();
    fdatasync(fd);
    lock.lock();
  }
}

int Journal::WriteLine(std::string_view line) {
  if (error_ != 0) return error_;
  if (finished_) return EBADF;
  if (fd_ < 0) {
    error_ = Create();
    if (error_ != 0) return error_;
  }
  error_ = WriteFully(fd_, line);
  dirty_ = true;
  return error_;
}

void Journal::AppendEntry(std::string& lines, const std::string& path, const struct stat& before,
                          const timespec& newTime) const {
  lines += "set\t";
  AppendNumber(lines, static_cast<std::uint64_t>(before.st_dev));
  lines += '\t';
  AppendNumber(lines, static_cast<std::uint64_t>(before.st_ino));
  lines += '\t';
  AppendFileTime(lines, before.st_mtim);
  lines += '\t';
  AppendFileTime(lines, newTime);
  lines += '\t';
  lines += EscapeText(path.starts_with('/') ? path : working_directory_ + path);
  lines += '\n';
}

void Journal::SetOptions(JournalOptions options) {
  const std::lock_guard lock(mutex_);
  options_ = std::move(options);
}

int Journal::Record(const std::string& path, const struct stat& before, const timespec& newTime) {
  std::string line;
  line.reserve(path.size() + 80);
  AppendEntry(line, path, before, newTime);
  return WriteEntries(line, 1);
}

int Journal::WriteEntries(std::string_view lines, std::int64_t count) {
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
    dirty_ = true;
  }
  return error_;
}

std::string Journal::Path() const {
  const std::lock_guard lock(mutex_);
  return path_;
}

std::int64_t Journal::Count() const {
  const std::lock_guard lock(mutex_);
  return count_;
}

int Journal::Finish() {
  std::unique_lock lock(mutex_);
  if (finished_) return error_;
  if (fd_ >= 0 && error_ == 0) {
    timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    std::string line = "end\t" + FormatUtcTime(end) + "\t";
    AppendNumber(line, count_);
    line += '\n';
    WriteLine(line);
  }
  finished_ = true;
  lock.unlock();
  wake_.notify_all();
  if (syncer_.joinable()) syncer_.join();
  lock.lock();
  if (fd_ >= 0) {
    if (fdatasync(fd_) != 0 && error_ == 0) error_ = errno;
    if (close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_;
}

bool ReadJournal(const std::string& file, JournalContents& out, std::string& message) {
  return ReadLines(file, out, true, message);
}

bool ReadJournalSummary(const std::string& file, JournalContents& out, std::string& message) {
  JournalContents head;
  if (!ReadLines(file, head, false, message)) return false;
  const std::string last = LastLine(file);
  if (last.starts_with("end\t") && ParseLine(last, head, nullptr) == LineResult::Ok) {
    out = std::move(head);
    return true;
  }
  // No end line: the run was stopped; count its entries.
  if (!ReadJournal(file, head, message)) return false;
  head.entries.clear();
  head.entries.shrink_to_fit();
  out = std::move(head);
  return true;
}

std::vector<std::string> ListJournals(const std::string& directory) {
  std::vector<std::string> files;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && name[0] != '.') {
      files.push_back(directory + "/" + std::string(name));
    }
  }
  closedir(dir);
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
