/*
 * Checks that the details files of an iCloud export (CSV) are recognised, parsed and turned into
 * dates. The tests build up in layers: the date text alone, rows parsed from text in memory, the
 * file names that count, a whole folder read through a DirectoryListing, and last the lookup
 * through FileDates. Bad input is expected to leave a reason behind, either on its row or in the
 * list of problems, so the messages are compared as well as the dates.
 */
#include "sources/icloud.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sources/file_dates.h"
#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

// Gives "-" for text the parser refuses, so that good and bad cases share one table. The kind is
// checked here because CalendarText writes an instant and a wall clock time alike.
std::string DateText(std::string_view text) {
  SourceDate date;
  if (!ParseICloudDate(text, date)) return "-";
  EXPECT_EQ(date.kind, SourceDate::Kind::kInstant);
  return CalendarText(date);
}

TEST(ICloudDate, OriginalCreationDate) {
  struct Case {
    const char* text;
    const char* expected;  // UTC
  };
  // The 12-hour clock needs the most care: 8:31 PM is 8 + 12 = 20:31, but 12:05 AM is 00:05 and
  // 12:05 PM stays 12:05. Hours 0 and 13 are refused, as that clock runs from 1 to 12. November 31
  // has the right shape and fails on the calendar.
  const Case cases[] = {
      {"Tuesday November 19,2024 8:31 AM GMT", "2024/11/19 08:31:00"},
      {"Tuesday November 19,2024 8:31 PM GMT", "2024/11/19 20:31:00"},
      {"Sunday January 1,2023 12:05 AM GMT", "2023/01/01 00:05:00"},
      {"Sunday January 1,2023 12:05 PM GMT", "2023/01/01 12:05:00"},
      {"Monday February 29,2016 11:59 PM GMT", "2016/02/29 23:59:00"},
      {" Wed Jan 04, 2023 07:00 am GMT ", "2023/01/04 07:00:00"},
      // not such a date
      {"Tuesday November 19,2024 8:31 AM", "-"},
      {"Tuesday November 19,2024 8:31 AM PST", "-"},
      {"Tuesday November 19,2024 13:31 PM GMT", "-"},
      {"Tuesday November 19,2024 0:31 AM GMT", "-"},
      {"Tuesday November 19,2024 8:61 AM GMT", "-"},
      {"Tuesday November 31,2024 8:31 AM GMT", "-"},
      {"Tuesday Brumaire 19,2024 8:31 AM GMT", "-"},
      {"Someday November 19,2024 8:31 AM GMT", "-"},
      {"Tuesday November 19 2024 8:31 AM GMT", "-"},
      {"Tuesday November 19,20245 8:31 AM GMT", "-"},
      {"Tuesday November 123,2024 8:31 AM GMT", "-"},
      {"2024-11-19T08:31:00Z", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateText(c.text), c.expected) << c.text;
}

// Ends in CRLF, while some rows below end in a bare LF, so one text can mix both line ends.
constexpr std::string_view kHeading =
    "imgName,fileChecksum,favorite,hidden,deleted,originalCreationDate,viewCount,importDate\r\n";

TEST(ICloudDetails, RowsByNameAndReasonsForBrokenOnes) {
  const std::string text =
      Concat({kHeading,
              "IMG_0001.JPG,abc=,no,no,no,\"Tuesday November 19,2024 8:31 AM GMT\",3,\"Tuesday "
              "November 19,2024 9:00 AM GMT\"\r\n",
              "IMG_0002.HEIC,def=,yes,no,no,\"Monday March 4,2019 11:02 PM GMT\",0,\r\n",
              "IMG_0003.JPG,ghi=,no,no,no,\"yesterday\",0,\r\n",  // no date
              "IMG_0004.JPG,\"broken,no,no,no,\r\n",              // runs into the next row
              "IMG_0005.JPG,jkl=,no,no,no,\"Monday March 4,2019 11:02 PM GMT\"\r\n"});
  ICloudDetails details;
  ParseICloudDetails(text, "Photo Details.csv", details);
  // The open quote of IMG_0004 swallows the line end and the start of IMG_0005 up to the quote
  // before "Monday", so both are lost and three rows remain. The undated row still counts, as it
  // carries its reason.
  ASSERT_EQ(details.rows.size(), 3u);
  EXPECT_TRUE(details.rows.at("IMG_0001.JPG").dated);
  EXPECT_EQ(CalendarText(details.rows.at("IMG_0001.JPG").date), "2024/11/19 08:31:00");
  EXPECT_EQ(CalendarText(details.rows.at("IMG_0002.HEIC").date), "2019/03/04 23:02:00");
  EXPECT_FALSE(details.rows.at("IMG_0003.JPG").dated);
  EXPECT_NE(details.rows.at("IMG_0003.JPG").reason.find("line 4"), std::string::npos)
      << details.rows.at("IMG_0003.JPG").reason;
  ASSERT_EQ(details.problems.size(), 1u);
  // The open quote runs into the next line, as a quoted field may; the
  // record then ends badly and the reader goes on after it.
  EXPECT_EQ(details.problems[0], "Photo Details.csv: line 5: text after a closing quote");

  // Columns wherever the heading puts them; a short row is a problem.
  ICloudDetails moved;
  // The date of a.jpg holds no comma, so it stays one field without quotes, but it lacks the form
  // of a date. The line "only" has one field where the heading names two.
  ParseICloudDetails(
      "originalCreationDate,imgName\nSunday January 1 2023,a.jpg\n\"Sunday January 1,2023 1:00 "
      "PM GMT\",b.jpg\nonly\n",
      "Photo Details-1.csv", moved);
  EXPECT_FALSE(moved.rows.at("a.jpg").dated);
  EXPECT_EQ(CalendarText(moved.rows.at("b.jpg").date), "2023/01/01 13:00:00");
  ASSERT_EQ(moved.problems.size(), 1u);
  EXPECT_EQ(moved.problems[0], "Photo Details-1.csv: line 4: too few fields");

  // No heading of the export: nothing at all.
  ICloudDetails other;
  ParseICloudDetails("name,date\na.jpg,x\n", "Photo Details.csv", other);
  EXPECT_TRUE(other.rows.empty());
  ASSERT_EQ(other.problems.size(), 1u);
}

TEST(ICloudDetails, FileNames) {
  // The extension may be in either case, the rest may not: "Photo Details-12.CSV" passes and
  // "photo details.csv" fails. A hyphen must be followed by a number.
  for (const char* name : {"Photo Details.csv", "Photo Details-1.csv", "Photo Details-12.CSV"}) {
    EXPECT_TRUE(IsICloudDetailsName(name)) << name;
  }
  for (const char* name : {"Photo Details-.csv", "Photo Details-a.csv", "Photo Details 1.csv",
                           "Photo Details.csv.bak", "photo details.csv", "Photo Details.txt"}) {
    EXPECT_FALSE(IsICloudDetailsName(name)) << name;
  }
}

TEST(ICloudDetails, EveryDetailsFileOfTheFolderInNameOrder) {
  test_files::TempDir dir;
  dir.Write("Photo Details.csv",
            Concat({kHeading, "a.jpg,,,,,\"Sunday January 1,2023 1:00 PM GMT\",,\n"}));
  // Names a.jpg again with another day, to show which file wins, and writes é as e with U+0301,
  // which must be found under the composed name.
  dir.Write("Photo Details-1.csv",
            Concat({kHeading, "a.jpg,,,,,\"Monday January 2,2023 1:00 PM GMT\",,\n",
                    "cafe\xCC\x81.jpg,,,,,\"Monday January 2,2023 2:00 PM GMT\",,\n"}));
  // Were this file read, z.jpg would make a third row.
  dir.Write("Photo Details-2.csv.bak",
            Concat({kHeading, "z.jpg,,,,,\"Monday January 2,2023 2:00 PM GMT\",,\n"}));
  DirectoryListing listing;
  ASSERT_TRUE(DirectoryListing::Read(dir.path(), listing));
  const ICloudDetails details = ReadICloudDetails(dir.path(), listing);
  EXPECT_EQ(details.files.size(), 2u);
  // a.jpg stands in both files and counts once: the row read first stays.
  EXPECT_EQ(details.rows.size(), 2u);
  // "Photo Details-1.csv" sorts before "Photo Details.csv"
  EXPECT_EQ(CalendarText(details.rows.at("a.jpg").date), "2023/01/02 13:00:00");
  EXPECT_TRUE(details.rows.at("caf\xC3\xA9.jpg").dated);
  EXPECT_TRUE(details.problems.empty());
}

// Through FileDates: the row's date, a row that is no date said as the
// details file's fault, and a details file that is no regular file said for
// the names it might have held.
TEST(ICloudDetails, FileDatesSayWhyARowGaveNoDate) {
  test_files::TempDir dir;
  dir.Write("a/Photo Details.csv",
            Concat({kHeading, "x.jpg,,,,,\"Sunday January 1,2023 1:00 PM GMT\",,\n",
                    "y.jpg,,,,,\"soon\",,\n"}));
  const std::string x = dir.Write("a/x.jpg", "no metadata");
  const std::string y = dir.Write("a/y.jpg", "no metadata");
  const std::string z = dir.Write("b/z.jpg", "no metadata");
  // A directory under the name of a details file matches by name but cannot be read as one.
  std::filesystem::create_directories(dir.path() + "/b/Photo Details-1.csv");
  DirectoryListings listings;
  // Makes a new FileDates for each path over the same listings. The error is taken after Find, as
  // it explains that lookup.
  const auto find = [&](const std::string& path, SourceDate& date, SidecarError& error) {
    ImageStream stream;
    FileDates dates(path, stream, &listings, {ReadMode::kWide, 2027, false});
    const bool found = dates.Find(DateSource::kICloud, date);
    error = dates.SidecarErrorOf(DateSource::kICloud);
    return found;
  };
  SourceDate date;
  SidecarError error;
  ASSERT_TRUE(find(x, date, error));
  EXPECT_EQ(CalendarText(date), "2023/01/01 13:00:00");
  EXPECT_EQ(error.fault, SidecarFault::kNone);
  EXPECT_FALSE(find(y, date, error));
  EXPECT_EQ(error.fault, SidecarFault::kNoDate);
  // The fault lies with the CSV that holds "soon", so its path is named and not that of y.jpg.
  EXPECT_EQ(error.path, dir.path() + "/a/Photo Details.csv");
  EXPECT_FALSE(find(z, date, error));
  EXPECT_EQ(error.fault, SidecarFault::kNotRegular);
}

}  // namespace
}  // namespace dorvane
