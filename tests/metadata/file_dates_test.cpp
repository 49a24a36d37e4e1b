#include "metadata/file_dates.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

constexpr int kLastYear = 2027;

// The date as the run would stamp it without --use-offset: a wall clock as
// it stands, an instant in the local time.
std::string LocalText(const SourceDate& date) {
  if (date.kind == SourceDate::Kind::kWallClock) return CalendarText(date);
  const std::time_t when = static_cast<std::time_t>(date.unixSeconds);
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// Every row of the sample corpus's reference: the date and the source the
// first source of the row's list gives, in Tokyo time.
TEST(FileDates, CorpusReference) {
  DORVANE_REQUIRE_CORPUS();
  const test_files::ScopedEnv tz("TZ", "Asia/Tokyo");
  const std::string dir = test_files::CorpusDir() + "/sources/";
  std::ifstream in(dir + "reference.tsv");
  ASSERT_TRUE(in);
  std::string line;
  std::getline(in, line);  // the heading
  DirectoryListings listings;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, list, expected, source;
    std::getline(fields, file, '\t');
    std::getline(fields, list, '\t');
    std::getline(fields, expected, '\t');
    std::getline(fields, source, '\t');
    std::vector<DateSource> sources;
    std::string error;
    ASSERT_TRUE(ParseDateSources(list, sources, error)) << error;
    ImageStream stream;
    FileDates dates(dir + file, stream, &listings, {ReadMode::kWide, kLastYear, false});
    SourceDate date;
    const int found = dates.FindFirst(sources, date);
    EXPECT_EQ(found >= 0 ? LocalText(date) : "-",
              test_files::SourcesReferenceExpected(file, list, expected))
        << file << " " << list;
    EXPECT_EQ(found >= 0 ? std::string(DateSourceName(sources[found])) : "-", source) << file;
    ++rows;
  }
  EXPECT_GT(rows, 10);
}

// A file whose shooting date answers first costs what the run's read costs
// today: one open, the date-only read, no directory listed, no sidecar.
TEST(FileDates, ExifFirstReadsNothingElse) {
  test_files::TempDir dir;
  const std::string path =
      dir.Write("IMG_20230102_123456.jpg", test_files::ExifJpeg("2008:05:30 15:56:01"));
  dir.Write("IMG_20230102_123456.jpg.json", R"({"photoTakenTime": {"timestamp": "1"}})");
  dir.Write("IMG_20230102_123456.xmp", "<x/>");

  ImageStream plain;
  TagList tags;
  const std::uint64_t before = ImageStream::ReadCallCount();
  ASSERT_TRUE(ReadShootingDateTags(path, plain, tags, nullptr, ReadMode::kWide));
  const std::uint64_t plainReads = ImageStream::ReadCallCount() - before;

  DirectoryListings listings;
  ImageStream stream;
  FileDates dates(path, stream, &listings, {ReadMode::kWide, kLastYear, false});
  SourceDate date;
  const std::uint64_t start = ImageStream::ReadCallCount();
  ASSERT_EQ(dates.FindFirst(AllDateSources(), date), 0);
  EXPECT_EQ(ImageStream::ReadCallCount() - start, plainReads);
  EXPECT_EQ(stream.OpenCount(), 1u);
  EXPECT_EQ(listings.Size(), 0u);
  EXPECT_TRUE(dates.SidecarsRead().empty());
  EXPECT_EQ(dates.ListingUsed(), nullptr);
  EXPECT_EQ(CalendarText(date), "2008/05/30 15:56:01");
}

