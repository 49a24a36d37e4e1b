// The TIFF IFD walker. The directory layout is that of TIFF 6.0, section 2
// ("Image File Directory"): an entry count, 12-byte entries, and the offset
// of the next directory. Entries are read in ifd_entry.cpp and put into words
// in entry_text.cpp.
#include "metadata/tiff.h"

#include <string>
#include <utility>

#include "metadata/entry_text.h"
#include "metadata/ifd_entry.h"
#include "metadata/primitives.h"
#include "support/lists.h"

namespace dorvane {
namespace {

// Adds `keyPrefix` + tag + "=" + the trimmed text of the entry, unless that
// text is empty or the entry's allowance is spent.
void AddEntryLine(const WalkContext& ctx, const IfdEntry& entry, TagList& tagList) {
  const std::string text = EntryText(ctx, entry);
  const std::string_view value = TrimControlsAndSpaces(text);
  if (value.empty()) return;
  std::string line(ctx.keyPrefix);
  line += std::to_string(entry.tag);
  line += '=';
  line += value;
  ctx.budget.Add(tagList, std::move(line), AllowanceOf(entry.tag));
}

}  // namespace

void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix) {
  OutputBudget budget(stream.Size());
  ReadIfdTags(stream, baseOffset, bigEndian, tagList, keyPrefix, budget, nullptr);
}

void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix, OutputBudget& budget, IfdTagFilter wanted) {
  const WalkContext ctx{stream, baseOffset, bigEndian, keyPrefix, budget};
  const std::int64_t ifdStart = stream.Position();
  const std::uint32_t entryCount = ReadU16(stream, bigEndian);
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    // Every entry is read from its own place, so nothing an entry does to the
    // position can shift the next one.
    stream.Seek(ifdStart + 2 + kIfdEntrySize * i);
    const IfdEntry entry = ReadIfdEntry(stream, bigEndian);
    if (wanted == nullptr || wanted(entry.tag)) AddEntryLine(ctx, entry, tagList);
  }
  // Leave the stream at the next-IFD offset field even when the file ended
  // inside the directory.
  stream.Seek(ifdStart + 2 + kIfdEntrySize * entryCount);
}

}  // namespace dorvane
