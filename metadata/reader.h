// The metadata reader's entry point.
#pragma once

#include <sys/stat.h>

#include <string>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// How far a read looks for the shooting date.
enum class ReadMode {
  // Only the container layouts of the strict rules: the Exif segment right
  // after SOI or one APP0, the one HEIF layout, TIFF-based raw, RAF, X3F, CRW.
  kStrict,
  // The strict read first, and exactly its answer when it finds key 36867;
  // otherwise the wide locators (JPEG segments in any order, HEIF and AVIF
  // items, CR3, PNG, WebP, JPEG XL, MP4/MOV) look where the formats' public
  // documents put the date.
  kWide,
};

// Empties `tagList` and fills it from the image file at `path` (JPEG, HEIF,
// bare TIFF and TIFF-based raw, RAF, X3F, CRW). Answers true when the file was
// read through; false, with the list empty, on any failure. Never throws and
// never writes to the file.
bool ReadImageTags(const std::string& path, TagList& tagList, ReadMode mode = ReadMode::kStrict);

// Reads the same file the same way, but lists only what finding the shooting
// date needs: it answers exactly what ReadImageTags answers, and the value of
// key "36867" is the same, at a fraction of the cost (no other entry is put
// into words, no SubIFD, maker note or GPS directory is walked, and the
// derived pass, which never touches the date, is left out). The timestamp
// run uses it on every file of a library. When the read succeeds and
// `status` is given, it receives the fstat() of the file as it was read, so
// that the run can compare the file's times without another system call.
bool ReadShootingDateTags(const std::string& path, TagList& tagList, struct stat* status = nullptr,
                          ReadMode mode = ReadMode::kStrict);
// The same read of `path`, from `opened` when that is already open on the
// file (as ImageStream::Adopt leaves it), else opening it there.
bool ReadShootingDateTags(const std::string& path, ImageStream& opened, TagList& tagList,
                          struct stat* status, ReadMode mode);
inline bool ReadShootingDateTags(const std::string& path, TagList& tagList, ReadMode mode) {
  return ReadShootingDateTags(path, tagList, nullptr, mode);
}

// The same read as ReadShootingDateTags (the same answer, the same key
// "36867"), listing also what the other date sources need: "36868"
// (DateTimeDigitized), "306" (DateTime), "36880" to "36882" (OffsetTime,
// -Original, -Digitized), "37520" to "37522" (SubSecTime, -Original,
// -Digitized) and, from the GPS IFD, "GPS:29" (GPSDateStamp) and "GPS:7"
// (GPSTimeStamp). A movie lists its shooting date only. `opened` may be a
// stream an earlier read of the same file left open (ReadShootingDateTags):
// it is read again from its first byte, from the blocks already in memory.
bool ReadSourceDateTags(const std::string& path, ImageStream& opened, TagList& tagList,
                        struct stat* status, ReadMode mode);

// Every extension the reader tells apart in `mode`, dot-separated
// (".jpg.jpeg..."), with the usual ones of the TIFF-based files it reads as
// bare TIFF structures.
std::string KnownExtensions(ReadMode mode);

}  // namespace dorvane