TEST(FileDates, SourcesInTheOrderAsked) {
  test_files::TempDir dir;
  // No Exif date at all; a Takeout and an XMP sidecar, and a date in the name.
  const std::string path = dir.Write("IMG_20230102_123456.jpg", test_files::ExifJpeg(""));
  dir.Write("IMG_20230102_123456.jpg.supplemental-metadata.json",
            R"({"photoTakenTime": {"timestamp": "1600000000"}})");
  dir.Write("IMG_20230102_123456.JPG.XMP",
            "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
            "exif:DateTimeOriginal='2018-02-03T04:05:06+01:00'/>");
  struct Case {
    const char* list;
    const char* expected;
  };
  const Case cases[] = {
      {"exif", "-"},
      {"exif,takeout,xmp,name", "takeout 2020/09/13 12:26:40"},
      {"xmp,takeout", "xmp 2018/02/03 04:05:06"},
      {"name,xmp", "name 2023/01/02 12:34:56"},
      {"gps,digitized,modify", "-"},
  };
  DirectoryListings listings;
  for (const Case& c : cases) {
    std::vector<DateSource> sources;
    std::string error;
    ASSERT_TRUE(ParseDateSources(c.list, sources, error));
    ImageStream stream;
    FileDates dates(path, stream, &listings, {ReadMode::kWide, kLastYear, false});
    SourceDate date;
    const int found = dates.FindFirst(sources, date);
    const std::string got =
        found < 0 ? "-" : Concat({DateSourceName(sources[found]), " ", CalendarText(date)});
    EXPECT_EQ(got, c.expected) << c.list;
    if (found >= 0 && sources[found] != DateSource::kName) {
      EXPECT_EQ(dates.ListingUsed(), listings.Get(dir.path()).get()) << c.list;
    }
    if (found >= 0 && sources[found] == DateSource::kXmp) {
      EXPECT_EQ(date.utcOffsetMinutes, 60);
      EXPECT_EQ(dates.SidecarsRead(),
                std::vector<std::string>{dir.path() + "/IMG_20230102_123456.JPG.XMP"});
    }
  }
  EXPECT_EQ(listings.Size(), 1u);  // one listing for the directory, shared

  // Without shared listings the object lists the directory itself.
  ImageStream stream;
  FileDates alone(path, stream, nullptr, {ReadMode::kWide, kLastYear, false});
  SourceDate date;
  EXPECT_TRUE(alone.Find(DateSource::kTakeout, date));
}

// With details asked for, the shooting date comes with its offset and
// sub-seconds; without, exactly as the run reads it today.
TEST(FileDates, ExifDetailsOnlyWhenAsked) {
  test_files::TempDir dir;
  // The corpus's JPEG layout is not needed: a bare TIFF structure holds the
  // Exif IFD with the date, its offset and its sub-seconds.
  std::string tiff("II\x2A\0\x08\0\0\0", 8);
  const auto put = [&tiff](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  const auto entry = [&put](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                            std::uint32_t value) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);
  };
  put(1, 2);  // IFD0: the Exif IFD pointer
  entry(34665, 4, 1, 26);
  put(0, 4);
  put(3, 2);  // the Exif IFD at 26: three entries, values from 68
  entry(36867, 2, 20, 68);
  entry(36881, 2, 7, 88);
  entry(37521, 2, 3, '2' | '5' << 8);  // "25" in the value field
  put(0, 4);
  tiff += std::string("2014:03:04 05:06:07\0", 20) + std::string("-03:30\0", 7);
  const std::string path = dir.Write("offset.tif", tiff);
  for (const bool details : {false, true}) {
    ImageStream stream;
    FileDates dates(path, stream, nullptr, {ReadMode::kStrict, kLastYear, details});
    SourceDate date;
    ASSERT_TRUE(dates.Find(DateSource::kExif, date)) << details;
    EXPECT_EQ(CalendarText(date), "2014/03/04 05:06:07");
    EXPECT_EQ(date.utcOffsetMinutes, details ? std::optional<int>(-210) : std::nullopt);
    EXPECT_EQ(date.nanosecond, details ? 250000000 : 0);
  }
}

// A movie's exif date is its creation instant, the moment the wide read
// shows as local wall-clock time.
TEST(FileDates, CorpusMoviesAreInstants) {
  DORVANE_REQUIRE_CORPUS();
  const test_files::ScopedEnv tz("TZ", "Asia/Tokyo");
  const std::string dir = test_files::CorpusDir() + "/wide/";
  int movies = 0;
  for (const char* file :
       {"QuickTime.mov", "keys-offset.mov", "mvhd-utc.mp4", "mvhd-v1.mov", "no-date.mp4"}) {
    TagList tags;
    ASSERT_TRUE(ReadShootingDateTags(dir + file, tags, ReadMode::kWide)) << file;
    ImageStream stream;
    FileDates dates(dir + file, stream, nullptr, {ReadMode::kWide, kLastYear, false});
    SourceDate date;
    const bool found = dates.Find(DateSource::kExif, date);
    EXPECT_EQ(found ? LocalText(date) : "", tags.Values("36867")) << file;
    if (found) {
      EXPECT_EQ(date.kind, SourceDate::Kind::kInstant) << file;
      ++movies;
    }
  }
  EXPECT_GE(movies, 3);
}

}  // namespace
}  // namespace dorvane
