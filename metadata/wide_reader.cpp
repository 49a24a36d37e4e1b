// The wide read composes one locator per format with the strict read's own
// walk over the TIFF structure it finds, so that a date found in a new place
// goes through exactly the rules of the strict read: the first 36867 of
// IFD0 and then the Exif IFD, the same text rewrite, the same derived pass.
// A movie has no TIFF structure: its instant is written as local wall-clock
// time under key 36867, so that the timestamp run stamps it like a photo's.
#include "metadata/wide_reader.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <utility>

#include "metadata/cr3.h"
#include "metadata/derived.h"
#include "metadata/file_format.h"
#include "metadata/image_stream.h"
#include "metadata/jxl.h"
#include "metadata/movie.h"
#include "metadata/png.h"
#include "metadata/tiff_structure.h"
#include "metadata/value_text.h"
#include "metadata/webp.h"
#include "metadata/wide_heif.h"
#include "metadata/wide_jpeg.h"
#include "support/civil_time.h"
#include "support/paths.h"

namespace dorvane {
namespace {

enum class WideFormat { kNone, kJpeg, kHeif, kCr3, kPng, kWebp, kJxl, kMovie };

WideFormat FormatOf(std::string_view extension) {
  switch (FileFormatOf(extension)) {
    case FileFormat::kJpeg:
      return WideFormat::kJpeg;
    case FileFormat::kHeic:
    case FileFormat::kHeif:
      return WideFormat::kHeif;
    case FileFormat::kCr3:
      return WideFormat::kCr3;
    case FileFormat::kPng:
      return WideFormat::kPng;
    case FileFormat::kWebp:
      return WideFormat::kWebp;
    case FileFormat::kJxl:
      return WideFormat::kJxl;
    case FileFormat::kMovie:
      return WideFormat::kMovie;
    default:
      return WideFormat::kNone;
  }
}

// CR3: IFD0 from "CMT1" and the Exif IFD from "CMT2", each behind a TIFF
// header of its own, walked with the empty prefix in that order, as the
// strict read walks IFD0 and then the Exif IFD.
bool ReadCr3Tags(ImageStream& stream, ReadScope scope, TagList& tagList) {
  Cr3Structures structures;
  if (!LocateCr3Structures(stream, structures)) return false;
  if (!ReadFirstIfdTags(stream, structures.ifd0Tiff, scope, tagList)) return false;
  return structures.exifTiff == 0 || ReadFirstIfdTags(stream, structures.exifTiff, scope, tagList);
}

// Whether a date falls in the years 1 to 9999 that a date shows (a movie
// header's 64-bit time can name an instant billions of years away).
bool InShownYears(const CivilTime& time) { return time.year >= 1 && time.year <= 9999; }

// "2021-07-04T18:30:05Z" for a movie header time; empty when it is 0 or
// cannot be shown.
std::string UtcText(std::uint64_t movieSeconds) {
  std::int64_t unixSeconds = 0;
  if (movieSeconds == 0 || !MovieTimeToUnix(movieSeconds, unixSeconds)) return {};
  const CivilTime utc = CivilFromUnix(unixSeconds);
  return InShownYears(utc) ? IsoUtcText(utc, IsoForm::kExtended) : std::string();
}

// The instant as local wall-clock time, "YYYY/MM/DD HH:MM:SS", the form of
// every shooting date; empty when the year falls outside 1..9999.
std::string LocalWallClock(std::int64_t unixSeconds) {
  CivilTime local;
  return LocalCivilTime(unixSeconds, local) && InShownYears(local) ? DateTimeText(local)
                                                                   : std::string();
}

bool IsPrintableAscii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// A movie: its header's times, then the shooting date.
bool ReadMovieTags(ImageStream& stream, ReadScope scope, TagList& tagList) {
  MovieTimes times;
  if (!ReadMovieTimes(stream, times)) return false;
  if (scope == ReadScope::kAllTags) {
    const std::string created = UtcText(times.created);
    if (!created.empty()) tagList.Add("MOV:CreateDate=" + created);
    const std::string modified = UtcText(times.modified);
    if (!modified.empty()) tagList.Add("MOV:ModifyDate=" + modified);
    if (times.timeScale != 0) {
      tagList.Add("MOV:Duration=" +
                  FixedText(static_cast<double>(times.duration) / times.timeScale, 3));
    }
    if (!times.appleCreationDate.empty() && IsPrintableAscii(times.appleCreationDate)) {
      tagList.Add("MOV:CreationDate=" + times.appleCreationDate);
    }
  }
  std::int64_t instant = 0;
  if (MovieInstant(times, instant)) {
    const std::string local = LocalWallClock(instant);
    if (!local.empty()) tagList.Add("36867=" + local);
  }
  return true;
}

// One wide read of `path` as `format`; false, with whatever it listed, when
// the locator or the TIFF structure fails.
bool ReadWide(ImageStream& stream, const std::string& path, std::string_view extension,
              WideFormat format, ReadScope scope, TagList& tagList) {
  // The strict read's file, from its start; a stream that a locator turned
  // into bytes of its own, or that was never opened, opens the file anew.
  if (stream.IsFile()) {
    stream.Seek(0);
  } else if (!stream.Open(path)) {
    return false;
  }
  std::int64_t tiffOffset = 0;
  bool found = false;
  switch (format) {
    case WideFormat::kMovie:
      return ReadMovieTags(stream, scope, tagList);
    case WideFormat::kCr3:
      if (!ReadCr3Tags(stream, scope, tagList)) return false;
      if (scope == ReadScope::kAllTags) AddDerivedTags(extension, tagList);
      return true;
    case WideFormat::kJpeg:
      found = LocateJpegExifWide(stream, tiffOffset);
      break;
    case WideFormat::kHeif:
      found = LocateHeifExifWide(stream, tiffOffset);
      break;
    case WideFormat::kPng:
      found = LocatePngExif(stream, tiffOffset);
      break;
    case WideFormat::kWebp:
      found = LocateWebpExif(stream, tiffOffset);
      break;
    case WideFormat::kJxl:
      found = LocateJxlExif(stream, tiffOffset);
      break;
    case WideFormat::kNone:
      break;
  }
  if (!found || !ReadTiffStructureTags(stream, tiffOffset, extension, scope, tagList)) {
    return false;
  }
  if (scope == ReadScope::kAllTags) AddDerivedTags(extension, tagList);
  return true;
}

}  // namespace

bool ReadWideTags(const std::string& path, ImageStream& stream, ReadScope scope, bool strictRead,
                  TagList& tagList, struct stat* status) {
  const std::string extension = FileExtensionOf(path);
  const WideFormat format = FormatOf(extension);
  if (format == WideFormat::kNone) return strictRead;
  TagList wide;
  bool read = false;
  try {
    read = ReadWide(stream, path, extension, format, scope, wide);
  } catch (const std::bad_alloc&) {
    stream.Refuse(ENOMEM);  // memory ran out: no answer about the file at all
    read = false;
  } catch (...) {
    read = false;  // an exhausted resource: the wide read found nothing
  }
  if (read && (!strictRead || wide.IndexOfName("36867") >= 0)) {
    tagList = std::move(wide);
    if (status != nullptr) *status = stream.Status();
    return true;
  }
  return strictRead;
}

}  // namespace dorvane
