// The text of one IFD entry's value, by its type and, for some tags, by rules
// of their own. The field types 1 to 10 are those of TIFF 6.0's table of
// types; the tags with special texts are those of EXIF 2.32. Used by the
// walker only.
#pragma once

#include <string>

#include "metadata/ifd_entry.h"

namespace dorvane {

// The entry's value as the list writes it, untrimmed; empty for a type that
// is never put into words, or for values the allowance no longer covers.
// Out-of-line values are read from the stream, whose position is restored.
std::string EntryText(const WalkContext& ctx, const IfdEntry& entry);

}  // namespace dorvane
