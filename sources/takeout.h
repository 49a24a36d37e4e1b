// Google Takeout's JSON sidecars: which one belongs to a file, and the
// moment the picture was taken that it records.
#pragma once

#include <string>
#include <string_view>

#include "sources/sidecars.h"
#include "sources/source_date.h"

namespace dorvane {

// The name of the sidecar of the file `fileName` (a name, no folder) among
// the names of its directory, or "" when it has none. For NAME.EXT, the
// first that exists of:
//   1. NAME.EXT.supplemental-metadata.json, then NAME.EXT.json. Takeout cuts
//      a sidecar name longer than 51 characters (Unicode characters, not
//      bytes) to 46 before ".json", and has cut the suffix shorter still, so
//      NAME.EXT. followed by any beginning of "supplemental-metadata" counts
//      (the longest first), as does the 46-character cut;
//   2. for NAME(n).EXT: NAME.EXT.supplemental-metadata(n).json, then
//      NAME.EXT(n).json, with the same cuts before the "(n)";
//   3. for an edited copy NAME-edited.EXT (or -bearbeitet, -modifié,
//      -editado, -modificato, -編集済み): the original's sidecar by 1 and 2;
//   4. NAME.json.
// Names compare in Unicode's composed form (NFC; the cut counted on it),
// otherwise exactly, letter case and all. A JSON file is never its own
// sidecar. The answer is the name as the directory stores it.
std::string FindTakeoutSidecar(std::string_view fileName, const DirectoryListing& listing);

// The instant of "photoTakenTime"."timestamp" in a sidecar's text: seconds
// since 1970 UTC, written as a string of digits or as a number. False when
// the text is no JSON object, the value is missing, not a whole number of
// seconds, or 0 (which Takeout writes for "unknown").
bool ParseTakeoutJson(std::string_view text, SourceDate& date);

// Reads the sidecar at `path` (not one over kMaxSidecarBytes) and parses it.
// False when it gives no date; `error`, when given, then says why (see
// SidecarFault; kNone for a sidecar gone since its folder was listed).
bool ReadTakeoutSidecar(const std::string& path, SourceDate& date, SidecarError* error = nullptr);

}  // namespace dorvane
