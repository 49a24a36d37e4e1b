// XMP: the date an XMP packet records for the picture, from the file's own
// packet or from a sidecar beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sources/sidecars.h"
#include "sources/source_date.h"

namespace dorvane {

// A packet larger than this is not parsed (nor read from a file).
inline constexpr std::int64_t kMaxXmpPacketBytes = kMaxSidecarBytes;

// The date of the packet: of exif:DateTimeOriginal, photoshop:DateCreated
// and xmp:CreateDate (by namespace, whatever the prefixes), the first in
// that order whose value is a date with a time of day, else the first whose
// value is a day alone (marked dateOnly), each written as an attribute or as an
// element of text; a property written twice counts with its first value.
// The packet is parsed as XML with namespaces and must be well formed; a
// document type declaration is refused (so no entity is ever declared or
// expanded), nothing outside the text is fetched, and NUL bytes and white
// space after the packet (padding) are dropped first.
bool ParseXmpDate(std::string_view packet, SourceDate& date);

// An XMP date value, YYYY-MM-DD[Thh:mm[:ss[.fraction]]][Z|+hh:mm|-hh:mm],
// white space around it ignored: a wall clock, with its UTC offset when the
// value has one. The date fields may also be parted by ":" and the time by a
// space, as EXIF writes them and darktable copies them
// ("2023:01:02 12:34:56.000"). A date without a time is that day at 12:00:00,
// as for a date in a file name, marked dateOnly. False for any other text or
// an impossible date.
bool ParseXmpDateValue(std::string_view text, SourceDate& date);

// The name of the XMP sidecar of the file `fileName` (a name, no folder)
// among the names of its directory: NAME.xmp, then NAME.EXT.xmp, in any
// letter case of ASCII, composed or decomposed (NFC, NFD) alike, and never
// the file itself; "" when there is none. The answer is the name as the
// directory stores it.
std::string FindXmpSidecar(std::string_view fileName, const DirectoryListing& listing);

// Reads the sidecar at `path` (not one over kMaxXmpPacketBytes) and parses it.
// False when it gives no date; `error`, when given, then says why (see
// SidecarFault; kNone for a sidecar gone since its folder was listed).
bool ReadXmpSidecar(const std::string& path, SourceDate& date, SidecarError* error = nullptr);

}  // namespace dorvane
