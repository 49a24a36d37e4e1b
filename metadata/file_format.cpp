#include "metadata/file_format.h"

#include "support/paths.h"

namespace dorvane {
namespace {

struct FormatRow {
  FileFormat format;
  std::string_view extensions;
  bool strict;  // known to the strict read
};

// In the order a folder's files are collected by the default extension list.
constexpr FormatRow kFormats[] = {
    {FileFormat::kJpeg, ".jpg.jpeg.jpe", true},
    {FileFormat::kHeic, ".heic", true},
    {FileFormat::kNef, ".nef.nrw", true},
    {FileFormat::kCr2, ".cr2", true},
    {FileFormat::kCrw, ".crw", true},
    {FileFormat::kRaf, ".raf", true},
    {FileFormat::kX3f, ".x3f", true},
    // Two rows, each short enough for the list match to need no allocation.
    {FileFormat::kTiff, ".rw2.raw.orf", true},
    {FileFormat::kTiff, ".tif.tiff.dng.arw.sr2.srf.pef.srw.3fr.erf.kdc.dcr.mef.mos", true},
    {FileFormat::kHeif, ".heif.hif.avif", false},
    {FileFormat::kCr3, ".cr3", false},
    {FileFormat::kPng, ".png", false},
    {FileFormat::kWebp, ".webp", false},
    {FileFormat::kJxl, ".jxl", false},
    {FileFormat::kMovie, ".mp4.mov.m4v.3gp", false},
};

std::string ExtensionsWhere(bool strict) {
  std::string list;
  for (const FormatRow& row : kFormats) {
    if (row.strict == strict) list += row.extensions;
  }
  return list;
}

}  // namespace

FileFormat FileFormatOf(std::string_view extension) {
  for (const FormatRow& row : kFormats) {
    if (MatchExtensionList(extension, row.extensions)) return row.format;
  }
  return FileFormat::kNone;
}

const std::string& StrictFormatExtensions() {
  static const std::string kList = ExtensionsWhere(true);
  return kList;
}

const std::string& WideOnlyFormatExtensions() {
  static const std::string kList = ExtensionsWhere(false);
  return kList;
}

}  // namespace dorvane
