// HEIF and AVIF, read wide: the Exif item found through the item
// information and item location boxes, however an encoder lays them out.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Finds the TIFF header of the Exif item and stores its position in
// `tiffOffset`. An item stored in one extent is read in place; one stored in
// several extents is gathered, up to a fixed size, and the stream is
// re-opened on those bytes. False for any other layout.
bool LocateHeifExifWide(ImageStream& stream, std::int64_t& tiffOffset);

// The items looked for.
enum class HeifItemKind {
  kExif,  // of type "Exif"
  kXmp,   // of type "mime" with the content type "application/rdf+xml"
};

// Finds the first item of `kind` in the "meta" box of a HEIF or AVIF file
// and leaves its bytes at `itemStart`, `itemLength` of the stream: in the
// file itself, or, for an item of several extents (at most `maxGathered`
// bytes in all), gathered into bytes the stream then holds in memory.
bool LocateHeifItem(ImageStream& stream, HeifItemKind kind, std::uint64_t maxGathered,
                    std::int64_t& itemStart, std::int64_t& itemLength);

}  // namespace dorvane
