// The TIFF IFD walker: one Image File Directory into TagList lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/image_stream.h"
#include "metadata/output_budget.h"
#include "metadata/tag_list.h"

namespace dorvane {

// Reads the IFD whose entry count is at the stream's position and appends one
// line `keyPrefix` + tag + "=" + text for every entry whose value it can put
// into words, within an output budget of its own. Value offsets are relative
// to `baseOffset` (the TIFF header). The next-IFD link is not followed.
// Afterwards the stream stands right after the last entry. Never throws for
// bad input.
void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix);

// Which entries a walk turns into lines, by tag.
using IfdTagFilter = bool (*)(std::uint32_t tag);

// The same walk within `budget`, the read's, which all its walks share;
// when `wanted` is given it lists only the entries whose tag it accepts:
// their lines are exactly those of the full walk (their allowance is not
// touched by the others), and the stream ends where it does. The reader uses
// the filter when all it needs is the shooting date, since putting every
// other entry into words costs most of a read.
void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix, OutputBudget& budget, IfdTagFilter wanted = nullptr);

}  // namespace dorvane
