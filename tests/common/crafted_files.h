// Crafted files that once made a read cost memory or time in proportion to
// their entry counts: built here rather than kept, since the largest run to
// 20 MB. The tests read them; bench/make_crafted_inputs writes them out for
// measuring the command line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::crafted {

// Little-endian writers.
inline void PutU16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void PutU32(std::string& out, std::uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
inline void PutIfdEntry(std::string& out, std::uint32_t tag, std::uint32_t type,
                        std::uint32_t count, std::uint32_t value) {
  PutU16(out, tag);
  PutU16(out, type);
  PutU32(out, count);
  PutU32(out, value);
}

// The shooting date every crafted file carries, in EXIF form, and as listed.
inline constexpr std::string_view kExifDate = "2023:01:15 10:20:30";
inline constexpr std::string_view kListedDate = "2023/01/15 10:20:30";

struct File {
  std::string name;  // a short name with the extension it is read under
  std::string bytes;
};

// A Canon CRW file whose heap holds `entries` make-and-model records that all
// point at one run of `textBytes` bytes, and last the captured time
// (2023/01/15 10:20:30). 65,000 entries at 10 KB made 650 MB of text.
inline File CrwSharingOneText(std::uint32_t entries = 65000, std::uint32_t textBytes = 10240) {
  std::string heap(textBytes, 'M');
  heap[textBytes / 2] = '\0';  // make, NUL, model
  const std::uint32_t timeAt = static_cast<std::uint32_t>(heap.size());
  PutU32(heap, 1673778030);  // 2023-01-15 10:20:30 as seconds since 1970
  const std::uint32_t table = static_cast<std::uint32_t>(heap.size());
  PutU16(heap, entries);
  for (std::uint32_t i = 0; i + 1 < entries; ++i) {
    PutU16(heap, 0x080A);
    PutU32(heap, textBytes);
    PutU32(heap, 0);
  }
  PutU16(heap, 0x180E);
  PutU32(heap, 4);
  PutU32(heap, timeAt);
  PutU32(heap, table);
  std::string file = "II";
  PutU32(file, 14);
  file += "HEAPCCDR";
  return {"shared-text.crw", file + heap};
}

// A TIFF structure (IFD0 at 8) whose IFD0 holds `entries`, then a pointer to
// an Exif IFD holding the shooting date and `exifEntries`, padded with zeros
// to `size` bytes.
inline std::string TiffWith(const std::vector<std::string>& entries,
                            const std::vector<std::string>& exifEntries, std::size_t size) {
  std::string file = "II*";
  file += '\0';
  PutU32(file, 8);
  const auto ifdSize = [](std::size_t n) { return static_cast<std::uint32_t>(2 + 12 * n + 4); };
  const std::uint32_t exifAt = 8 + ifdSize(entries.size() + 1);
  const std::uint32_t dateAt = exifAt + ifdSize(exifEntries.size() + 1);
  PutU16(file, static_cast<std::uint32_t>(entries.size() + 1));
  for (const std::string& e : entries) file += e;
  PutIfdEntry(file, 34665, 4, 1, exifAt);
  PutU32(file, 0);
  PutU16(file, static_cast<std::uint32_t>(exifEntries.size() + 1));
  for (const std::string& e : exifEntries) file += e;
  PutIfdEntry(file, 36867, 2, 20, dateAt);
  PutU32(file, 0);
  file += kExifDate;
  file += '\0';
  if (file.size() < size) file.resize(size, '\0');
  return file;
}

inline std::string Entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                         std::uint32_t value) {
  std::string e;
  PutIfdEntry(e, tag, type, count, value);
  return e;
}

// A 20 MB CR2 file whose Canon maker note declares two arrays of 2^31 - 1
// shorts (counted by lines, they made 10 million lines and 527 MB).
inline File Cr2WithEndlessCanonArrays(std::size_t size = 20 << 20) {
  constexpr std::uint32_t kNoteAt = 4096;
  std::string note;
  PutU16(note, 2);
  PutIfdEntry(note, 1, 3, 0x7FFFFFFF, 8192);
  PutIfdEntry(note, 4, 3, 0x7FFFFFFF, 8192);
  PutU32(note, 0);
  std::string file =
      TiffWith({}, {Entry(37500, 7, static_cast<std::uint32_t>(note.size()), kNoteAt)}, kNoteAt);
  file.replace(kNoteAt, note.size(), note);
  if (file.size() < size) file.resize(size, '\x01');
  return {"endless-canon-arrays.cr2", file};
}

// A 20 MB TIFF whose IFD0 holds thousands of entries of every listed type,
// each declaring 2^31 - 1 values that all start at the same place, and the
// same once more in the Exif IFD.
inline File TiffSharingOneRun(std::size_t size = 20 << 20, std::uint32_t perType = 2000) {
  constexpr std::uint32_t kRunAt = 1 << 20;  // after both directories
  std::vector<std::string> entries;
  std::uint32_t tag = 1000;
  for (const std::uint32_t type : {2u, 3u, 4u, 5u, 9u, 10u}) {
    for (std::uint32_t i = 0; i < perType; ++i) {
      entries.push_back(Entry(tag++, type, 0x7FFFFFFF, kRunAt));
    }
  }
  std::string file = TiffWith(entries, entries, kRunAt);
  file.resize(size, '7');  // digits: an ASCII value runs on to the end
  return {"shared-run.tif", file};
}

}  // namespace dorvane::crafted
