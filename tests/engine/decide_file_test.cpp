// The one chooser: what a run, the cache and `dates` set for a file.
#include "engine/decide_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/date_cache.h"
#include "engine/timestamp_run.h"
#include "read_later.h"
#include "support/utc_time.h"
#include "test_files.h"

namespace dorvane {
namespace {

using test_files::StatOf;

constexpr time_t kOldTime = 1100000000;

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string Box(const std::string& type, const std::string& payload) {
  return Be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload;
}

// An MP4 whose movie header (ISO/IEC 14496-12 8.2.2, version 0) says it was
// made at `unixSeconds`.
std::string MovieMadeAt(std::int64_t unixSeconds) {
  // Movie times count seconds from 1904-01-01 00:00:00 UTC.
  const auto movieTime = static_cast<std::uint32_t>(unixSeconds + 2082844800);
  std::string mvhd = std::string(4, '\0') + Be32(movieTime) + Be32(movieTime) + Be32(1000) +
                     Be32(1000) + Be32(0x00010000) + std::string("\x01\x00", 2) +
                     std::string(10, '\0');
  // The unity matrix, then pre_defined and next_track_ID.
  for (const std::uint32_t m : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
    mvhd += Be32(m);
  }
  mvhd += std::string(24, '\0') + Be32(2);
  return Box("ftyp", "isom" + Be32(0) + "isommp41") + Box("moov", Box("mvhd", mvhd));
}

// A little-endian TIFF whose Exif IFD holds the shooting date `date` (EXIF
// form), its UTC offset `offset` ("+09:00") and sub-seconds `subSeconds`
// (up to three digits), each left out when empty.
std::string TiffWithDate(const std::string& date, const std::string& offset,
                         const std::string& subSeconds) {
  struct Field {
    std::uint16_t tag;
    std::string text;  // with its NUL
  };
  std::vector<Field> fields;
  fields.push_back({36867, date + '\0'});
  if (!offset.empty()) fields.push_back({36881, offset + '\0'});
  if (!subSeconds.empty()) fields.push_back({37521, subSeconds + '\0'});
  std::string tiff("II\x2A\0\x08\0\0\0", 8);
  const auto put = [&tiff](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) tiff += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(1, 2);  // IFD0: the Exif IFD pointer, at 26
  put(34665, 2);
  put(4, 2);
  put(1, 4);
  put(26, 4);
  put(0, 4);
  const auto count = static_cast<std::uint32_t>(fields.size());
  std::uint32_t valueAt = 26 + 2 + 12 * count + 4;
  put(count, 2);
  std::string values;
  for (const Field& field : fields) {
    const auto length = static_cast<std::uint32_t>(field.text.size());
    put(field.tag, 2);
    put(2, 2);
    put(length, 4);
    if (length <= 4) {
      tiff += field.text + std::string(4 - length, '\0');
    } else {
      put(valueAt + static_cast<std::uint32_t>(values.size()), 4);
      values += field.text;
    }
  }
  put(0, 4);
  return tiff + values;
}

class ChooserTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Write(name, bytes);
    test_files::SetFileTimes(path, kOldTime, kOldTime);
    return path;
  }
  static FileDecision Decide(const std::string& path, const DateChoice& choice,
                             ReadMode mode = ReadMode::kWide) {
    ImageStream stream;
    TagList tags;
    return ChooseFileDate(path, stream, tags, mode, choice);
  }
  static DateChoice Sources(const char* list) {
    DateChoice choice;
    std::string error;
    EXPECT_TRUE(ParseDateSources(list, choice.sources, error)) << error;
    return choice;
  }

  test_files::TempDir dir_;
};

