/*
 * Checks how Exif and GPS date tags are read from a file into a TagList, and how ExifWallClock and
 * GpsInstant turn that list into a SourceDate. Entry, its makers and Tiff build little-endian
 * files for the reading tests, while the parsing tests fill a TagList by hand and touch no file.
 * Text puts date, fraction and offset on one line, so one comparison covers all three. The corpus
 * tests repeat the checks on sample files and compare the source-date read with the date-only
 * read.
 */
#include "sources/exif_dates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

// One IFD entry to be: its values' bytes (little-endian) go in the value
// field or behind the directories.
struct Entry {
  std::uint16_t tag;
  std::uint16_t type;
  // Counts values, not bytes: three rationals have a count of 3 and take 24 bytes.
  std::uint32_t count;
  std::string bytes;
};

// The closing NUL is part of the value and of its count, so a 19-character date is stored with
// count 20.
Entry Ascii(std::uint16_t tag, std::string_view text) {
  std::string bytes(text);
  bytes += '\0';
  return {tag, 2, static_cast<std::uint32_t>(bytes.size()), bytes};
}

// Each value is a numerator and then a denominator, 32 bits each, so 3.5 seconds can be given as
// {35, 10}.
Entry Rationals(std::uint16_t tag, std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
  std::string bytes;
  for (const auto& [n, d] : values) {
    for (const std::uint32_t v : {n, d}) {
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF);
    }
  }
  return {tag, 5, static_cast<std::uint32_t>(values.size()), bytes};
}

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// A little-endian TIFF structure: IFD0, then the Exif and GPS IFDs when they
// have entries (their pointers added to IFD0), then the values.
std::string Tiff(std::vector<Entry> ifd0, const std::vector<Entry>& exif,
                 const std::vector<Entry>& gps) {
  // An IFD is a 2-byte entry count, 12 bytes for each entry and a 4-byte link to the next IFD. An
  // empty one is not written and so takes no room.
  const auto size = [](const std::vector<Entry>& ifd) {
    return ifd.empty() ? 0u : static_cast<std::uint32_t>(2 + 12 * ifd.size() + 4);
  };
  // The pointers must be added before any size is taken, because they lengthen IFD0 and move
  // everything behind it. Their bytes stay empty, and the loop below fills in the offset by tag
  // number.
  if (!exif.empty()) ifd0.push_back({34665, 4, 1, ""});
  if (!gps.empty()) ifd0.push_back({34853, 4, 1, ""});
  // In OneWalkListsEveryDateTag IFD0 ends up with 3 entries, the Exif IFD has 9 and the GPS IFD 3,
  // so they start at 8, 50 and 164 and the values at 206.
  const std::uint32_t exifAt = 8 + size(ifd0);
  const std::uint32_t gpsAt = exifAt + size(exif);
  std::uint32_t dataAt = gpsAt + size(gps);
  std::string out = "II";
  Put(out, 42, 2);
  Put(out, 8, 4);
  std::string data;
  // This order has to match the one the offsets were computed in. Entries are written as the
  // caller lists them, without sorting by tag.
  const std::vector<Entry>* ifds[] = {&ifd0, &exif, &gps};
  for (const std::vector<Entry>* ifd : ifds) {
    if (ifd->empty()) continue;
    Put(out, static_cast<std::uint32_t>(ifd->size()), 2);
    for (const Entry& e : *ifd) {
      Put(out, e.tag, 2);
      Put(out, e.type, 2);
      Put(out, e.count, 4);
      // The pointer tags are tested before the size, since their empty bytes would otherwise be
      // written as a zero offset.
      if (e.tag == 34665) {
        Put(out, exifAt, 4);
      } else if (e.tag == 34853) {
        Put(out, gpsAt, 4);
      } else if (e.bytes.size() <= 4) {
        // Values of up to four bytes sit in the entry itself, padded with zeros: "123" and its NUL
        // just fit, while "+01:00" takes 7 bytes and goes behind the directories.
        out += e.bytes + std::string(4 - e.bytes.size(), '\0');
      } else {
        Put(out, dataAt + static_cast<std::uint32_t>(data.size()), 4);
        data += e.bytes;
      }
    }
    Put(out, 0, 4);
  }
  return out + data;
}

// The fraction is the bare nanosecond count without leading zeros, so 0.04 s prints as .40000000.
// A zero fraction is left out, but a zero offset is printed, which tells "+00:00" from no offset
// at all.
std::string Text(const SourceDate& date) {
  std::string text = CalendarText(date);
  if (date.nanosecond != 0) text += Concat({" .", std::to_string(date.nanosecond)});
  if (date.utcOffsetMinutes) text += Concat({" ", std::to_string(*date.utcOffsetMinutes)});
  return text;
}

