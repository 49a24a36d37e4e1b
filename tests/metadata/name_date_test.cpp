/*
 * Checks which dates DateFromFileName finds in file names and which near misses it refuses.
 * NameDate turns a result into text, with "-" for no date, so a table row needs only two strings.
 * The pattern table runs with a fixed last year and gives the same answer in any year; a separate
 * test ties the limit to the clock. The corpus test takes its names and dates from the reference
 * table and needs only the text of a name, not the file.
 */
#include "metadata/name_date.h"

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

// The fraction appears only when it is not zero, as the plain nanosecond count: a name ending in
// 789 milliseconds gives ".789000000". Rows without milliseconds therefore also check that none
// were made up.
std::string NameDate(std::string_view name) {
  SourceDate date;
  if (!DateFromFileName(name, kLastYear, date)) return "-";
  std::string text = CalendarText(date);
  if (date.nanosecond != 0) text += Concat({".", std::to_string(date.nanosecond)});
  return text;
}

TEST(NameDate, Patterns) {
  struct Case {
    const char* name;
    const char* expected;
  };
  // Digits touching a match spoil it: "120230102_123456" and "20230102_1234567" give nothing. A
  // dashed date survives a spoiled time, so "12.34.567" falls back to noon, while a compact date
  // without a time counts only with a WA number behind it. With PM, 1 becomes 13 and 12 stays;
  // with AM, 12 becomes 0; 13 with PM is refused. The bytes E2 80 AF are a narrow no-break space
  // in UTF-8, and the escape ends before "PM" because P is not a hex digit. Dates in directory
  // names do not count.
  const Case cases[] = {
      // YYYYMMDD[_-]HHMMSS[mmm]
      {"IMG_20230102_123456.jpg", "2023/01/02 12:34:56"},
      {"VID_20230102_123456.mp4", "2023/01/02 12:34:56"},
      {"PXL_20230102_123456789.jpg", "2023/01/02 12:34:56.789000000"},
      {"Screenshot_20230102-123456.png", "2023/01/02 12:34:56"},
      {"20230102_123456.jpg", "2023/01/02 12:34:56"},
      {"IMG_20230102_123456_HDR~2.jpg", "2023/01/02 12:34:56"},
      {"PXL_20230102_123456789.MP.jpg", "2023/01/02 12:34:56.789000000"},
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
      // the date alone, at noon
      {"IMG-20190708-WA0003.jpg", "2019/07/08 12:00:00"},
      {"VID-20190708-WA12.mp4", "2019/07/08 12:00:00"},
      {"AUD-20190708-WA0001.opus", "2019/07/08 12:00:00"},
      {"PTT-20190708-WA0001.opus", "2019/07/08 12:00:00"},
      {"img-20190708-wa0003.jpg", "2019/07/08 12:00:00"},
      {"party 2021-05-06.jpg", "2021/05/06 12:00:00"},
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
      {"2023-01-02 12.34.567.jpg", "2023/01/02 12:00:00"},
      {"IMG-20190708-WA.jpg", "-"},
      {"IMG-20190708-XA0003.jpg", "-"},
      {"IMG-201907080-WA0003.jpg", "-"},
      {"photos/2023-01-02/DSC_1234.jpg", "-"},
      {"IMG_20230102_123456/DSC_1234.jpg", "-"},
      {"2023-01-02 12.34.56", "2023/01/02 12:00:00"},  // the ".56" is taken for an extension
      {"", "-"},
      {".jpg", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameDate(c.name), c.expected) << c.name;
}

// The name is built from the limit itself, so the test shows that the last year is still accepted.
// The first check is only a lower bound because the value moves with the clock.
TEST(NameDate, LastYearFollowsTheClock) {
  const int last = LastFileNameYear();
  EXPECT_GE(last, 2025);
  SourceDate date;
  EXPECT_TRUE(
      DateFromFileName(Concat({"IMG_", std::to_string(last), "0101_000000.jpg"}), last, date));
}

// The rows of the sample corpus that ask for the name alone.
TEST(NameDate, CorpusReference) {
  DORVANE_REQUIRE_CORPUS();
  std::ifstream in(test_files::CorpusDir() + "/sources/reference.tsv");
  ASSERT_TRUE(in) << "no sources/reference.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, sources, expected, source;
    std::getline(fields, file, '\t');
    std::getline(fields, sources, '\t');
    std::getline(fields, expected, '\t');
    // Only rows whose list is exactly "name" count; a list such as "name,xmp" could be answered by
    // another source. The heading is dropped here too, as long as its second field is not "name".
    if (sources != "name") continue;
    SourceDate date;
    EXPECT_EQ(DateFromFileName(file, kLastYear, date) ? CalendarText(date) : "-", expected) << file;
    ++rows;
  }
  // Without this, a table with no matching rows would pass with nothing compared.
  EXPECT_GT(rows, 0);
}

}  // namespace
}  // namespace dorvane
