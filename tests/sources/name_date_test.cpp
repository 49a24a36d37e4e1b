/*
 * Checks the dates read out of file names and, in a search of its own, out of the folders above a
 * file. Two helpers turn a result into one line of text, with "-" for no date, so that each table
 * pairs a name with its exact answer. The year limit is passed in as a constant, which keeps the
 * tables true in any year; a separate test takes the limit from LastFileNameYear. The last test
 * runs rows of the corpus on disk through the same file name parser.
 */
#include "sources/name_date.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "corpus.h"
#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

// Next year as the tests see it, whatever the clock says.
constexpr int kLastYear = 2027;

// Appends what CalendarText leaves out, so that a case also fails when only that part is wrong:
// the nanoseconds as a plain number (789 ms gives ".789000000"), " UTC" for an instant and "
// (date)" for a day without a time.
std::string NameDate(std::string_view name) {
  SourceDate date;
  if (!DateFromFileName(name, kLastYear, date)) return "-";
  std::string text = CalendarText(date);
  if (date.nanosecond != 0) text += Concat({".", std::to_string(date.nanosecond)});
  if (date.kind == SourceDate::Kind::kInstant) text += " UTC";
  if (date.dateOnly) text += " (date)";
  return text;
}

// Preference matters when a name holds more than one candidate. A time beats a date alone even
// when it stands further right, and of two times the left one wins. If the left one is impossible,
// as with month 13, the search goes on to the next.
TEST(NameDate, Patterns) {
  struct Case {
    // May include folders, but the last part of the path is all that is searched: the date in
    // "photos/2023-01-02/DSC_1234.jpg" is not found by this function.
    const char* name;
    const char* expected;
  };
  // A time of the wrong shape can still leave its date: "12.34.567" has a digit too many and gives
  // 2023-01-02 at noon. A time of the right shape with an impossible value gives nothing: "246000"
  // is hour 24, and "13.23.45 PM" puts PM on a 24-hour hour. Digit runs must end where the pattern
  // ends, so "20230102_1234567" and "120230102_123456" are refused rather than cut to fit. "PXL_"
  // means UTC in either case of letters, but needs its underscore, as "PXL20231231_220232" shows.
  const Case cases[] = {
      // YYYYMMDD[_-]HHMMSS[mmm]
      {"IMG_20230102_123456.jpg", "2023/01/02 12:34:56"},
      {"VID_20230102_123456.mp4", "2023/01/02 12:34:56"},
      {"PXL_20230102_123456789.jpg", "2023/01/02 12:34:56.789000000 UTC"},
      {"Screenshot_20230102-123456.png", "2023/01/02 12:34:56"},
      {"20230102_123456.jpg", "2023/01/02 12:34:56"},
      {"IMG_20230102_123456_HDR~2.jpg", "2023/01/02 12:34:56"},
      {"PXL_20230102_123456789.MP.jpg", "2023/01/02 12:34:56.789000000 UTC"},
      // YYYY-MM-DD[ _-]HH[.-]MM[.-]SS and YYYY-MM-DD-HHMMSS
      {"2023-01-02 12.34.56.jpg", "2023/01/02 12:34:56"},
      {"Screenshot_2023-01-02-12-34-56.png", "2023/01/02 12:34:56"},
      {"2023-01-02_12-34.56.jpg", "2023/01/02 12:34:56"},
      {"signal-2023-01-02-123456.jpg", "2023/01/02 12:34:56"},
      // YYYY-MM-DD at H.MM.SS [AM|PM]
      {"Screenshot 2023-01-02 at 1.23.45 PM.png", "2023/01/02 13:23:45"},
      {"Screenshot 2023-01-02 at 12.23.45 AM.png", "2023/01/02 00:23:45"},
      {"Screenshot 2023-01-02 at 12.23.45 PM.png", "2023/01/02 12:23:45"},
      {"Screenshot 2023-01-02 at 1.23.45\xE2\x80\xAFPM.png", "2023/01/02 13:23:45"},
      {"Screen Shot 2023-01-02 at 13.23.45.png", "2023/01/02 13:23:45"},
      {"Screenshot 2023-01-02 at 13.23.45 PM.png", "-"},
      // Pixel phones: the UTC clock
      {"PXL_20231231_220232177.jpg", "2023/12/31 22:02:32.177000000 UTC"},
      {"pxl_20231231_220232.jpg", "2023/12/31 22:02:32 UTC"},
      {"Copy of PXL_20231231_220232177~2.jpg", "2023/12/31 22:02:32.177000000 UTC"},
      {"XPXL_20231231_220232.jpg", "2023/12/31 22:02:32 UTC"},
      {"PXL20231231_220232.jpg", "2023/12/31 22:02:32"},
      // OPPO, OnePlus, realme
      {"IMG20230102123456.jpg", "2023/01/02 12:34:56"},
      {"VID20230102123456.mp4", "2023/01/02 12:34:56"},
      {"IMG20230102123456_BURST001.jpg", "2023/01/02 12:34:56"},
      {"IMG202301021234567.jpg", "-"},
      {"IMG2023010212345.jpg", "-"},
      {"DSC20230102123456.jpg", "-"},
      {"20230102123456.jpg", "-"},
      {"IMG20231302123456.jpg", "-"},
      // Windows 11 Snipping Tool
      {"Screenshot 2023-01-02 123456.png", "2023/01/02 12:34:56"},
      {"Screenshot 2023-01-02 1234567.png", "2023/01/02 12:00:00 (date)"},
      {"Screenshot 2023-01-02 246000.png", "-"},
      // the date alone, at noon
      {"IMG-20190708-WA0003.jpg", "2019/07/08 12:00:00 (date)"},
      {"VID-20190708-WA12.mp4", "2019/07/08 12:00:00 (date)"},
      {"AUD-20190708-WA0001.opus", "2019/07/08 12:00:00 (date)"},
      {"PTT-20190708-WA0001.opus", "2019/07/08 12:00:00 (date)"},
      {"img-20190708-wa0003.jpg", "2019/07/08 12:00:00 (date)"},
      {"party 2021-05-06.jpg", "2021/05/06 12:00:00 (date)"},
      // a time wins over a date alone, wherever it stands
      {"2020-01-01 copy of IMG_20230102_123456.jpg", "2023/01/02 12:34:56"},
      {"IMG-20190708-WA0003 20230102_123456.jpg", "2023/01/02 12:34:56"},
      // the leftmost of two times
      {"20230102_123456 20220102_123456.jpg", "2023/01/02 12:34:56"},
      // a later valid date after an impossible one
      {"20231302_123456 20230102_123456.jpg", "2023/01/02 12:34:56"},
      // the year range, 1990 to next year
      {"IMG_19900101_000000.jpg", "1990/01/01 00:00:00"},
      {"IMG_20271231_235959.jpg", "2027/12/31 23:59:59"},
      {"IMG_19891231_235959.jpg", "-"},
      {"IMG_20280101_000000.jpg", "-"},
      // near misses
      {"DSC_1234.jpg", "-"},
      {"20231302_123456.jpg", "-"},
      {"20230230_123456.jpg", "-"},
      {"20230102_243456.jpg", "-"},
      {"20230102_126056.jpg", "-"},
      {"20230102_123460.jpg", "-"},
      {"120230102_123456.jpg", "-"},
      {"20230102_1234567.jpg", "-"},
      {"20230102_12345.jpg", "-"},
      {"20230102 123456.jpg", "-"},
      {"IMG_20230102_123456", "2023/01/02 12:34:56"},
      {"12023-01-02 12.34.56.jpg", "-"},
      {"2023-01-022.jpg", "-"},
      {"2023-1-02.jpg", "-"},
      {"2023-01-02 12.34.567.jpg", "2023/01/02 12:00:00 (date)"},
      {"IMG-20190708-WA.jpg", "-"},
      {"IMG-20190708-XA0003.jpg", "-"},
      {"IMG-201907080-WA0003.jpg", "-"},
      {"photos/2023-01-02/DSC_1234.jpg", "-"},
      {"IMG_20230102_123456/DSC_1234.jpg", "-"},
      {"2023-01-02 12.34.56", "2023/01/02 12:00:00 (date)"},  // the ".56" is taken for an extension
      {"", "-"},
      {".jpg", "-"},
  };
  // The name goes into the message because all cases fail on this same line.
  for (const Case& c : cases) EXPECT_EQ(NameDate(c.name), c.expected) << c.name;
}

