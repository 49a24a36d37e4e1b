// A scan over the name: at each place where a run of digits begins, the
// patterns that start with a year are tried; at each "IMG-" and its kin, the
// messenger pattern. Every field is a whole run of digits of its own length.
#include "sources/name_date.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <vector>

#include "support/lists.h"

namespace dorvane {
namespace {

constexpr int kFirstNameYear = 1990;

// What stands between the date and the time in the screenshot names macOS
// writes, one entry for each wording of its languages (the table the tests
// hold a name of each language against). The longer of two that begin
// alike comes first.
constexpr std::string_view kScreenshotConnectors[] = {
    " at ",                                // English: Screenshot 2023-01-02 at 12.34.56
    " um ",                                // German: Bildschirmfoto … um …
    " \xC3\xA0 ",                          // French: Capture d’écran … à …
    " a las ",                             // Spanish: Captura de pantalla … a las …
    " a les ",                             // Catalan: Captura de pantalla … a les …
    " om ",                                // Dutch: Schermafbeelding … om …
    " alle ",                              // Italian: Istantanea … alle … (older: Schermata)
    ", \xC3\xA0s ",                        // Portuguese (Portugal): Captura de ecrã …, às …
    " \xC3\xA0s ",                         // Portuguese (Brazil): Captura de Tela … às …
    " kl. ",                               // Swedish, Danish, Norwegian: Skärmavbild … kl. …
    " kello ",                             // Finnish: Näyttökuva … kello …
    " klo ",                               // Finnish, short
    " o ",                                 // Polish: Zrzut ekranu … o …
    " \xD0\xBE ",                          // Ukrainian: Знімок екрана … о …
    " \xD0\xB2 ",                          // Russian: Снимок экрана … в …
    " v ",                                 // Czech, Slovak: Snímek obrazovky … v …
    " u ",                                 // Croatian: Snimka zaslona … u …
    " la ",                                // Romanian: Captură de ecran … la …
    " \xCF\x83\xCF\x84\xCE\xB9\xCF\x82 ",  // Greek: Στιγμιότυπο οθόνης … στις …
    " l\xC3\xBA"
    "c ",       // Vietnamese: Ảnh màn hình … lúc …
    " pukul ",  // Indonesian: Cuplikan Layar … pukul …
    " pada ",   // Malay: Syot Layar … pada …
    " ",        // Japanese, Chinese, Korean, Turkish: the date, a space
};

// A mark of the half day written before the hour.
struct HalfDayMark {
  std::string_view text;
  bool afternoon;
};
constexpr HalfDayMark kMarksBefore[] = {
    {"\xE5\x8D\x88\xE5\x89\x8D", false},   // 午前 (Japanese)
    {"\xE5\x8D\x88\xE5\xBE\x8C", true},    // 午後
    {"\xE4\xB8\x8A\xE5\x8D\x88", false},   // 上午 (Chinese)
    {"\xE4\xB8\x8B\xE5\x8D\x88", true},    // 下午
    {"\xEC\x98\xA4\xEC\xA0\x84 ", false},  // 오전 (Korean)
    {"\xEC\x98\xA4\xED\x9B\x84 ", true},   // 오후
};
constexpr int kNoonHour = 12;
// How many folders up a date is looked for.
constexpr std::size_t kFolderLevels = 3;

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
                 std::int32_t nanosecond, bool utc = false) {
    if (haveTime || year < kFirstNameYear || year > lastYear) return;
    SourceDate clock;
    if (!MakeWallClockDate(year, month, day, hour, minute, second, nanosecond, std::nullopt,
                           clock)) {
      return;
    }
    if (!utc) {
      withTime = clock;
      haveTime = true;
      return;
    }
    const std::int64_t seconds =
        DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    haveTime = MakeInstantDate(seconds, nanosecond, withTime);
  }
  void OfferDate(int year, int month, int day) {
    if (haveDate || year < kFirstNameYear || year > lastYear) return;
    haveDate = MakeWallClockDate(year, month, day, kNoonHour, 0, 0, 0, std::nullopt, dateOnly);
    dateOnly.dateOnly = true;
  }

  // Whether `prefix` (ASCII, any case) ends right before `at`.
  bool PrefixBefore(std::size_t at, std::string_view prefix) const {
    return at >= prefix.size() &&
           EqualsIgnoringAsciiCase(name.substr(at - prefix.size(), prefix.size()), prefix);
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
    // Pixel phones name their files by the UTC clock, not the local one.
    OfferTime(ymd / 10000, ymd / 100 % 100, ymd % 100, hms / 10000, hms / 100 % 100, hms % 100,
              milliseconds * 1000000, PrefixBefore(at, "PXL_"));
  }

  // IMGYYYYMMDDHHMMSS and VIDYYYYMMDDHHMMSS (OPPO, OnePlus, realme): fourteen
  // digits right behind the prefix.
  void TryJoined(std::size_t at) {
    if (RunAt(at) != 14 || !(PrefixBefore(at, "IMG") || PrefixBefore(at, "VID"))) return;
    int ymd = 0;
    int hms = 0;
    std::size_t cursor = at;
    ReadDecimalDigits(name, cursor, 8, ymd);
    ReadDecimalDigits(name, cursor, 6, hms);
    OfferTime(ymd / 10000, ymd / 100 % 100, ymd % 100, hms / 10000, hms / 100 % 100, hms % 100, 0);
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
    if (TryScreenshot(after, year, month, day)) return;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // [ _-]HH[.-]MM[.-]SS
    if (CharAt(after, " _-") && RunOf(after + 1, 2, hour) && CharAt(after + 3, ".-") &&
        RunOf(after + 4, 2, minute) && CharAt(after + 6, ".-") && RunOf(after + 7, 2, second)) {
      OfferTime(year, month, day, hour, minute, second, 0);
      return;
    }
    // [ -]HHMMSS (the space: the Snipping Tool of Windows 11)
    int hms = 0;
    if (CharAt(after, " -") && RunOf(after + 1, 6, hms)) {
      OfferTime(year, month, day, hms / 10000, hms / 100 % 100, hms % 100, 0);
      return;
    }
    OfferDate(year, month, day);
  }

