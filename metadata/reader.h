// The metadata reader's entry point.
#pragma once

#include <sys/stat.h>

#include <string>

#include "metadata/tag_list.h"

namespace dorvane {

// Empties `tagList` and fills it from the image file at `path` (JPEG, HEIF,
// bare TIFF and TIFF-based raw, RAF, X3F, CRW). Answers true when the file was
// read through; false, with the list empty, on any failure. Never throws and
// never writes to the file.
bool ReadImageTags(const std::string& path, TagList& tagList);

// Reads the same file the same way, but lists only what finding the shooting
// date needs: it answers exactly what ReadImageTags answers, and the value of
// key "36867" is the same, at a fraction of the cost (no other entry is put
// into words, no SubIFD, maker note or GPS directory is walked, and the
// derived pass, which never touches the date, is left out). The timestamp
// run uses it on every file of a library. When the read succeeds and
// `status` is given, it receives the fstat() of the file as it was read, so
// that the run can compare the file's times without another system call.
bool ReadShootingDateTags(const std::string& path, TagList& tagList, struct stat* status = nullptr);

}  // namespace dorvane
