// HEIF after ISO/IEC 23008-12 and the boxes of ISO/IEC 14496-12: "ftyp" of
// any size first, then at the top level a "meta" full box whose handler
// ("hdlr", section 8.4.3) is "pict". In it, the item information box
// ("iinf", 8.11.6) names the item of type "Exif" (item info entries of
// versions 2 and 3), and the item location box ("iloc", 8.11.3, versions 0
// to 2) says where its bytes are: in the file (construction method 0) or in
// the item data box "idat" of the same "meta" (method 1). The Exif item
// itself (23008-12, annex A.2.1) begins with a 32-bit offset from the end of
// that field to the TIFF header. AVIF uses the same boxes.
//
// Rejected: items in other files (a data reference index other than 0),
// construction method 2 (offsets into other items), offset or length fields
// of sizes other than 0, 4 and 8 bytes, and any box that does not fit its
// parent.
#include "metadata/wide_heif.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "metadata/bmff.h"
#include "metadata/primitives.h"

namespace dorvane {
namespace {

// An Exif item gathered from several extents is read into memory; no camera
// writes one anywhere near this large.
constexpr std::uint64_t kMaxGatheredExif = 4 * 1024 * 1024;
constexpr int kMaxExtents = 64;

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct ItemLocation {
  std::uint32_t constructionMethod = 0;
  std::vector<Extent> extents;
};

// After the item type "mime": the item name, the content type and the
// content encoding, each ending with a NUL inside the box. An XMP item has
// the content type "application/rdf+xml" and no encoding.
bool IsXmpContentType(ImageStream& stream, std::int64_t end) {
  constexpr std::string_view kContentType = "application/rdf+xml";
  std::string fields[3];
  for (std::string& field : fields) {
    for (;;) {
      char c = 0;
      if (stream.Position() >= end || stream.Read(&c, 1) != 1) {
        // The encoding is optional: the box may end after the content type.
        return &field == &fields[2] && field.empty() && fields[1] == kContentType;
      }
      if (c == '\0') break;
      if (field.size() > 64) return false;  // no name this long is wanted
      field += c;
    }
  }
  return fields[1] == kContentType && fields[2].empty();
}

// The item ID of the first item of `kind`, from the "iinf" box.
bool FindItem(ImageStream& stream, Box iinf, HeifItemKind kind, std::uint32_t& itemId) {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  if (!ReadFullBoxHeader(stream, iinf, version, flags)) return false;
  stream.Seek(iinf.payload);
  if (version == 0) {
    iinf.payload += 2;
  } else {
    iinf.payload += 4;
  }
  if (iinf.payload > iinf.end) return false;
  // The entry count is not trusted: the walk ends with the box.
  BoxWalk entries(stream, iinf.payload, iinf.end);
  Box infe;
  while (entries.Find(FourCc("infe"), infe)) {
    std::uint32_t infeVersion = 0;
    if (!ReadFullBoxHeader(stream, infe, infeVersion, flags)) continue;
    if (infeVersion != 2 && infeVersion != 3) continue;
    const std::int64_t idSize = infeVersion == 2 ? 2 : 4;
    if (infe.end - infe.payload < idSize + 2 + 4) continue;
    stream.Seek(infe.payload);
    const std::uint32_t id = idSize == 2 ? ReadU16(stream, true) : ReadU32(stream, true);
    stream.Skip(2);  // item protection index
    const std::uint32_t type = ReadU32(stream, true);
    const bool found = kind == HeifItemKind::kExif
                           ? type == FourCc("Exif")
                           : type == FourCc("mime") && IsXmpContentType(stream, infe.end);
    if (found) {
      itemId = id;
      return true;
    }
  }
  return false;
}

// The location of item `itemId`, from the "iloc" box.
bool FindItemLocation(ImageStream& stream, Box iloc, std::uint32_t itemId, ItemLocation& location) {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  if (!ReadFullBoxHeader(stream, iloc, version, flags) || version > 2) return false;
  if (iloc.end - iloc.payload < 2) return false;
  stream.Seek(iloc.payload);
  const std::uint32_t sizes = ReadU16(stream, true);
  const std::uint32_t offsetSize = sizes >> 12;
  const std::uint32_t lengthSize = (sizes >> 8) & 0xF;
  const std::uint32_t baseOffsetSize = (sizes >> 4) & 0xF;
  const std::uint32_t indexSize = version == 0 ? 0 : sizes & 0xF;
  for (const std::uint32_t size : {offsetSize, lengthSize, baseOffsetSize, indexSize}) {
    if (size != 0 && size != 4 && size != 8) return false;
  }
  const std::uint32_t itemCount = version < 2 ? ReadU16(stream, true) : ReadU32(stream, true);
  for (std::uint32_t item = 0; item < itemCount; ++item) {
    if (stream.Position() >= iloc.end) return false;  // the count outruns the box
    const std::uint32_t id = version < 2 ? ReadU16(stream, true) : ReadU32(stream, true);
    std::uint32_t method = 0;
    if (version >= 1) method = ReadU16(stream, true) & 0xF;
    const std::uint32_t dataReference = ReadU16(stream, true);
    std::uint64_t baseOffset = 0;
    if (!ReadSizedNumber(stream, baseOffsetSize, baseOffset)) return false;
    const std::uint32_t extentCount = ReadU16(stream, true);
    const std::int64_t extentSize = std::int64_t{indexSize} + offsetSize + lengthSize;
    if (std::int64_t{extentCount} * extentSize > iloc.end - stream.Position()) return false;
    if (id != itemId) {
      stream.Skip(std::int64_t{extentCount} * extentSize);
      continue;
    }
    if (dataReference != 0 || method > 1) return false;
    if (extentCount == 0 || extentCount > kMaxExtents) return false;
    location.constructionMethod = method;
    for (std::uint32_t e = 0; e < extentCount; ++e) {
      std::uint64_t index = 0;
      Extent extent;
      if (!ReadSizedNumber(stream, indexSize, index) ||
          !ReadSizedNumber(stream, offsetSize, extent.offset) ||
          !ReadSizedNumber(stream, lengthSize, extent.length)) {
        return false;
      }
      if (extent.offset > UINT64_MAX - baseOffset) return false;
      extent.offset += baseOffset;
      location.extents.push_back(extent);
    }
    return true;
  }
  return false;
}

}  // namespace

bool LocateHeifItem(ImageStream& stream, HeifItemKind kind, std::uint64_t maxGathered,
                    std::int64_t& itemStart, std::int64_t& itemLength) {
  BoxWalk top(stream, 0, stream.Size());
  Box box;
  if (!top.Next(box) || box.type != FourCc("ftyp")) return false;
  Box meta;
  if (!top.Find(FourCc("meta"), meta)) return false;
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  if (!ReadFullBoxHeader(stream, meta, version, flags)) return false;

  // The handler comes first in "meta" (ISO/IEC 14496-12, 8.11.1).
  BoxWalk children(stream, meta.payload, meta.end);
  Box hdlr;
  if (!children.Next(hdlr) || hdlr.type != FourCc("hdlr")) return false;
  if (!ReadFullBoxHeader(stream, hdlr, version, flags) || hdlr.end - hdlr.payload < 8) {
    return false;
  }
  stream.Seek(hdlr.payload + 4);  // pre_defined
  if (ReadU32(stream, true) != FourCc("pict")) return false;

  Box iinf;
  Box iloc;
  Box idat;
  bool haveIinf = false;
  bool haveIloc = false;
  bool haveIdat = false;
  while (children.Next(box)) {
    if (box.type == FourCc("iinf") && !haveIinf) {
      iinf = box;
      haveIinf = true;
    } else if (box.type == FourCc("iloc") && !haveIloc) {
      iloc = box;
      haveIloc = true;
    } else if (box.type == FourCc("idat") && !haveIdat) {
      idat = box;
      haveIdat = true;
    }
  }
  std::uint32_t itemId = 0;
  if (!haveIinf || !haveIloc || !FindItem(stream, iinf, kind, itemId)) return false;
  ItemLocation location;
  if (!FindItemLocation(stream, iloc, itemId, location)) return false;

  // Where the extents' offsets count from, and where their source ends.
  std::int64_t sourceStart = 0;
  std::int64_t sourceEnd = stream.Size();
  if (location.constructionMethod == 1) {
    if (!haveIdat) return false;
    sourceStart = idat.payload;
    sourceEnd = idat.end;
  }
  const std::uint64_t sourceLength = static_cast<std::uint64_t>(sourceEnd - sourceStart);
  // Every extent must lie inside its source; a length of 0 runs to its end.
  for (Extent& extent : location.extents) {
    if (extent.offset > sourceLength) return false;
    if (extent.length == 0) extent.length = sourceLength - extent.offset;
    if (extent.length > sourceLength - extent.offset) return false;
  }

  itemStart = 0;
  itemLength = 0;
  if (location.extents.size() == 1) {
    itemStart = sourceStart + static_cast<std::int64_t>(location.extents[0].offset);
    itemLength = static_cast<std::int64_t>(location.extents[0].length);
  } else {
    std::uint64_t total = 0;
    for (const Extent& extent : location.extents) {
      total += extent.length;
      if (total > maxGathered) return false;
    }
    std::vector<unsigned char> bytes(total);
    std::size_t filled = 0;
    for (const Extent& extent : location.extents) {
      stream.Seek(sourceStart + static_cast<std::int64_t>(extent.offset));
      const auto length = static_cast<std::int64_t>(extent.length);
      if (stream.Read(bytes.data() + filled, length) != length) return false;
      filled += static_cast<std::size_t>(length);
    }
    stream.OpenBytes(std::move(bytes));
    itemLength = static_cast<std::int64_t>(total);
  }
  return true;
}

bool LocateHeifExifWide(ImageStream& stream, std::int64_t& tiffOffset) {
  std::int64_t itemStart = 0;
  std::int64_t itemLength = 0;
  if (!LocateHeifItem(stream, HeifItemKind::kExif, kMaxGatheredExif, itemStart, itemLength)) {
    return false;
  }
  if (itemLength < 4) return false;
  stream.Seek(itemStart);
  const std::uint32_t headerOffset = ReadU32(stream, true);
  if (std::int64_t{headerOffset} > itemLength - 4 - 8) return false;  // 8: a TIFF header
  tiffOffset = itemStart + 4 + headerOffset;
  return true;
}

}  // namespace dorvane
