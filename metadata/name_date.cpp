// A scan over the name: at each place where a run of digits begins, the
// patterns that start with a year are tried; at each "IMG-" and its kin, the
// messenger pattern. Every field is a whole run of digits of its own length.
#include "metadata/name_date.h"

#include <ctime>
#include <string_view>

#include "support/lists.h"

namespace dorvane {
namespace {

constexpr int kFirstNameYear = 1990;
constexpr int kNoonHour = 12;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What a scan of the name found so far.
struct NameScan {
  NameScan(std::string_view scanned, int last) : name(scanned), lastYear(last) {}

  std::string_view name;
  int lastYear;
  bool haveTime = false;
  SourceDate withTime;
  bool haveDate = false;
  SourceDate dateOnly;

  // The length of the run of digits that begins at `at` (0 past the end).
  std::size_t RunAt(std::size_t at) const {
    std::size_t end = at;
    while (end < name.size() && IsDigit(name[end])) ++end;
    return end - at;
  }
  bool CharAt(std::size_t at, std::string_view choices) const {
    return at < name.size() && choices.find(name[at]) != std::string_view::npos;
  }
  // The number of `count` digits at `at`, which must be a whole run.
  bool RunOf(std::size_t at, std::size_t count, int& value) const {
    if (RunAt(at) != count) return false;
    std::size_t cursor = at;
    return ReadDecimalDigits(name, cursor, count, value);
  }

  void OfferTime(int year, int month, int day, int hour, int minute, int second,
                 std::int32_t nanosecond) {
    if (haveTime || year < kFirstNameYear || year > lastYear) return;
    haveTime = MakeWallClockDate(year, month, day, hour, minute, second, nanosecond, std::nullopt,
                                 withTime);
  }
  void OfferDate(int year, int month, int day) {
    if (haveDate || year < kFirstNameYear || year > lastYear) return;
    haveDate = MakeWallClockDate(year, month, day, kNoonHour, 0, 0, 0, std::nullopt, dateOnly);
  }

  // YYYYMMDD[_-]HHMMSS, with three more digits of milliseconds or without.
  void TryCompact(std::size_t at) {
    int ymd = 0;
    if (RunAt(at) != 8 || !CharAt(at + 8, "_-")) return;
    std::size_t cursor = at;
    ReadDecimalDigits(name, cursor, 8, ymd);
    const std::size_t time = at + 9;
    const std::size_t run = RunAt(time);
    if (run != 6 && run != 9) return;
    int hms = 0;
    int milliseconds = 0;
    cursor = time;
    ReadDecimalDigits(name, cursor, 6, hms);
    if (run == 9) ReadDecimalDigits(name, cursor, 3, milliseconds);
    OfferTime(ymd / 10000, ymd / 100 % 100, ymd % 100, hms / 10000, hms / 100 % 100, hms % 100,
              milliseconds * 1000000);
  }

  // YYYY-MM-DD and what may follow it.
  void TryDashed(std::size_t at) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!RunOf(at, 4, year) || !CharAt(at + 4, "-") || !RunOf(at + 5, 2, month) ||
        !CharAt(at + 7, "-") || !RunOf(at + 8, 2, day)) {
      return;
    }
    const std::size_t after = at + 10;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // [ _-]HH[.-]MM[.-]SS
    if (CharAt(after, " _-") && RunOf(after + 1, 2, hour) && CharAt(after + 3, ".-") &&
        RunOf(after + 4, 2, minute) && CharAt(after + 6, ".-") && RunOf(after + 7, 2, second)) {
      OfferTime(year, month, day, hour, minute, second, 0);
      return;
    }
    // -HHMMSS
    int hms = 0;
    if (CharAt(after, "-") && RunOf(after + 1, 6, hms)) {
      OfferTime(year, month, day, hms / 10000, hms / 100 % 100, hms % 100, 0);
      return;
    }
    if (TryAt(after, year, month, day)) return;
    OfferDate(year, month, day);
  }

  // " at H.MM.SS", then " AM" or " PM" (the space may be the narrow
  // no-break space U+202F that newer systems write there).
  bool TryAt(std::size_t after, int year, int month, int day) {
    constexpr std::string_view kAt = " at ";
    if (name.substr(after, kAt.size()) != kAt) return false;
    const std::size_t h = after + kAt.size();
    const std::size_t hourDigits = RunAt(h);
    int hour = 0;
    int minute = 0;
    int second = 0;
    if ((hourDigits != 1 && hourDigits != 2) || !RunOf(h, hourDigits, hour) ||
        !CharAt(h + hourDigits, ".") || !RunOf(h + hourDigits + 1, 2, minute) ||
        !CharAt(h + hourDigits + 3, ".") || !RunOf(h + hourDigits + 4, 2, second)) {
      return false;
    }
    std::size_t rest = h + hourDigits + 6;
    std::string_view tail = name.substr(rest);
    constexpr std::string_view kNarrowSpace = "\xE2\x80\xAF";
    if (!tail.empty() && tail.front() == ' ') {
      tail.remove_prefix(1);
    } else if (tail.substr(0, kNarrowSpace.size()) == kNarrowSpace) {
      tail.remove_prefix(kNarrowSpace.size());
    } else {
      tail = {};
    }
    const bool am = tail.substr(0, 2) == "AM";
    const bool pm = tail.substr(0, 2) == "PM";
    const bool letterFollows = tail.size() > 2 && ((tail[2] >= 'A' && tail[2] <= 'Z') ||
                                                   (tail[2] >= 'a' && tail[2] <= 'z'));
    if ((am || pm) && !letterFollows) {
      if (hour < 1 || hour > 12) return true;  // "13.00.00 PM": no time of day
      hour = hour % 12 + (pm ? 12 : 0);
    }
    OfferTime(year, month, day, hour, minute, second, 0);
    return true;
  }

  // IMG-YYYYMMDD-WA and one or more digits.
  void TryMessenger(std::size_t at) {
    static constexpr std::string_view kPrefixes[] = {"IMG-", "VID-", "AUD-", "PTT-"};
    const std::string_view head = name.substr(at, 4);
    bool prefix = false;
    for (const std::string_view candidate : kPrefixes) {
      prefix = prefix || EqualsIgnoringAsciiCase(head, candidate);
    }
    int ymd = 0;
    if (!prefix || !RunOf(at + 4, 8, ymd) ||
        !EqualsIgnoringAsciiCase(name.substr(at + 12, 3), "-WA") || RunAt(at + 15) == 0) {
      return;
    }
    OfferDate(ymd / 10000, ymd / 100 % 100, ymd % 100);
  }
};

std::string_view NameWithoutExtension(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

}  // namespace

bool DateFromFileName(std::string_view path, int lastYear, SourceDate& date) {
  NameScan scan(NameWithoutExtension(path), lastYear);
  const std::string_view name = scan.name;
  for (std::size_t at = 0; at < name.size() && !scan.haveTime; ++at) {
    if (IsDigit(name[at]) && (at == 0 || !IsDigit(name[at - 1]))) {
      scan.TryCompact(at);
      scan.TryDashed(at);
    } else if (!IsDigit(name[at])) {
      scan.TryMessenger(at);
    }
  }
  if (scan.haveTime) {
    date = scan.withTime;
    return true;
  }
  if (scan.haveDate) {
    date = scan.dateOnly;
    return true;
  }
  return false;
}

int LastFileNameYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return kLastSourceYear;
  return local.tm_year + 1900 + 1;
}

}  // namespace dorvane
