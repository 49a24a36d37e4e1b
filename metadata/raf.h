// Fujifilm RAF: the header that points to the preview JPEG, and the raw
// dimensions record of the raw header directory.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

struct RafHeader {
  std::int64_t previewOffset = 0;    // file position of the embedded JPEG
  std::int32_t rawHeaderOffset = 0;  // of the raw header directory; signed
};

// Reads the RAF header from the start of the file. False when the signature
// is missing or the preview offset reads as 0.
bool ReadRafHeader(ImageStream& stream, RafHeader& header);

// Appends "CFA:257" (raw height) and "CFA:256" (raw width) from the raw
// header directory at `rawHeaderOffset` (> 0). False when the directory
// cannot be reached or declares no records.
bool ReadRafRawDimensions(ImageStream& stream, std::int32_t rawHeaderOffset, TagList& tagList);

}  // namespace dorvane
