// The reader entry's walk over one TIFF structure, shared with the wide
// locators that find such a structure inside other containers.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// What a read lists.
enum class ReadScope {
  kAllTags,       // everything (the tags command)
  kShootingDate,  // only what finding the shooting date needs (the run)
  // that, and the entries the other date sources read: 36868, 306, the
  // offsets 36880 to 36882, the sub-seconds 37520 to 37522, and GPS tags 29
  // and 7 (as "GPS:29", "GPS:7")
  kSourceDates,
};

// Reads the TIFF structure whose header stands at `baseOffset`: the header
// (byte order, the magic number of `extension`'s class), IFD0, the Exif IFD
// and, for all tags, the SubIFDs, the maker note and the GPS IFD, in the
// order of the strict read (for the source dates, the GPS IFD's date and
// time). False when the header is not one.
bool ReadTiffStructureTags(ImageStream& stream, std::int64_t baseOffset, std::string_view extension,
                           ReadScope scope, TagList& tagList);

// Reads the TIFF header at `baseOffset` (magic 42) and walks its first
// directory with the empty key prefix, listing what `scope` asks for. False
// when the header is not one.
bool ReadFirstIfdTags(ImageStream& stream, std::int64_t baseOffset, ReadScope scope,
                      TagList& tagList);

}  // namespace dorvane
