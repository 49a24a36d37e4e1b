// Canon CRW (CIFF) reader.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// Reads a Canon CRW file into `tagList` (cleared first). False, with the list
// empty, when the file is missing or is not a CIFF file.
// On success `status`, when given, receives the fstat() of the file as read.
bool ReadCrwTags(const std::string& path, TagList& tagList, struct stat* status = nullptr);
// The same through `stream`: read from its start when it is open on the file
// already, else opened on `path`.
bool ReadCrwTags(const std::string& path, ImageStream& stream, TagList& tagList,
                 struct stat* status);

// Reads one CIFF heap and, depth first, the heaps nested in it. Nesting depth
// and the total number of entries visited are bounded, so a heap that
// contains itself ends quickly.
void ReadCiffHeap(ImageStream& stream, TagList& tagList, std::int64_t start, std::int64_t length,
                  bool bigEndian);

}  // namespace dorvane
