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
#include "metadata/value_text.h"

namespace dorvane {
namespace {

// Removes leading and trailing characters up to U+0020. In UTF-8 those are
// exactly the single bytes up to 0x20; no byte of a longer sequence is one.
std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Adds `keyPrefix` + tag + "=" + the trimmed text of the entry, unless that
// text is empty.
void AddEntryLine(const WalkContext& ctx, const IfdEntry& entry, TagList& tagList) {
  const std::string text = EntryText(ctx, entry);
  const std::string_view value = Trim(text);
  if (value.empty()) return;
  std::string line(ctx.keyPrefix);
  line += UnsignedText(entry.tag);
  line += '=';
  line += value;
  tagList.Add(std::move(line));
}

}  // namespace

void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix) {
  ReadIfdTags(stream, baseOffset, bigEndian, tagList, keyPrefix, nullptr);
}

void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix, IfdTagFilter wanted) {
  ValueAllowance allowance(stream.Size());
  const WalkContext ctx{stream, baseOffset, bigEndian, keyPrefix, allowance};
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