// A movie's header names an instant. Recorded in the first pass of the
// repeated autumn hour, it is stamped at that instant by the plain run, a
// run with another list and a run from the cache alike, not at the
// second pass that the local clock text would name.
TEST_F(ChooserTest, AMovieInTheRepeatedAutumnHourIsStampedAtItsInstant) {
  const test_files::ScopedEnv zone("TZ", "America/New_York");
  // 2023-11-05 01:30:00 EDT, the first of the two 01:30s that night.
  const std::int64_t firstPass = UtcSeconds(2023, 11, 5, 5, 30, 0);
  const std::string movie = Put("clip.mp4", MovieMadeAt(firstPass));
  for (const char* list : {"exif", "exif,name", "name,exif"}) {
    const FileDecision decision = Decide(movie, Sources(list));
    ASSERT_EQ(decision.outcome, StampOutcome::kSet) << list;
    EXPECT_EQ(decision.date, "2023/11/05 01:30:00") << list;
    EXPECT_EQ(decision.when, firstPass) << list;
  }
  // Stamped by the plain run, remembered by the next, and found already set
  // from the cache after that. (The file is read as if long after its last
  // change, so that its change time is no racy answer.)
  const std::string cachePath = dir_.path() + "/cache/dates-wide";
  {
    const test_files::ReadLater later;
    for (int run = 0; run < 3; ++run) {
      DateCache cache(cachePath, ReadMode::kWide);
      cache.Load();
      std::vector<std::string> rows;
      RunOptions options;
      options.readMode = ReadMode::kWide;
      options.cache = &cache;
      options.jobs = 1;
      const RunCounters counters = RunTimestamps({movie}, rows, nullptr, options);
      EXPECT_EQ(cache.Save(), 0);
      EXPECT_EQ(counters.successes, 1) << run;
      EXPECT_EQ(rows[0], movie + "\t2023/11/05 01:30:00") << run;
      EXPECT_EQ(StatOf(movie).st_mtim.tv_sec, firstPass) << run;
    }
  }
  DateCache cache(cachePath, ReadMode::kWide);
  cache.Load();
  FileDecision cached;
  ASSERT_TRUE(DecideFromCache(movie, cache, cached));
  EXPECT_EQ(cached.when, firstPass);
  EXPECT_TRUE(cached.alreadySet);
}

// One range for every run, precise or not: the local clock of the time to
// set within 1980-01-01 00:00:00..2107-12-31 23:59:59. A date outside it is
// a reason, and the next source of the list is asked.
TEST_F(ChooserTest, OneRangeForEveryRunAndADateOutsideItFallsThrough) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  struct Case {
    const char* exifDate;
    bool settable;
  };
  const Case cases[] = {
      {"1965:06:07 08:09:10", false}, {"1975:06:07 08:09:10", false},
      {"1979:12:31 23:59:59", false}, {"1980:01:01 00:00:00", true},
      {"2107:12:31 23:59:59", true},  {"2108:01:01 00:00:00", false},
  };
  for (const Case& c : cases) {
    const std::string path =
        Put("IMG_20230102_123456.tif", TiffWithDate(c.exifDate, "+09:00", "5"));
    for (const bool precise : {false, true}) {
      for (const bool useOffset : {false, true}) {
        SCOPED_TRACE(std::string(c.exifDate) + (precise ? " precise" : "") +
                     (useOffset ? " use-offset" : ""));
        DateChoice choice;
        choice.precise = precise;
        choice.useOffset = useOffset;
        const FileDecision alone = Decide(path, choice);
        EXPECT_EQ(alone.outcome, c.settable ? StampOutcome::kSet : StampOutcome::kFailed);
        if (!c.settable) {
          EXPECT_EQ(alone.reason, (FailureReason{FailureKind::kOutOfRange, 0}));
        }
        // With the name after it, a date out of range gives way to the name.
        choice.sources = {DateSource::kExif, DateSource::kName};
        const FileDecision listed = Decide(path, choice);
        ASSERT_EQ(listed.outcome, StampOutcome::kSet);
        EXPECT_EQ(listed.source, c.settable ? "exif" : "name");
        if (!c.settable) {
          EXPECT_EQ(listed.date, "2023/01/02 12:34:56");
          EXPECT_EQ(listed.when, UtcSeconds(2023, 1, 2, 3, 34, 56));
        }
      }
    }
  }
  // A shift may carry a date out of the range, or into it.
  const std::string early = Put("early.tif", TiffWithDate("1980:01:01 00:30:00", "", ""));
  DateChoice back;
  back.shift = -3600;
  EXPECT_EQ(Decide(early, back).outcome, StampOutcome::kFailed);
  back.shift = 3600;
  EXPECT_EQ(Decide(early, back).date, "1980/01/01 01:30:00");
}