// A name of each language in the table of screenshot names, as macOS writes
// it, on the 24-hour clock and, where the language uses one, the 12-hour.
TEST(NameDate, ScreenshotNamesOfEveryLanguage) {
  struct Case {
    const char* language;
    const char* name;
    const char* expected;
  };
  // The word between date and time decides whether the time is read: "um" or "alle" leads on to
  // 12.34.56, while the unknown "zu" leaves the date at noon. The Japanese, Chinese and Korean
  // half-day words stand before the hour and follow the 12-hour rule: afternoon with 1.34.56 gives
  // 13:34:56, and morning with 12.34.56 gives 00:34:56. Afternoon with hour 13 contradicts itself
  // and gives no date at all, not even noon.
  const Case cases[] = {
      {"English", "Screenshot 2023-01-02 at 12.34.56.png", "2023/01/02 12:34:56"},
      {"English, 12-hour", "Screen Shot 2023-01-02 at 1.34.56 PM.png", "2023/01/02 13:34:56"},
      {"German", "Bildschirmfoto 2023-01-02 um 12.34.56.png", "2023/01/02 12:34:56"},
      {"French", "Capture d\u2019\u00e9cran 2023-01-02 \u00e0 12.34.56.png", "2023/01/02 12:34:56"},
      {"Spanish", "Captura de pantalla 2023-01-02 a las 12.34.56.png", "2023/01/02 12:34:56"},
      {"Catalan", "Captura de pantalla 2023-01-02 a les 12.34.56.png", "2023/01/02 12:34:56"},
      {"Dutch", "Schermafbeelding 2023-01-02 om 12.34.56.png", "2023/01/02 12:34:56"},
      {"Italian", "Istantanea 2023-01-02 alle 12.34.56.png", "2023/01/02 12:34:56"},
      {"Italian, older", "Schermata 2019-01-02 alle 12.34.56.png", "2019/01/02 12:34:56"},
      {"Portuguese (Brazil)", "Captura de Tela 2023-01-02 \u00e0s 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Portuguese (Portugal)", "Captura de ecr\u00e3 2023-01-02, \u00e0s 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Swedish", "Sk\u00e4rmavbild 2023-01-02 kl. 12.34.56.png", "2023/01/02 12:34:56"},
      {"Danish", "Sk\u00e6rmbillede 2023-01-02 kl. 12.34.56.png", "2023/01/02 12:34:56"},
      {"Norwegian", "Skjermbilde 2023-01-02 kl. 12.34.56.png", "2023/01/02 12:34:56"},
      {"Finnish", "N\u00e4ytt\u00f6kuva 2023-01-02 kello 12.34.56.png", "2023/01/02 12:34:56"},
      {"Finnish, short", "N\u00e4ytt\u00f6kuva 2023-01-02 klo 12.34.56.png", "2023/01/02 12:34:56"},
      {"Polish", "Zrzut ekranu 2023-01-02 o 12.34.56.png", "2023/01/02 12:34:56"},
      {"Ukrainian",
       "\u0417\u043d\u0456\u043c\u043e\u043a \u0435\u043a\u0440\u0430\u043d\u0430 "
       "2023-01-02 \u043e 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Russian",
       "\u0421\u043d\u0438\u043c\u043e\u043a \u044d\u043a\u0440\u0430\u043d\u0430 "
       "2023-01-02 \u0432 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Czech", "Sn\u00edmek obrazovky 2023-01-02 v 12.34.56.png", "2023/01/02 12:34:56"},
      {"Croatian", "Snimka zaslona 2023-01-02 u 12.34.56.png", "2023/01/02 12:34:56"},
      {"Romanian", "Captur\u0103 de ecran 2023-01-02 la 12.34.56.png", "2023/01/02 12:34:56"},
      {"Greek",
       "\u03a3\u03c4\u03b9\u03b3\u03bc\u03b9\u03cc\u03c4\u03c5\u03c0\u03bf "
       "2023-01-02 \u03c3\u03c4\u03b9\u03c2 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Vietnamese", "\u1ea2nh m\u00e0n h\u00ecnh 2023-01-02 l\u00fac 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Indonesian", "Cuplikan Layar 2023-01-02 pukul 12.34.56.png", "2023/01/02 12:34:56"},
      {"Malay", "Syot Layar 2023-01-02 pada 12.34.56.png", "2023/01/02 12:34:56"},
      {"Turkish", "Ekran Resmi 2023-01-02 12.34.56.png", "2023/01/02 12:34:56"},
      {"Japanese", "\u30b9\u30af\u30ea\u30fc\u30f3\u30b7\u30e7\u30c3\u30c8 2023-01-02 12.34.56.png",
       "2023/01/02 12:34:56"},
      {"Japanese, 12-hour",
       "\u30b9\u30af\u30ea\u30fc\u30f3\u30b7\u30e7\u30c3\u30c8 2023-01-02 "
       "\u5348\u5f8c1.34.56.png",
       "2023/01/02 13:34:56"},
      {"Japanese, morning",
       "\u30b9\u30af\u30ea\u30fc\u30f3\u30b7\u30e7\u30c3\u30c8 2023-01-02 "
       "\u5348\u524d12.34.56.png",
       "2023/01/02 00:34:56"},
      {"Chinese", "\u622a\u5c4f2023-01-02 12.34.56.png", "2023/01/02 12:34:56"},
      {"Chinese, 12-hour", "\u5c4f\u5e55\u5feb\u7167 2019-01-02 \u4e0b\u53481.34.56.png",
       "2019/01/02 13:34:56"},
      {"Chinese, morning", "\u87a2\u5e55\u622a\u5716 2023-01-02 \u4e0a\u534811.34.56.png",
       "2023/01/02 11:34:56"},
      {"Korean", "\uc2a4\ud06c\ub9b0\uc0f7 2023-01-02 \uc624\ud6c4 1.34.56.png",
       "2023/01/02 13:34:56"},
      {"Korean, morning", "\uc2a4\ud06c\ub9b0\uc0f7 2023-01-02 \uc624\uc804 9.34.56.png",
       "2023/01/02 09:34:56"},
      // near misses: a half day on a 24-hour hour, a word no table holds, two digits of seconds
      {"Japanese, 13 in the afternoon",
       "\u30b9\u30af\u30ea\u30fc\u30f3 2023-01-02 \u5348\u5f8c13.34.56.png", "-"},
      {"unknown word", "Shot 2023-01-02 zu 12.34.56.png", "2023/01/02 12:00:00 (date)"},
      {"short seconds", "Bildschirmfoto 2023-01-02 um 12.34.5.png", "2023/01/02 12:00:00 (date)"},
  };
  // Many names differ by little more than a word, so the language tells best which case failed.
  for (const Case& c : cases) EXPECT_EQ(NameDate(c.name), c.expected) << c.language;
}

