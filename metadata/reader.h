// The metadata reader's entry point.
#pragma once

#include <string>

#include "metadata/tag_list.h"

namespace dorvane {

// Empties `tagList` and fills it from the image file at `path` (JPEG, HEIF,
// bare TIFF and TIFF-based raw, RAF, X3F, CRW). Answers true when the file was
// read through; false, with the list empty, on any failure. Never throws and
// never writes to the file.
bool ReadImageTags(const std::string& path, TagList& tagList);

}  // namespace dorvane