// The exact time carries its nanoseconds from the source to the file.
TEST_F(ChooserTest, PreciseTimesKeepTheirNanosecondsToTheFile) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  struct Case {
    std::string name, bytes, sidecar, list;
    time_t seconds;
    long nanoseconds;
  };
  const Case cases[] = {
      {"sub.tif", TiffWithDate("2023:01:15 10:20:31", "", "25"), "", "exif",
       UtcSeconds(2023, 1, 15, 1, 20, 31), 250000000},
      {"IMG_20230102_123456789.jpg", "no metadata", "", "name", UtcSeconds(2023, 1, 2, 3, 34, 56),
       789000000},
      {"side.jpg", "no metadata",
       "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
       "exif:DateTimeOriginal='2023-01-02T12:34:56.123456789'/>",
       "xmp", UtcSeconds(2023, 1, 2, 3, 34, 56), 123456789},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put(c.name, c.bytes);
    if (!c.sidecar.empty()) Put(c.name + ".xmp", c.sidecar);
    DateChoice choice = Sources(c.list.c_str());
    choice.precise = true;
    std::vector<std::string> rows;
    RunOptions options;
    options.readMode = ReadMode::kWide;
    options.dates = choice;
    options.jobs = 1;
    EXPECT_EQ(RunTimestamps({path}, rows, nullptr, options).successes, 1) << rows[0];
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mtim.tv_sec, c.seconds);
    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
    // Found set on the next look: seconds and nanoseconds alike.
    EXPECT_TRUE(Decide(path, choice).alreadySet);
    choice.precise = false;
    EXPECT_EQ(Decide(path, choice).nanoseconds, 0);
  }
}

// A date without its time of day (here an XMP date alone) is taken only when
// no later source of the list gives a full date.
TEST_F(ChooserTest, AFullDateFromALaterSourceWinsOverADateOnly) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  const std::string path = Put("IMG_20230102_123456.jpg", "no metadata");
  Put("IMG_20230102_123456.jpg.xmp",
      "<x xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
      "photoshop:DateCreated='2023-01-02'/>");
  const std::string alone = Put("plain.jpg", "no metadata");
  Put("plain.jpg.xmp",
      "<x xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
      "photoshop:DateCreated='2023-01-02'/>");
  struct Case {
    std::string path;
    const char* list;
    const char* source;
    const char* date;
  };
  const Case cases[] = {
      {path, "xmp,name", "name", "2023/01/02 12:34:56"},
      {path, "name,xmp", "name", "2023/01/02 12:34:56"},
      {alone, "xmp,name", "xmp(date)", "2023/01/02 12:00:00"},
  };
  for (const Case& c : cases) {
    std::vector<DateCandidate> every;
    ImageStream stream;
    TagList tags;
    const FileDecision decision =
        ChooseFileDate(c.path, stream, tags, ReadMode::kWide, Sources(c.list), nullptr, &every);
    ASSERT_EQ(decision.outcome, StampOutcome::kSet) << c.list;
    EXPECT_EQ(decision.source, c.source) << c.list;
    EXPECT_EQ(decision.date, c.date) << c.list;
    ASSERT_GE(every.size(), 2u);
    if (std::string(c.source) == "name" && std::string(c.list) == "xmp,name") {
      EXPECT_EQ(every[0].verdict, DateCandidate::Verdict::kDateOnly);
      EXPECT_EQ(every[0].file, c.path + ".xmp");
      EXPECT_EQ(every[1].verdict, DateCandidate::Verdict::kChosen);
    }
  }
}

// What cannot be stamped says why, for `dates` as for a run.
TEST_F(ChooserTest, NoFileNoRegularFileAndAnImpossibleDateSayWhy) {
  const std::string fifo = dir_.path() + "/IMG_20230102_123456.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string zero = dir_.path() + "/IMG_20230103_123456.jpg";
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  const std::string bad = Put("bad.tif", TiffWithDate("2023:13:01 00:00:00", "", ""));
  struct Case {
    std::string path;
    StampOutcome outcome;
    FailureReason reason;
  };
  const Case cases[] = {
      {fifo, StampOutcome::kNotRead, {FailureKind::kNotRegular, 0}},
      {zero, StampOutcome::kNotRead, {FailureKind::kNotRegular, 0}},
      {dir_.path() + "/IMG_20230104_123456.jpg",
       StampOutcome::kNotRead,
       {FailureKind::kReadRefused, ENOENT}},
      {bad, StampOutcome::kUnknown, {FailureKind::kImpossibleDate, 0}},
  };
  for (const Case& c : cases) {
    for (const char* list : {"exif", "name,exif", "exif,name"}) {
      const FileDecision decision = Decide(c.path, Sources(list));
      EXPECT_EQ(decision.outcome, c.outcome) << c.path << " " << list;
      EXPECT_EQ(decision.reason, c.reason) << c.path << " " << list;
    }
  }
}

