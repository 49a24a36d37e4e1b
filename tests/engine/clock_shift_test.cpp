#include "engine/clock_shift.h"

#include <gtest/gtest.h>

#include <string>

#include "exif_jpeg.h"
#include "test_files.h"

namespace dorvane {
namespace {

TEST(ClockShift, ParsesFileAndTime) {
  struct Case {
    const char* text;
    const char* file;  // "" for refused
    int hour;
  };
  const Case cases[] = {
      {"a.jpg=2023-01-02 11:02:03", "a.jpg", 11},
      {"x=y.jpg=2023:01:02T23:02:03", "x=y.jpg", 23},
      {"a.jpg=2023/01/02 00:00:00", "a.jpg", 0},
      {"a.jpg= 2023-01-02 11:02:03 ", "a.jpg", 11},
      {"=2023-01-02 11:02:03", "", 0},
      {"a.jpg", "", 0},
      {"a.jpg=2023-01-02", "", 0},
      {"a.jpg=2023-01-02 24:00:00", "", 0},
      {"a.jpg=2023-02-29 10:00:00", "", 0},
      {"a.jpg=2023-01-02 11:02:03x", "", 0},
  };
  for (const Case& c : cases) {
    std::string file;
    ShootingTime truth;
    const bool read = ParseShiftFrom(c.text, file, truth);
    EXPECT_EQ(read ? file : "", c.file) << c.text;
    if (read) {
      EXPECT_EQ(truth.hour, c.hour) << c.text;
    }
  }
}

TEST(ClockShift, TheShiftOfAClockPhotoOnTheCalendar) {
  const test_files::ScopedEnv tz("TZ", "Asia/Tokyo");
  test_files::TempDir dir;
  const std::string clock = dir.Write("clock.jpg", test_files::ExifJpeg("2023:12:31 23:00:00"));
  DateChoice choice;
  choice.shift = 99;  // left out of the answer
  std::int64_t shift = 0;
  std::string shown;
  std::string error;
  ASSERT_TRUE(
      ShiftFromFile(clock, {2024, 1, 2, 1, 30, 15}, choice, ReadMode::kWide, shift, shown, error))
      << error;
  EXPECT_EQ(shown, "2023/12/31 23:00:00");
  EXPECT_EQ(shift, 26 * 3600 + 30 * 60 + 15);
  ASSERT_TRUE(
      ShiftFromFile(clock, {2023, 12, 30, 23, 0, 0}, choice, ReadMode::kWide, shift, shown, error));
  EXPECT_EQ(shift, -86400);
  const std::string none = dir.Write("none.jpg", test_files::ExifJpeg(""));
  EXPECT_FALSE(
      ShiftFromFile(none, {2024, 1, 2, 1, 30, 15}, choice, ReadMode::kWide, shift, shown, error));
  EXPECT_NE(error.find("exif"), std::string::npos) << error;
}

TEST(ClockShift, CameraByMakeAndModelOrEither) {
  struct Case {
    const char* make;
    const char* model;
    const char* camera;
    bool expected;
  };
  const Case cases[] = {
      {"Canon", "Canon EOS R5", "Canon/Canon EOS R5", true},
      {"Canon", "Canon EOS R5", " canon / canon eos r5 ", true},
      {"Canon", "Canon EOS R5", "canon", true},
      {"Canon", "Canon EOS R5", "Canon EOS R5", true},
      {"Canon", "Canon EOS R5", "Canon/EOS R6", false},
      {"Canon", "Canon EOS R5", "Nikon", false},
      {"Canon", "Canon EOS R5", "Can", false},
      {"", "", "Canon", false},
      {"", "", "/", true},
      {"Canon", "", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCamera(c.make, c.model, c.camera), c.expected)
        << c.make << "|" << c.model << "|" << c.camera;
  }
}

}  // namespace
}  // namespace dorvane