TEST(SourceDateTags, OneWalkListsEveryDateTag) {
  test_files::TempDir dir;
  // Each date has its own offset and sub-second tag: 36881 and 37521 go with 36867, 36882 and
  // 37522 with 36868, 36880 and 37520 with 306. The values all differ, so a mixed-up pairing shows
  // in the text.
  const std::string path = dir.Write(
      "all.tif",
      Tiff({Ascii(306, "2013:02:03 04:05:06")},
           {Ascii(36867, "2014:03:04 05:06:07"), Ascii(36868, "2015:04:05 06:07:08"),
            Ascii(36880, "+01:00"), Ascii(36881, "+09:00"), Ascii(36882, "-05:30"),
            Ascii(37520, "5"), Ascii(37521, "123"), Ascii(37522, "04"), Ascii(37383, "xx")},
           {Ascii(29, "2017:06:07"), Rationals(7, {{1, 1}, {2, 1}, {35, 10}}), Ascii(1, "N")}));
  ImageStream stream;
  TagList tags;
  ASSERT_TRUE(ReadSourceDateTags(path, stream, tags, nullptr, ReadMode::kStrict));
  SourceDate date;
  ASSERT_TRUE(ExifWallClock(tags, ExifDateTag::kOriginal, date));
  EXPECT_EQ(Text(date), "2014/03/04 05:06:07 .123000000 540");
  ASSERT_TRUE(ExifWallClock(tags, ExifDateTag::kDigitized, date));
  // "04" is a decimal fraction, so its leading zero counts: 40 ms, not 4 ns or 400 ms.
  EXPECT_EQ(Text(date), "2015/04/05 06:07:08 .40000000 -330");
  ASSERT_TRUE(ExifWallClock(tags, ExifDateTag::kModify, date));
  EXPECT_EQ(Text(date), "2013/02/03 04:05:06 .500000000 60");
  ASSERT_TRUE(GpsInstant(tags, date));
  EXPECT_EQ(date.kind, SourceDate::Kind::kInstant);
  EXPECT_EQ(Text(date), "2017/06/07 01:02:03 .500000000");
  // Nothing else is put into words.
  EXPECT_EQ(tags.IndexOfName("37383"), -1);
  EXPECT_EQ(tags.IndexOfName("GPS:1"), -1);

  // The date-only read of the run lists the shooting date alone, as before.
  TagList dateTags;
  ASSERT_TRUE(ReadShootingDateTags(path, dateTags));
  EXPECT_EQ(dateTags.Values("36867"), tags.Values("36867"));
  EXPECT_EQ(dateTags.IndexOfName("36868"), -1);
  EXPECT_EQ(dateTags.IndexOfName("GPS:29"), -1);
}

TEST(SourceDateTags, AfterTheDateReadTheSameStreamCostsNoSystemCall) {
  test_files::TempDir dir;
  const std::string path =
      dir.Write("digitized.tif", Tiff({}, {Ascii(36868, "2015:04:05 06:07:08")}, {}));
  ImageStream stream;
  TagList tags;
  ASSERT_TRUE(ReadShootingDateTags(path, stream, tags, nullptr, ReadMode::kWide));
  // The read succeeds without a shooting date, so its result alone does not tell whether one was
  // found.
  EXPECT_EQ(tags.IndexOfName("36867"), -1);
  // The counter belongs to the class, not to one stream, so nothing else may read between this
  // line and the comparison.
  const std::uint64_t reads = ImageStream::ReadCallCount();
  ASSERT_TRUE(ReadSourceDateTags(path, stream, tags, nullptr, ReadMode::kWide));
  EXPECT_EQ(ImageStream::ReadCallCount(), reads);
  EXPECT_EQ(stream.OpenCount(), 1u);
  SourceDate date;
  EXPECT_TRUE(ExifWallClock(tags, ExifDateTag::kDigitized, date));
}

TEST(ExifDates, OffsetsAndSubSeconds) {
  struct Case {
    const char* offset;
    const char* subSeconds;
    const char* expected;
  };
  // A bad offset or fraction is dropped and the date itself still stands. Digits beyond the ninth
  // are below a nanosecond, so "0000000001" gives no fraction. A blank offset, a one-digit hour, a
  // missing sign, 24 hours and 60 minutes all count as no offset.
  const Case cases[] = {
      {"+09:00", "1", "2014/03/04 05:06:07 .100000000 540"},
      {"-00:30", "0000000001", "2014/03/04 05:06:07 -30"},
      {"+00:00", "999999999", "2014/03/04 05:06:07 .999999999 0"},
      {"   :  ", "  ", "2014/03/04 05:06:07"},
      {"+9:00", "1a", "2014/03/04 05:06:07"},
      {"+24:00", "-1", "2014/03/04 05:06:07"},
      {"+09:60", "", "2014/03/04 05:06:07"},
      {"09:00", "1.5", "2014/03/04 05:06:07"},
  };
  for (const Case& c : cases) {
    TagList tags;
    tags.Add("36867=2014/03/04 05:06:07");
    tags.Add(std::string("36881=") + c.offset);
    tags.Add(std::string("37521=") + c.subSeconds);
    SourceDate date;
    ASSERT_TRUE(ExifWallClock(tags, ExifDateTag::kOriginal, date));
    EXPECT_EQ(Text(date), c.expected) << c.offset << " " << c.subSeconds;
  }
  // An offset alone makes no date, and 30 February is refused although its form is right.
  TagList noDate;
  noDate.Add("36881=+09:00");
  noDate.Add("36868=2014:02:30 00:00:00");
  SourceDate date;
  EXPECT_FALSE(ExifWallClock(noDate, ExifDateTag::kOriginal, date));
  EXPECT_FALSE(ExifWallClock(noDate, ExifDateTag::kDigitized, date));
}