// A run limited to one camera takes the make from the read its dates come
// from: another camera's file, or a file without a make, is left alone
// whatever its dates (its name and sidecars are not asked), and `dates`
// describes its sources as not set; what is no file stays what it was.
TEST_F(ChooserTest, ACameraLimitLeavesOtherCamerasFilesAlone) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  const std::string canon = Put("canon.jpg", test_files::ExifJpeg("2023:01:05 08:00:00", "Canon"));
  const std::string nikon =
      Put("IMG_20230102_123456.jpg", test_files::ExifJpeg("2023:01:05 08:00:00", "NIKON"));
  const std::string undated = Put("undated.jpg", test_files::ExifJpeg("", "Canon"));
  const std::string named = Put("IMG_20230103_123456.jpg", "no metadata");
  const std::string movie = Put("clip.mp4", MovieMadeAt(1672700000));
  const std::string fifo = dir_.path() + "/pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  struct Case {
    std::string path;
    const char* camera;
    StampOutcome outcome;
  };
  const Case cases[] = {
      {canon, " canon ", StampOutcome::kSet},
      {canon, "NIKON", StampOutcome::kOtherCamera},
      {nikon, "Canon", StampOutcome::kOtherCamera},
      {nikon, "", StampOutcome::kSet},
      {undated, "Canon", StampOutcome::kNotRead},
      {named, "Canon", StampOutcome::kOtherCamera},
      {named, "", StampOutcome::kSet},
      {movie, "Canon", StampOutcome::kOtherCamera},
      {fifo, "Canon", StampOutcome::kNotRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.camera);
    test_files::SetFileTimes(c.path, kOldTime, kOldTime);
    DateChoice choice = Sources("exif,name");
    choice.camera = c.camera;
    ImageStream stream;
    TagList tags;
    std::vector<DateCandidate> every;
    const FileDecision decision =
        ChooseFileDate(c.path, stream, tags, ReadMode::kWide, choice, nullptr, &every);
    EXPECT_EQ(decision.outcome, c.outcome);
    EXPECT_EQ(Decide(c.path, choice).outcome, c.outcome);
    if (c.outcome == StampOutcome::kOtherCamera) {
      EXPECT_TRUE(decision.conclusive);
      EXPECT_TRUE(decision.date.empty());
      for (const DateCandidate& candidate : every) {
        EXPECT_NE(candidate.verdict, DateCandidate::Verdict::kChosen);
      }
    }
    std::vector<std::string> rows;
    RunOptions options;
    options.dates = choice;
    const RunCounters counters = RunTimestamps({c.path}, rows, nullptr, options);
    EXPECT_EQ(counters.otherCameras, c.outcome == StampOutcome::kOtherCamera ? 1 : 0);
    EXPECT_EQ(counters.failures, 0);
    if (c.outcome == StampOutcome::kOtherCamera) {
      EXPECT_EQ(rows.front(), c.path + "\t対象外");
      EXPECT_EQ(StatOf(c.path).st_mtim.tv_sec, kOldTime);
    }
  }
}

