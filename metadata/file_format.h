// The one table of file extensions: which container each extension names,
// and whether the strict read knows it. The strict reader, the wide reader,
// the embedded XMP read and the date sources all ask it.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

enum class FileFormat {
  kNone,   // no extension of the table: read as a bare TIFF structure
  kJpeg,   // .jpg .jpeg .jpe
  kHeic,   // .heic (the strict read's HEIF)
  kNef,    // .nef .nrw
  kCr2,    // .cr2
  kCrw,    // .crw
  kRaf,    // .raf
  kX3f,    // .x3f
  kTiff,   // TIFF, DNG and TIFF-based raw files
  kHeif,   // .heif .hif .avif (the wide read's alone)
  kCr3,    // .cr3
  kPng,    // .png
  kWebp,   // .webp
  kJxl,    // .jxl
  kMovie,  // .mp4 .mov .m4v .3gp
};

// The format of an extension ("." and letters, any letter case; the one
// FileExtensionOf gives).
FileFormat FileFormatOf(std::string_view extension);

// Every extension of the formats the strict read knows, in the table's
// order (".jpg.jpeg.jpe.heic..."); and those only the wide read knows.
const std::string& StrictFormatExtensions();
const std::string& WideOnlyFormatExtensions();

}  // namespace dorvane
