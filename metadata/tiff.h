// The TIFF IFD walker: one Image File Directory into TagList lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// Reads the IFD whose entry count is at the stream's position and appends one
// line `keyPrefix` + tag + "=" + text for every entry whose value it can put
// into words. Value offsets are relative to `baseOffset` (the TIFF header).
// The next-IFD link is not followed. Afterwards the stream stands right after
// the last entry. Never throws for bad input.
void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix);

}  // namespace dorvane
