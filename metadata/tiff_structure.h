// The reader entry's walk over one TIFF structure, shared with the wide
// locators that find such a structure inside other containers.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// Reads the TIFF structure whose header stands at `baseOffset`: the header
// (byte order, the magic number of `extension`'s class), IFD0, the Exif IFD
// and, unless `dateOnly`, the SubIFDs, the maker note and the GPS IFD, in the
// order of the strict read. False when the header is not one.
bool ReadTiffStructureTags(ImageStream& stream, std::int64_t baseOffset, std::string_view extension,
                           bool dateOnly, TagList& tagList);

// Reads the TIFF header at `baseOffset` (magic 42) and walks its first
// directory with the empty key prefix, listing only what the shooting date
// needs when `dateOnly`. False when the header is not one.
bool ReadFirstIfdTags(ImageStream& stream, std::int64_t baseOffset, bool dateOnly,
                      TagList& tagList);

}  // namespace dorvane
