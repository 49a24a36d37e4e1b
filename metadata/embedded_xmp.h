// The XMP packet a file carries inside itself, wherever its format keeps it.
#pragma once

#include <cstdint>
#include <string>

#include "metadata/image_stream.h"

namespace dorvane {

// A packet larger than this is not read.
inline constexpr std::int64_t kMaxEmbeddedXmpBytes = 1024 * 1024;

// Copies the XMP packet of the file at `path` into `packet`, the format
// chosen by the extension as the reader chooses it:
//   JPEG        the APP1 segment "http://ns.adobe.com/xap/1.0/" and a NUL,
//               in any place before the image data;
//   TIFF, DNG and TIFF-based raw
//               tag 700 of IFD0;
//   PNG         the "iTXt" chunk keyed "XML:com.adobe.xmp" (inflated when
//               compressed);
//   WebP        the "XMP " chunk;
//   HEIF, AVIF  the item of type "mime" with the content type
//               "application/rdf+xml";
//   JPEG XL     the "xml " box;
//   MP4, MOV, M4V, 3GP
//               the top-level "uuid" box BE7ACFCB-97A9-42E8-9C71-999491E3AFAC,
//               QuickTime's moov/udta/XMP_, or the "xml " box of a top-level
//               or moov-level "meta" that holds a packet.
// `stream` may be open on the file already (an earlier read of it), and is
// then read from the blocks it holds; else the file is opened there. False,
// with `packet` empty, for a format without a place for XMP, a file without
// a packet, a packet over kMaxEmbeddedXmpBytes, or any structure that does
// not hold together. Memory running out is a refusal of the file (the
// stream's RefusalError() is ENOMEM), as any the system makes, not a file
// without a packet. Never throws.
bool ReadEmbeddedXmp(const std::string& path, ImageStream& stream, std::string& packet);

// Makes every packet's copy run out of memory, for the tests (false ends it).
void FailEmbeddedXmpAllocationsForTesting(bool fail);

}  // namespace dorvane