// Hours after a day count are hours of a day; minutes and seconds of an
// hour and a minute.
TEST(ShiftTest, HoursUpTo23AfterTheDays) {
  const struct {
    const char* text;
    bool valid;
    std::int64_t seconds;
  } cases[] = {
      {"+1:00", true, 3600},       {"-0:30:15", true, -1815},  {"+2 03:00:00", true, 183600},
      {"+23:59:59", true, 86399},  {"+1 23:00", true, 169200}, {"+25:00", false, 0},
      {"+99:59", false, 0},        {"+24:00", false, 0},       {"+1 24:00", false, 0},
      {"+0:60", false, 0},         {"+0:00:60", false, 0},     {"1:00", false, 0},
      {"+1:0", false, 0},          {"+1:00:0", false, 0},      {"+ 1:00", false, 0},
      {"+100000 00:00", false, 0}, {"+1 1:00", true, 90000},   {"", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t seconds = 0;
    EXPECT_EQ(ParseShift(c.text, seconds), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
      std::int64_t again = 0;
      EXPECT_TRUE(ParseShift(ShiftText(seconds), again)) << ShiftText(seconds);
      EXPECT_EQ(again, seconds);
    }
  }
}

// Memory running out while a file is read or decided fails that file alone
// (ENOMEM), and the run goes on, reading ahead or not.
TEST_F(ChooserTest, OutOfMemoryFailsTheFileAndTheRunGoesOn) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  std::vector<std::string> paths;
  for (const char* name : {"a.jpg", "oom.jpg", "b.jpg"}) {
    paths.push_back(Put(name, test_files::ExifJpeg("2023:01:15 10:20:30")));
  }
  SetDecideFaultForTesting([](const std::string& path, ImageStream&) {
    if (path.ends_with("/oom.jpg")) throw std::bad_alloc();
  });
  struct Observer : RunObserver {
    void FileFailed(int index, const FailureReason& reason) override {
      failed.emplace_back(index, reason);
    }
    std::vector<std::pair<int, FailureReason>> failed;
  };
  for (const int jobs : {1, 4}) {
    for (const std::string& path : paths) test_files::SetFileTimes(path, kOldTime, kOldTime);
    std::vector<std::string> rows;
    Observer observer;
    RunOptions options;
    options.jobs = jobs;
    const RunCounters counters = RunTimestamps(paths, rows, &observer, options);
    EXPECT_EQ(counters.successes, 2) << jobs;
    EXPECT_EQ(counters.failures, 1) << jobs;
    EXPECT_EQ(rows[1], paths[1] + "\t失敗") << jobs;
    ASSERT_EQ(observer.failed.size(), 1u) << jobs;
    EXPECT_EQ(observer.failed[0].second, (FailureReason{FailureKind::kReadRefused, ENOMEM}));
    EXPECT_EQ(StatOf(paths[2]).st_mtim.tv_sec, UtcSeconds(2023, 1, 15, 1, 20, 30)) << jobs;
    EXPECT_EQ(StatOf(paths[1]).st_mtim.tv_sec, kOldTime) << jobs;
  }
  SetDecideFaultForTesting(nullptr);
}

