// A small JPEG made in the test, for the tests that stamp files: all they
// need of a photo is a shooting date the reader finds. Needs neither
// GoogleTest nor Qt, so the window's tests use it too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane::test_files {

// SOI, the Exif APP1 segment (EXIF 2.32, 4.5.4) holding a little-endian TIFF
// structure, a baseline frame header of 64 x 48 (ITU-T T.81, B.2.2) and EOI.
// The TIFF structure is IFD0 with the make and the Exif IFD pointer, and the
// Exif IFD with DateTimeOriginal (36867) = `exifDate` ("2008:05:30
// 15:56:01"); with an empty `exifDate` there is no Exif IFD, so no date.
// The make is `make` ("Made" unless told).
inline std::string ExifJpeg(std::string_view exifDate, std::string_view make = "Made") {
  std::string tiff;
  const auto u16 = [&tiff](std::uint32_t v) {
    tiff += char(v & 0xFF);
    tiff += char((v >> 8) & 0xFF);
  };
  const auto u32 = [&u16](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  const auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                         std::uint32_t value) {
    u16(tag);
    u16(type);
    u32(count);
    u32(value);
  };
  constexpr std::uint32_t kAscii = 2, kLong = 4;
  const bool dated = !exifDate.empty();
  // IFD0 at 8; the Exif IFD behind it; the texts last.
  const std::uint32_t ifd0Size = 2 + 12 * (dated ? 2 : 1) + 4;
  const std::uint32_t exifIfd = 8 + ifd0Size;
  const std::uint32_t texts = exifIfd + (dated ? 18 : 0);
  tiff += "II";
  u16(42);
  u32(8);
  u16(dated ? 2 : 1);
  const auto makeCount = std::uint32_t(make.size() + 1);
  entry(271, kAscii, makeCount, makeCount <= 4 ? 0 : texts);  // the make and its NUL
  if (dated) entry(34665, kLong, 1, exifIfd);
  u32(0);
  if (dated) {
    u16(1);
    entry(36867, kAscii, std::uint32_t(exifDate.size() + 1),
          texts + (makeCount <= 4 ? 0 : makeCount));
    u32(0);
  }
  if (makeCount > 4) {
    tiff.append(make.data(), make.size()).push_back('\0');
  } else {
    tiff.replace(8 + 2 + 8, 4, std::string(make).append(4 - make.size(), '\0'));
  }
  if (dated) tiff.append(exifDate.data(), exifDate.size()).push_back('\0');

  const std::size_t app1Length = 2 + 6 + tiff.size();
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  jpeg += char(app1Length >> 8);
  jpeg += char(app1Length & 0xFF);
  jpeg.append("Exif\0\0", 6);
  jpeg += tiff;
  jpeg.append("\xFF\xC0\x00\x0B\x08\x00\x30\x00\x40\x01\x01\x11\x00", 13);
  jpeg += "\xFF\xD9";
  return jpeg;
}

}  // namespace dorvane::test_files
