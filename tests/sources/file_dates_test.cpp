#include "sources/file_dates.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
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

const char* FaultName(SidecarFault fault) {
  switch (fault) {
    case SidecarFault::kNone:
      return "none";
    case SidecarFault::kListingRefused:
      return "listing refused";
    case SidecarFault::kReadRefused:
      return "read refused";
    case SidecarFault::kNotRegular:
      return "not regular";
    case SidecarFault::kTooLarge:
      return "too large";
    case SidecarFault::kNoDate:
      return "no date";
  }
  return "?";
}

constexpr const char* kPhoto = "IMG_20230102_123456.jpg";

// What the sources xmp, takeout and name give for the photo in `dir`: the
// source found and each sidecar's fault, as one line.
std::string SourcesOf(const std::string& dir) {
  std::vector<DateSource> sources;
  std::string error;
  EXPECT_TRUE(ParseDateSources("xmp,takeout,name", sources, error));
  ImageStream stream;
  DirectoryListings listings;
  FileDates dates(dir + "/" + kPhoto, stream, &listings, {ReadMode::kWide, kLastYear, false});
  SourceDate date;
  const int found = dates.FindFirst(sources, date);
  const SidecarError& xmp = dates.SidecarErrorOf(DateSource::kXmp);
  const SidecarError& takeout = dates.SidecarErrorOf(DateSource::kTakeout);
  std::string line = found < 0 ? "-" : std::string(DateSourceName(sources[found]));
  line += std::string(", xmp ") + FaultName(xmp.fault);
  if (xmp.error != 0) line += std::string(" (") + std::strerror(xmp.error) + ")";
  line += std::string(", takeout ") + FaultName(takeout.fault);
  if (dates.Refusal().Refused()) line += ", refused";
  return line;
}

// A sidecar that gives no date says why, and the next source is tried; one
// that is not a regular file is never opened; one the system refuses ends
// the search.
TEST(FileDates, SidecarsThatGiveNoDateSayWhy) {
  const std::string goodXmp =
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' exif:DateTimeOriginal='2018-02-03T04:05:06'/>";
  struct Case {
    const char* what;
    std::function<void(test_files::TempDir&)> make;
    const char* expected;
  };
  const std::string xmpName = std::string(kPhoto) + ".xmp";
  const std::string jsonName = std::string(kPhoto) + ".json";
  const auto sparse = [](const std::string& path, off_t size) {
    ASSERT_EQ(truncate(path.c_str(), size), 0);
  };
  const Case cases[] = {
      {"no sidecars", [](test_files::TempDir&) {}, "name, xmp none, takeout none"},
      {"a good sidecar", [&](test_files::TempDir& d) { d.Write(xmpName, goodXmp); },
       "xmp, xmp none, takeout none"},
      {"a broken XMP sidecar", [&](test_files::TempDir& d) { d.Write(xmpName, "<x:xmpmeta"); },
       "name, xmp no date, takeout none"},
      {"an XMP sidecar without a date",
       [&](test_files::TempDir& d) { d.Write(xmpName, "<x a='1'/>"); },
       "name, xmp no date, takeout none"},
      {"a 50 MB XMP sidecar",
       [&](test_files::TempDir& d) { sparse(d.Write(xmpName, goodXmp), 50 << 20); },
       "name, xmp too large, takeout none"},
      {"a sidecar just over 1 MiB",
       [&](test_files::TempDir& d) { sparse(d.Write(xmpName, goodXmp), (1 << 20) + 1); },
       "name, xmp too large, takeout none"},
      {"a pipe named .xmp",
       [&](test_files::TempDir& d) {
         ASSERT_EQ(mkfifo((d.path() + "/" + xmpName).c_str(), 0644), 0);
       },
       "name, xmp not regular, takeout none"},
      {"a folder named .xmp",
       [&](test_files::TempDir& d) {
         ASSERT_EQ(mkdir((d.path() + "/" + xmpName).c_str(), 0755), 0);
       },
       "name, xmp not regular, takeout none"},
      {"a link to /dev/zero named .xmp",
       [&](test_files::TempDir& d) {
         ASSERT_EQ(symlink("/dev/zero", (d.path() + "/" + xmpName).c_str()), 0);
       },
       "name, xmp not regular, takeout none"},
      {"a broken Takeout sidecar", [&](test_files::TempDir& d) { d.Write(jsonName, "{\"photo"); },
       "name, xmp none, takeout no date"},
      {"a 2 MiB Takeout sidecar",
       [&](test_files::TempDir& d) { sparse(d.Write(jsonName, "{}"), 2 << 20); },
       "name, xmp none, takeout too large"},
  };
  for (const Case& c : cases) {
    test_files::TempDir dir;
    dir.Write(kPhoto, test_files::ExifJpeg(""));
    c.make(dir);
    // Nothing but a regular file is opened.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);
    EXPECT_EQ(SourcesOf(dir.path()), c.expected) << c.what;
    std::set<std::string> opened = test_files::InotifyNames(watch);
    close(watch);
    opened.erase(kPhoto);
    for (const std::string& name : opened) {
      struct stat st {};
      ASSERT_EQ(stat((dir.path() + "/" + name).c_str(), &st), 0) << name;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what << ": " << name << " was opened";
    }
  }
}