  // The screenshot names of macOS: the date, a word for "at" in the
  // system's language, then H.MM.SS on the 24-hour clock or on the 12-hour
  // clock with its mark of the half day before the hour (午後1.23.45) or
  // after the seconds (1.23.45 PM).
  bool TryScreenshot(std::size_t after, int year, int month, int day) {
    for (const std::string_view connector : kScreenshotConnectors) {
      if (name.substr(after, connector.size()) != connector) continue;
      std::size_t h = after + connector.size();
      int half = -1;  // 0: before noon, 1: after, -1: the 24-hour clock
      for (const HalfDayMark& mark : kMarksBefore) {
        if (name.substr(h, mark.text.size()) == mark.text) {
          half = mark.afternoon ? 1 : 0;
          h += mark.text.size();
          break;
        }
      }
      const std::size_t hourDigits = RunAt(h);
      int hour = 0;
      int minute = 0;
      int second = 0;
      if ((hourDigits != 1 && hourDigits != 2) || !RunOf(h, hourDigits, hour) ||
          !CharAt(h + hourDigits, ".") || !RunOf(h + hourDigits + 1, 2, minute) ||
          !CharAt(h + hourDigits + 3, ".") || !RunOf(h + hourDigits + 4, 2, second)) {
        continue;
      }
      if (half < 0) half = MarkAfter(h + hourDigits + 6);
      if (half >= 0) {
        if (hour < 1 || hour > 12) return true;  // "13.00.00 PM": no time of day
        hour = hour % 12 + (half == 1 ? 12 : 0);
      }
      OfferTime(year, month, day, hour, minute, second, 0);
      return true;
    }
    return false;
  }

  // " AM" or " PM" at `at` (the space may be the narrow no-break space
  // U+202F that newer systems write there): 0 or 1, else -1.
  int MarkAfter(std::size_t at) const {
    std::string_view tail = name.substr(std::min(at, name.size()));
    constexpr std::string_view kNarrowSpace = "\xE2\x80\xAF";
    if (!tail.empty() && tail.front() == ' ') {
      tail.remove_prefix(1);
    } else if (tail.substr(0, kNarrowSpace.size()) == kNarrowSpace) {
      tail.remove_prefix(kNarrowSpace.size());
    } else {
      return -1;
    }
    const bool am = tail.substr(0, 2) == "AM";
    const bool pm = tail.substr(0, 2) == "PM";
    const bool letterFollows = tail.size() > 2 && ((tail[2] >= 'A' && tail[2] <= 'Z') ||
                                                   (tail[2] >= 'a' && tail[2] <= 'z'));
    if (!(am || pm) || letterFollows) return -1;
    return pm ? 1 : 0;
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

// The scan of one name; `folder` adds the compact date alone at the name's
// start (20190714_Trip).
bool ScanName(std::string_view name, int lastYear, bool folder, SourceDate& date) {
  NameScan scan(name, lastYear);
  for (std::size_t at = 0; at < name.size() && !scan.haveTime; ++at) {
    if (IsDigit(name[at]) && (at == 0 || !IsDigit(name[at - 1]))) {
      scan.TryCompact(at);
      scan.TryJoined(at);
      scan.TryDashed(at);
    } else if (!IsDigit(name[at])) {
      scan.TryMessenger(at);
    }
  }
  int ymd = 0;
  if (folder && !scan.haveTime && !scan.haveDate && scan.RunOf(0, 8, ymd) &&
      (name.size() == 8 || !IsDigit(name[8]))) {
    scan.OfferDate(ymd / 10000, ymd / 100 % 100, ymd % 100);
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

// Whether `name` is exactly `digits` digits, and their number.
bool IsNumberOf(std::string_view name, std::size_t digits, int& value) {
  if (name.size() != digits) return false;
  std::size_t at = 0;
  return ReadDecimalDigits(name, at, digits, value);
}

}  // namespace

bool DateFromFileName(std::string_view path, int lastYear, SourceDate& date) {
  return ScanName(NameWithoutExtension(path), lastYear, false, date);
}

bool DateFromFolderNames(std::string_view path, int lastYear, SourceDate& date) {
  // The folders, nearest first.
  std::vector<std::string_view> folders;
  std::size_t end = path.find_last_of('/');
  while (end != std::string_view::npos && end > 0 && folders.size() < kFolderLevels + 2) {
    const std::size_t slash = path.find_last_of('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view folder = path.substr(start, end - start);
    if (!folder.empty() && folder != "." && folder != "..") folders.push_back(folder);
    if (slash == std::string_view::npos) break;
    end = slash;
  }
  for (std::size_t level = 0; level < folders.size() && level < kFolderLevels; ++level) {
    if (ScanName(folders[level], lastYear, true, date)) return true;
    // YYYY/MM/DD, the day's folder at this level.
    int year = 0;
    int month = 0;
    int day = 0;
    if (level + 2 < folders.size() && IsNumberOf(folders[level], 2, day) &&
        IsNumberOf(folders[level + 1], 2, month) && IsNumberOf(folders[level + 2], 4, year) &&
        year >= kFirstNameYear && year <= lastYear &&
        MakeWallClockDate(year, month, day, kNoonHour, 0, 0, 0, std::nullopt, date)) {
      date.dateOnly = true;
      return true;
    }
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
