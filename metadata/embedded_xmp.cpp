// The places are those of Adobe's XMP documents, third volume ("Storage in
// files"), for JPEG, TIFF, PNG and MP4, and of the formats' own documents for
// WebP (RFC 9649, 2.7.1.5), HEIF (ISO/IEC 23008-12, annex A: an item of
// type "mime") and JPEG XL (ISO/IEC 18181-2: the "xml " box). Every walk is
// bounded in steps, and every length is checked against its parent and the
// file before a byte is read.
#include "metadata/embedded_xmp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "metadata/bmff.h"
#include "metadata/file_format.h"
#include "metadata/ifd_entry.h"
#include "metadata/jpeg.h"
#include "metadata/jpeg_markers.h"
#include "metadata/png.h"
#include "metadata/primitives.h"
#include "metadata/webp.h"
#include "metadata/wide_heif.h"
#include "support/paths.h"

namespace dorvane {
namespace {

using namespace jpeg_marker;

enum class XmpFormat { kNone, kJpeg, kTiff, kPng, kWebp, kHeif, kJxl, kMovie };

XmpFormat FormatOf(std::string_view extension) {
  switch (FileFormatOf(extension)) {
    case FileFormat::kJpeg:
      return XmpFormat::kJpeg;
    case FileFormat::kNef:
    case FileFormat::kCr2:
    case FileFormat::kTiff:
      return XmpFormat::kTiff;
    case FileFormat::kPng:
      return XmpFormat::kPng;
    case FileFormat::kWebp:
      return XmpFormat::kWebp;
    case FileFormat::kHeic:
    case FileFormat::kHeif:
      return XmpFormat::kHeif;
    case FileFormat::kJxl:
      return XmpFormat::kJxl;
    case FileFormat::kMovie:
      return XmpFormat::kMovie;
    default:
      return XmpFormat::kNone;
  }
}

// As many segments, chunks and entries as any real file has, and more.
constexpr int kMaxSteps = 100000;

std::atomic<bool> g_failAllocations{false};

// Copies `length` bytes from `start` of the stream.
bool ReadRange(ImageStream& stream, std::int64_t start, std::int64_t length, std::string& packet) {
  if (length <= 0 || length > kMaxEmbeddedXmpBytes || start < 0 || length > stream.Size() - start) {
    return false;
  }
  if (g_failAllocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
  packet.resize(static_cast<std::size_t>(length));
  stream.Seek(start);
  return stream.Read(packet.data(), length) == length;
}

// ---- JPEG --------------------------------------------------------------

constexpr std::string_view kJpegXmpIdentifier{"http://ns.adobe.com/xap/1.0/\0", 29};

bool FindJpegXmp(ImageStream& stream, std::string& packet) {
  JpegSegmentWalk walk(stream);
  if (!walk.Start()) return false;
  JpegSegment segment;
  const std::int64_t identifier = static_cast<std::int64_t>(kJpegXmpIdentifier.size());
  while (walk.Next(segment)) {
    if (segment.code != kApp1 || segment.end - segment.payload <= identifier) continue;
    char head[29];
    if (stream.Read(head, identifier) != identifier) return false;
    if (std::string_view(head, sizeof head) == kJpegXmpIdentifier) {
      return ReadRange(stream, segment.payload + identifier,
                       segment.end - segment.payload - identifier, packet);
    }
  }
  return false;
}

// ---- TIFF --------------------------------------------------------------

constexpr std::uint32_t kTagXmp = 700;

bool FindTiffXmp(ImageStream& stream, std::string& packet) {
  char order[2];
  if (stream.Read(order, 2) != 2) return false;
  const bool bigEndian = order[0] == 'M' && order[1] == 'M';
  if (!bigEndian && !(order[0] == 'I' && order[1] == 'I')) return false;
  // 42, and the numbers of Panasonic (85) and Olympus ("RO", "RS") raw files.
  const std::uint32_t magic = ReadU16(stream, bigEndian);
  if (magic != 42 && magic != 85 && magic != 0x4F52 && magic != 0x5352) return false;
  const std::int64_t ifd0 = ReadU32(stream, bigEndian);
  if (ifd0 < 8 || ifd0 > stream.Size() - 2) return false;
  stream.Seek(ifd0);
  const std::uint32_t count = ReadU16(stream, bigEndian);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int64_t at = ifd0 + 2 + kIfdEntrySize * i;
    if (at + kIfdEntrySize > stream.Size()) return false;
    stream.Seek(at);
    const IfdEntry entry = ReadIfdEntry(stream, bigEndian);
    if (entry.tag != kTagXmp) continue;
    // BYTE or UNDEFINED as XMP's storage rules have it; some writers say ASCII.
    if ((entry.type != 1 && entry.type != 7 && entry.type != 2) || entry.count <= 0) return false;
    if (entry.count <= 4) {
      packet.assign(reinterpret_cast<const char*>(entry.field),
                    static_cast<std::size_t>(entry.count));
      return true;
    }
    return ReadRange(stream, entry.value32, entry.count, packet);
  }
  return false;
}

// ---- PNG ---------------------------------------------------------------

constexpr std::string_view kPngXmpKeyword{"XML:com.adobe.xmp\0", 18};

// The text of an iTXt chunk whose data is `data`: flag, method, language
// and translated keyword behind the keyword, then the text.
bool PngXmpText(const std::string& data, std::string& packet) {
  std::size_t at = kPngXmpKeyword.size();
  if (at + 2 > data.size()) return false;
  const bool compressed = data[at] != 0;
  if (compressed && data[at + 1] != 0) return false;  // 0: zlib's deflate
  at += 2;
  for (int skip = 0; skip < 2; ++skip) {  // language tag, translated keyword
    const std::size_t nul = data.find('\0', at);
    if (nul == std::string::npos) return false;
    at = nul + 1;
  }
  if (!compressed) {
    packet = data.substr(at);
    return !packet.empty();
  }
  std::vector<unsigned char> inflated;
  if (!InflateBounded(reinterpret_cast<const unsigned char*>(data.data()) + at, data.size() - at,
                      inflated) ||
      inflated.empty()) {
    return false;
  }
  packet.assign(inflated.begin(), inflated.end());
  return true;
}

bool FindPngXmp(ImageStream& stream, std::string& packet) {
  PngChunkWalk walk(stream);
  if (!walk.Start()) return false;
  PngChunk chunk;
  while (walk.Next(chunk)) {
    if (chunk.type != FourCc("iTXt") || chunk.length <= kPngXmpKeyword.size()) continue;
    char head[18];
    if (stream.Read(head, sizeof head) != sizeof head) return false;
    if (std::string_view(head, sizeof head) == kPngXmpKeyword) {
      std::string data;
      return ReadRange(stream, chunk.data, chunk.length, data) && PngXmpText(data, packet);
    }
  }
  return false;
}

// ---- WebP --------------------------------------------------------------

bool FindWebpXmp(ImageStream& stream, std::string& packet) {
  RiffChunkWalk walk(stream);
  if (!walk.Start()) return false;
  RiffChunk chunk;
  while (walk.Next(chunk)) {
    if (chunk.code == FourCc("XMP ")) return ReadRange(stream, chunk.data, chunk.size, packet);
  }
  return false;
}

// ---- HEIF, AVIF ----------------------------------------------------------

bool FindHeifXmp(ImageStream& stream, std::string& packet) {
  std::int64_t start = 0;
  std::int64_t length = 0;
  return LocateHeifItem(stream, HeifItemKind::kXmp, kMaxEmbeddedXmpBytes, start, length) &&
         ReadRange(stream, start, length, packet);
}

// ---- JPEG XL -------------------------------------------------------------

bool FindJxlXmp(ImageStream& stream, std::string& packet) {
  BoxWalk top(stream, 0, stream.Size());
  Box box;
  if (!top.Next(box) || box.type != FourCc("JXL ") || box.end - box.payload != 4 ||
      ReadU32(stream, true) != 0x0D0A870A) {
    return false;
  }
  return top.Find(FourCc("xml "), box) &&
         ReadRange(stream, box.payload, box.end - box.payload, packet);
}

// ---- MP4, MOV ------------------------------------------------------------

constexpr std::array<unsigned char, 16> kXmpUuid = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                                    0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

// The "xml " box of a "meta" box (ISO/IEC 14496-12, 8.11.2), which some MP4
// writers fill with the packet; "meta" is a full box there.
bool FindMetaXml(ImageStream& stream, Box meta, std::string& packet) {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  if (!ReadFullBoxHeader(stream, meta, version, flags)) return false;
  BoxWalk children(stream, meta.payload, meta.end);
  Box xml;
  if (!children.Find(FourCc("xml "), xml) || !ReadFullBoxHeader(stream, xml, version, flags)) {
    return false;
  }
  return ReadRange(stream, xml.payload, xml.end - xml.payload, packet) &&
         packet.find("adobe:ns:meta/") != std::string::npos;
}

// MP4: a top-level "uuid" box of the XMP user type; QuickTime (MOV):
// moov/udta/XMP_; and, where an MP4 writer put it, the "xml " box of a
// top-level or moov-level "meta".
bool FindMovieXmp(ImageStream& stream, std::string& packet) {
  BoxWalk top(stream, 0, stream.Size());
  Box box;
  bool movieSeen = false;
  while (top.Next(box)) {
    if (box.type == FourCc("uuid") && box.userType == kXmpUuid) {
      return ReadRange(stream, box.payload, box.end - box.payload, packet);
    }
    if (box.type == FourCc("meta") && FindMetaXml(stream, box, packet)) return true;
    // One movie box, as a file has: a walk never goes into a second.
    if (box.type != FourCc("moov") || movieSeen) continue;
    movieSeen = true;
    BoxWalk moov(stream, box.payload, box.end);
    Box child;
    while (moov.Next(child)) {
      if (child.type == FourCc("meta") && FindMetaXml(stream, child, packet)) return true;
      if (child.type != FourCc("udta")) continue;
      BoxWalk udta(stream, child.payload, child.end);
      Box xmp;
      if (udta.Find(FourCc("XMP_"), xmp)) {
        return ReadRange(stream, xmp.payload, xmp.end - xmp.payload, packet);
      }
    }
  }
  packet.clear();
  return false;
}

bool FindXmp(XmpFormat format, ImageStream& stream, std::string& packet) {
  switch (format) {
    case XmpFormat::kJpeg:
      return FindJpegXmp(stream, packet);
    case XmpFormat::kTiff:
      return FindTiffXmp(stream, packet);
    case XmpFormat::kPng:
      return FindPngXmp(stream, packet);
    case XmpFormat::kWebp:
      return FindWebpXmp(stream, packet);
    case XmpFormat::kHeif:
      return FindHeifXmp(stream, packet);
    case XmpFormat::kJxl:
      return FindJxlXmp(stream, packet);
    case XmpFormat::kMovie:
      return FindMovieXmp(stream, packet);
    case XmpFormat::kNone:
      break;
  }
  return false;
}

}  // namespace

bool ReadEmbeddedXmp(const std::string& path, ImageStream& stream, std::string& packet) {
  packet.clear();
  const XmpFormat format = FormatOf(FileExtensionOf(path));
  if (format == XmpFormat::kNone) return false;
  try {
    // A stream left on bytes of its own by an earlier locator opens the
    // file anew.
    if (stream.IsFile()) {
      stream.Seek(0);
    } else if (!stream.Open(path)) {
      return false;
    }
    if (FindXmp(format, stream, packet)) return true;
  } catch (const std::bad_alloc&) {
    // Memory ran out: the file is refused, not taken for one without a packet.
    stream.Refuse(ENOMEM);
  } catch (...) {
    // a structure the walk gave up on: no packet
  }
  packet.clear();
  return false;
}

void FailEmbeddedXmpAllocationsForTesting(bool fail) { g_failAllocations.store(fail); }

}  // namespace dorvane