// Does for folders what NameDate does for files, without the nanoseconds and the UTC mark. The "
// (date)" ending tells a folder that gave just a day from one that also gave a time.
std::string FolderDate(std::string_view path) {
  SourceDate date;
  if (!DateFromFolderNames(path, kLastYear, date)) return "-";
  return CalendarText(date) + (date.dateOnly ? " (date)" : "");
}

// The file's own name does not count: IMG_20190714_101112.jpg in a plain folder gives nothing,
// while the same text as the name of a folder gives both day and time.
TEST(NameDate, FolderNames) {
  struct Case {
    const char* path;
    const char* expected;
  };
  // The search starts at the folder that holds the file and goes up: in "2019-07-14 Trip/a/b/c/"
  // the dated folder is the fourth and out of reach. For a date split over folders, the day folder
  // is the one that must be in reach: in "2019/07/14/raw/" the day is second and the year fourth,
  // and the date is found. Months need two digits, so "2019/7/14" fails. A folder name has no
  // extension to lose, so "2019-07-14 10.11.12" keeps its seconds, unlike a file name of that
  // form.
  const Case cases[] = {
      {"photos/2019-07-14 Trip/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      {"/home/u/2019/07/14/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      {"20190714_Beach/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      {"20190714/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      {"x/2019-07-14 10.11.12/DSC_1234.jpg", "2019/07/14 10:11:12"},
      {"x/IMG_20190714_101112/DSC_1234.jpg", "2019/07/14 10:11:12"},
      // the nearest folder first, up to three up
      {"2018-01-01/2019-07-14 Trip/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      {"2019-07-14 Trip/raw/jpeg/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      {"2019-07-14 Trip/a/b/c/DSC_1234.jpg", "-"},
      {"2019/07/14/raw/DSC_1234.jpg", "2019/07/14 12:00:00 (date)"},
      // never a year or a month alone, never the file's own name
      {"photos/2019/DSC_1234.jpg", "-"},
      {"photos/2019/07/DSC_1234.jpg", "-"},
      {"photos/2019-07/DSC_1234.jpg", "-"},
      {"photos/IMG_20190714_101112.jpg", "-"},
      {"IMG_20190714_101112.jpg", "-"},
      // near misses, as in file names
      {"2019/13/14/DSC_1234.jpg", "-"},
      {"2019/07/32/DSC_1234.jpg", "-"},
      {"1989/07/14/DSC_1234.jpg", "-"},
      {"2019/7/14/DSC_1234.jpg", "-"},
      {"201907145_x/DSC_1234.jpg", "-"},
      {"x20190714/DSC_1234.jpg", "-"},
      {"20191314_x/DSC_1234.jpg", "-"},
      {"12019-07-14 Trip/DSC_1234.jpg", "-"},
      {"./DSC_1234.jpg", "-"},
      {"/DSC_1234.jpg", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderDate(c.path), c.expected) << c.path;
}

TEST(NameDate, LastYearFollowsTheClock) {
  // The limit moves with the years, so just a floor is fixed for it.
  const int last = LastFileNameYear();
  EXPECT_GE(last, 2025);
  SourceDate date;
  // January 1 of the limit year itself must pass, as the bound is inclusive.
  EXPECT_TRUE(
      DateFromFileName(Concat({"IMG_", std::to_string(last), "0101_000000.jpg"}), last, date));
}

// The rows of the sample corpus that ask for the name alone.
TEST(NameDate, CorpusReference) {
  DORVANE_REQUIRE_CORPUS();
  std::ifstream in(test_files::CorpusDir() + "/sources/reference.tsv");
  // Stops if the file did not open, as the loop would then read no line.
  ASSERT_TRUE(in) << "no sources/reference.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    // The columns are split at tabs: the file, the sources asked for and the expected text. A
    // missing column leaves its string empty.
    std::istringstream fields(line);
    std::string file, sources, expected, source;
    std::getline(fields, file, '\t');
    std::getline(fields, sources, '\t');
    std::getline(fields, expected, '\t');
    // Rows that ask for another source, or for several, need more than the name and are passed
    // over. So is a line with too few columns, since its sources are empty.
    if (sources != "name") continue;
    SourceDate date;
    // The expected column is compared as it stands, so "-" in it means that the name must give no
    // date.
    EXPECT_EQ(DateFromFileName(file, kLastYear, date) ? CalendarText(date) : "-", expected) << file;
    ++rows;
  }
  // Without this, a corpus that has no such row would pass with nothing tested.
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace dorvane