// The write re-checks the file against the status its read took: a file
// written to or replaced since it was read is left alone.
TEST_F(ChooserTest, AFileChangedOrReplacedSinceItWasReadIsLeftAlone) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  const struct {
    const char* name;
    void (*change)(const std::string& path, const std::string& spare);
  } cases[] = {
      {"written to",
       [](const std::string& path, const std::string&) {
         std::ofstream(path, std::ios::app) << "more bytes";
       }},
      {"replaced",
       [](const std::string& path, const std::string& spare) {
         ASSERT_EQ(rename(spare.c_str(), path.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Put("a.jpg", test_files::ExifJpeg("2023:01:15 10:20:30"));
    const std::string spare = Put("spare.jpg", test_files::ExifJpeg("2023:01:15 10:20:30"));
    TagList tags;
    const FileDecision decision = DecideFile(path, tags, ReadMode::kWide);
    ASSERT_EQ(decision.outcome, StampOutcome::kSet);
    c.change(path, spare);
    test_files::SetFileTimes(path, kOldTime, kOldTime);
    std::string row;
    FailureReason reason;
    EXPECT_EQ(ApplyDecision(path, decision, false, row, nullptr, &reason), StampOutcome::kFailed);
    EXPECT_EQ(reason, (FailureReason{FailureKind::kReplaced, 0}));
    EXPECT_EQ(StatOf(path).st_mtim.tv_sec, kOldTime);
  }
}

// A read the system refuses fails the file, whatever the list: no later
// source (a name) dates it instead.
TEST_F(ChooserTest, ARefusedReadFailsTheFileWhateverTheList) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  const std::string path = Put("IMG_20230102_123456.jpg", test_files::ExifJpeg(""));
  Put("IMG_20230102_123456.jpg.xmp",
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
      "exif:DateTimeOriginal='2018-02-03T04:05:06'/>");
  SetDecideFaultForTesting([](const std::string&, ImageStream& stream) { stream.Refuse(EIO); });
  for (const char* list : {"exif", "exif,name", "name,exif", "xmp,name", "name"}) {
    const FileDecision decision = Decide(path, Sources(list));
    EXPECT_EQ(decision.outcome, StampOutcome::kFailed) << list;
    EXPECT_EQ(decision.reason, (FailureReason{FailureKind::kReadRefused, EIO})) << list;
    std::vector<std::string> rows;
    RunOptions options;
    options.dates = Sources(list);
    EXPECT_EQ(RunTimestamps({path}, rows, nullptr, options).failures, 1) << list;
    EXPECT_EQ(StatOf(path).st_mtim.tv_sec, kOldTime) << list;
  }
  SetDecideFaultForTesting(nullptr);
}

// The moment a cached answer is "seen at" is taken before the file is read
// (a change during the read must look like a change after it), on every
// reading thread.
TEST_F(ChooserTest, TheSeenAtMomentComesBeforeTheRead) {
  static thread_local bool clockAsked = false;
  static std::atomic<int> reads{0};
  static std::atomic<int> readsBeforeTheClock{0};
  SetSeenAtClockForTesting([] {
    clockAsked = true;
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
  });
  SetDecideFaultForTesting([](const std::string&, ImageStream&) {
    ++reads;
    if (!clockAsked) ++readsBeforeTheClock;
    clockAsked = false;
  });
  std::vector<std::string> paths;
  for (const char* name : {"f0.jpg", "f1.jpg", "f2.jpg", "f3.jpg", "f4.jpg", "f5.jpg"}) {
    paths.push_back(Put(name, test_files::ExifJpeg("2023:01:15 10:20:30")));
  }
  for (const int jobs : {1, 4}) {
    DateCache cache(dir_.path() + "/cache", ReadMode::kWide);
    std::vector<std::string> rows;
    RunOptions options;
    options.jobs = jobs;
    options.dryRun = true;
    options.readMode = ReadMode::kWide;
    options.cache = &cache;
    reads = 0;
    readsBeforeTheClock = 0;
    RunTimestamps(paths, rows, nullptr, options);
    EXPECT_EQ(reads, 6) << jobs;
    EXPECT_EQ(readsBeforeTheClock, 0) << jobs;
  }
  SetDecideFaultForTesting(nullptr);
  SetSeenAtClockForTesting(nullptr);
}

// --use-offset makes a wall clock with its UTC offset that moment; without
// it the wall clock is read in the local zone.
TEST_F(ChooserTest, UseOffsetTakesTheOffsetAndOnlyThen) {
  const test_files::ScopedEnv zone("TZ", "Asia/Tokyo");
  const std::string tiff = Put("offset.tif", TiffWithDate("2014:03:04 05:06:07", "-03:30", ""));
  const std::string xmp = Put("side.jpg", "no metadata");
  Put("side.jpg.xmp",
      "<x xmlns:exif='http://ns.adobe.com/exif/1.0/' "
      "exif:DateTimeOriginal='2018-02-03T04:05:06+01:00'/>");
  const struct {
    std::string path;
    const char* list;
    bool useOffset;
    const char* date;
    time_t when;
  } cases[] = {
      {tiff, "exif", false, "2014/03/04 05:06:07", UtcSeconds(2014, 3, 3, 20, 6, 6)},
      {tiff, "exif", true, "2014/03/04 17:36:07", UtcSeconds(2014, 3, 4, 8, 36, 6)},
      {xmp, "xmp", false, "2018/02/03 04:05:06", UtcSeconds(2018, 2, 2, 19, 5, 6)},
      {xmp, "xmp", true, "2018/02/03 12:05:06", UtcSeconds(2018, 2, 3, 3, 5, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.useOffset ? " use-offset" : ""));
    DateChoice choice = Sources(c.list);
    choice.useOffset = c.useOffset;
    std::vector<std::string> rows;
    RunOptions options;
    options.readMode = ReadMode::kWide;
    options.dates = choice;
    EXPECT_EQ(RunTimestamps({c.path}, rows, nullptr, options).successes, 1);
    // The plain run's row names no source.
    EXPECT_EQ(rows[0], c.path + "\t" + c.date +
                           (choice.IsPlain() ? std::string() : "\t" + std::string(c.list)));
    EXPECT_EQ(StatOf(c.path).st_mtim.tv_sec, c.when);
  }
}

}  // namespace
}  // namespace dorvane