TEST(ExifDates, GpsInstant) {
  struct Case {
    const char* day;
    const char* time;
    const char* expected;
  };
  // The time must be exactly three numbers, with hours below 24 and minutes below 60, and a
  // fraction is accepted on the seconds but not on the hours. The last second of 1999 is refused
  // and the first of 2000 accepted. The day must exist and be written with colons.
  const Case cases[] = {
      {"2017:06:07", "1.00000000,2.00000000,3.00000000", "2017/06/07 01:02:03"},
      {"2000:01:01", "0.00000000,0.00000000,0.00000000", "2000/01/01 00:00:00"},
      {"2017:06:07", "23.00000000,59.00000000,59.99000000", "2017/06/07 23:59:59 .990000000"},
      {"1999:12:31", "23.00000000,59.00000000,59.00000000", "-"},
      {"1970:01:01", "0.00000000,0.00000000,0.00000000", "-"},
      {"2017:06:07", "24.00000000,0.00000000,0.00000000", "-"},
      {"2017:06:07", "1.50000000,2.00000000,3.00000000", "-"},
      {"2017:06:07", "1.00000000,60.00000000,3.00000000", "-"},
      {"2017:06:07", "1.00000000,2.00000000", "-"},
      {"2017:06:07", "1.00000000,2.00000000,3.00000000,4.00000000", "-"},
      {"2017:06:07", "", "-"},
      {"2017-06-07", "1.00000000,2.00000000,3.00000000", "-"},
      {"2017:02:29", "1.00000000,2.00000000,3.00000000", "-"},
      {"", "1.00000000,2.00000000,3.00000000", "-"},
  };
  for (const Case& c : cases) {
    TagList tags;
    tags.Add(std::string("GPS:29=") + c.day);
    tags.Add(std::string("GPS:7=") + c.time);
    SourceDate date;
    // Text is called only when GpsInstant succeeds, so a date left over or half filled by a
    // failure is never compared.
    EXPECT_EQ(GpsInstant(tags, date) ? Text(date) : "-", c.expected) << c.day << " " << c.time;
  }
}

TEST(SourceDateTags, CorpusSourceFiles) {
  DORVANE_REQUIRE_CORPUS();
  const std::string dir = test_files::CorpusDir() + "/sources/";
  // The list is shared by the three reads, so each read has to replace what the last one left: the
  // digitized date of the first file must not turn up in the third.
  TagList tags;
  SourceDate date;
  ImageStream digitized;
  ASSERT_TRUE(
      ReadSourceDateTags(dir + "digitized-only.jpg", digitized, tags, nullptr, ReadMode::kWide));
  EXPECT_FALSE(ExifWallClock(tags, ExifDateTag::kOriginal, date));
  ASSERT_TRUE(ExifWallClock(tags, ExifDateTag::kDigitized, date));
  EXPECT_EQ(Text(date), "2015/04/05 06:07:08");

  ImageStream gps;
  ASSERT_TRUE(ReadSourceDateTags(dir + "gps-only.jpg", gps, tags, nullptr, ReadMode::kWide));
  ASSERT_TRUE(GpsInstant(tags, date));
  EXPECT_EQ(Text(date), "2017/06/07 01:02:03");  // 10:02:03 in Tokyo

  ImageStream modify;
  ASSERT_TRUE(ReadSourceDateTags(dir + "modify-only.jpg", modify, tags, nullptr, ReadMode::kWide));
  EXPECT_FALSE(ExifWallClock(tags, ExifDateTag::kOriginal, date));
  EXPECT_FALSE(ExifWallClock(tags, ExifDateTag::kDigitized, date));
  EXPECT_FALSE(GpsInstant(tags, date));
  ASSERT_TRUE(ExifWallClock(tags, ExifDateTag::kModify, date));
  EXPECT_EQ(Text(date), "2013/02/03 04:05:06");
}

// Over every sample file: the source-date read answers as the date-only
// read and finds the same shooting date.
TEST(SourceDateTags, CorpusSameAnswerAndShootingDate) {
  DORVANE_REQUIRE_CORPUS();
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test_files::CorpusDir())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    for (const ReadMode mode : {ReadMode::kStrict, ReadMode::kWide}) {
      TagList dateTags;
      TagList sourceTags;
      ImageStream stream;
      // Files that cannot be read as images may be among these too; what counts is that both reads
      // give the same answer in the same mode.
      const bool read = ReadShootingDateTags(path, dateTags, mode);
      EXPECT_EQ(ReadSourceDateTags(path, stream, sourceTags, nullptr, mode), read) << path;
      EXPECT_EQ(sourceTags.Values("36867"), dateTags.Values("36867")) << path;
    }
    ++files;
  }
  // Without a lower bound the test would pass on an empty directory, having compared nothing.
  EXPECT_GT(files, 10);
}

}  // namespace
}  // namespace dorvane