// A sidecar the system will not let the reader read, or a folder it will not
// let it list, leaves the date unknown: no later source stands in for it.
TEST(FileDates, RefusedSidecarsEndTheSearch) {
  test_files::TempDir unreadable;
  unreadable.Write(kPhoto, test_files::ExifJpeg(""));
  const std::string sidecar = unreadable.Write(std::string(kPhoto) + ".xmp",
                                               "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
                                               "exif:DateTimeOriginal='2018-02-03T04:05:06'/>");
  ASSERT_EQ(chmod(sidecar.c_str(), 0), 0);
  test_files::TempDir unlisted;
  unlisted.Write(kPhoto, test_files::ExifJpeg(""));
  for (const test_files::TempDir* dir : {&unreadable, &unlisted}) {
    ASSERT_EQ(chmod(dir->path().c_str(), dir == &unlisted ? 0311 : 0755), 0);
  }
  ASSERT_EQ(chmod((unreadable.path() + "/" + kPhoto).c_str(), 0644), 0);
  ASSERT_EQ(chmod((unlisted.path() + "/" + kPhoto).c_str(), 0644), 0);
  // Root reads and lists everything: the reading is done as "nobody".
  const std::optional<std::string> text = test_files::RunAsNobody(
      [&] { return SourcesOf(unreadable.path()) + "\n" + SourcesOf(unlisted.path()) + "\n"; });
  ASSERT_EQ(chmod(unlisted.path().c_str(), 0755), 0);
  if (!text) GTEST_SKIP() << "needs root to act as another user";
  EXPECT_EQ(*text,
            "-, xmp read refused (Permission denied), takeout none, refused\n"
            "-, xmp listing refused (Permission denied), takeout none, refused\n");
}

// A pipe or a link to a device under a picture's name is not opened: no
// image, and no refusal either.
TEST(ImageStream, OpensNothingButARegularFile) {
  test_files::TempDir dir;
  ASSERT_EQ(mkfifo((dir.path() + "/pipe.jpg").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir.path() + "/zero.jpg").c_str()), 0);
  ASSERT_EQ(mkdir((dir.path() + "/folder.jpg").c_str(), 0755), 0);
  const std::string good = dir.Write("good.jpg", test_files::ExifJpeg("2023:01:02 03:04:05"));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);
  for (const char* name : {"pipe.jpg", "zero.jpg", "folder.jpg"}) {
    ImageStream stream;
    EXPECT_FALSE(stream.Open(dir.path() + "/" + name)) << name;
    EXPECT_FALSE(stream.Refused()) << name;
    EXPECT_EQ(stream.OpenCount(), 0u) << name;
  }
  ImageStream stream;
  EXPECT_FALSE(stream.Open(dir.path() + "/missing.jpg"));
  EXPECT_EQ(stream.RefusalError(), ENOENT);
  EXPECT_TRUE(stream.Open(good));
  EXPECT_EQ(test_files::InotifyNames(watch), std::set<std::string>{"good.jpg"});

  // Names a folder's listing gave as regular files, each replaced since:
  // a link is refused by the open itself (the pipe it leads to is never
  // opened), the pipe (opened without waiting) and the folder are closed
  // again unread, and every answer is the one the careful open gives.
  test_files::TempDir other;
  ASSERT_EQ(mkfifo((other.path() + "/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink((other.path() + "/pipe").c_str(), (dir.path() + "/piped.jpg").c_str()), 0);
  const int otherWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(otherWatch, other.path().c_str(), IN_OPEN), 0);
  for (const char* name : {"pipe.jpg", "zero.jpg", "piped.jpg", "folder.jpg", "missing.jpg"}) {
    ImageStream listed;
    listed.NextOpenIsListed(true);
    EXPECT_FALSE(listed.Open(dir.path() + "/" + name)) << name;
    EXPECT_EQ(listed.RefusalError(), std::string_view(name) == "missing.jpg" ? ENOENT : 0) << name;
    EXPECT_EQ(listed.OpenCount(), 0u) << name;
  }
  ImageStream listed;
  listed.NextOpenIsListed(true);
  ASSERT_TRUE(listed.Open(good));
  unsigned char soi[2] = {};
  EXPECT_EQ(listed.Read(soi, 2), 2);
  EXPECT_EQ(soi[0], 0xFF);
  EXPECT_EQ(test_files::InotifyNames(otherWatch), std::set<std::string>{});
  close(otherWatch);
  close(watch);
}

}  // namespace
}  // namespace dorvane
