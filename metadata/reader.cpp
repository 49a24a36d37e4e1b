// The reader entry: picks the container by the file name's extension, finds
// the TIFF structure inside it (TIFF 6.0, section 2), walks IFD0 and the
// directories it and the Exif IFD point to, reads the few container and maker
// fields that live outside those directories, and ends with the derived pass.
#include "metadata/reader.h"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/crw.h"
#include "metadata/derived.h"
#include "metadata/file_format.h"
#include "metadata/heif.h"
#include "metadata/image_stream.h"
#include "metadata/jpeg.h"
#include "metadata/output_budget.h"
#include "metadata/primitives.h"
#include "metadata/raf.h"
#include "metadata/tiff.h"
#include "metadata/tiff_structure.h"
#include "metadata/wide_reader.h"
#include "metadata/x3f.h"
#include "support/lists.h"
#include "support/paths.h"

namespace dorvane {
namespace {

// The silent abort: a failed check anywhere in a read. Only the guard in
// ReadImageTags catches it, and it never reaches the caller.
struct ReadAbort {};

void Require(bool condition) {
  if (!condition) throw ReadAbort{};
}

// The extension classes. A file in none of them (TIFF, DNG, no extension) is
// read as a bare TIFF structure from its first byte, as are NEF, CR2, RW2
// and ORF files; RW2 and ORF differ only in the TIFF magic number.
struct ExtensionClasses {
  bool jpeg = false;
  bool heic = false;
  bool nef = false;
  bool cr2 = false;
  bool crw = false;
  bool raf = false;
  bool x3f = false;
};

ExtensionClasses ClassesOf(std::string_view extension) {
  const FileFormat format = FileFormatOf(extension);
  ExtensionClasses classes;
  classes.jpeg = format == FileFormat::kJpeg;
  classes.heic = format == FileFormat::kHeic;
  classes.nef = format == FileFormat::kNef;
  classes.cr2 = format == FileFormat::kCr2;
  classes.crw = format == FileFormat::kCrw;
  classes.raf = format == FileFormat::kRaf;
  classes.x3f = format == FileFormat::kX3f;
  return classes;
}

// TIFF magic numbers: 42 in TIFF 6.0; Panasonic raw files write 85, Olympus
// ORF files "RO" or "RS" read as a 16-bit "II" number.
constexpr std::uint32_t kTiffMagic = 42;
constexpr std::uint32_t kRw2Magic = 85;
constexpr std::uint32_t kOrfMagicRO = 0x4F52;
constexpr std::uint32_t kOrfMagicRS = 0x5352;

constexpr std::int32_t kJpegCompression = 6;  // TIFF tag 259, "old-style" JPEG

// The entries of IFD0 and the Exif IFD that the shooting date needs: the date
// itself and the pointer to the Exif IFD. Key 36867 can come only from these
// two directories (every other one has a key prefix), and nothing read later
// can fail a read or move the date's line from the first place.
bool IsShootingDateEntry(std::uint32_t tag) { return tag == 36867 || tag == 34665; }

// The entries of IFD0 and the Exif IFD that the other date sources read, and
// the pointer to the GPS IFD; and the camera's make and model, which a run
// limited to one camera asks for.
bool IsSourceDateEntry(std::uint32_t tag) {
  switch (tag) {
    case 271:    // Make
    case 272:    // Model
    case 36867:  // DateTimeOriginal
    case 34665:  // Exif IFD
    case 34853:  // GPS IFD
    case 36868:  // DateTimeDigitized
    case 306:    // DateTime
    case 36880:  // OffsetTime
    case 36881:  // OffsetTimeOriginal
    case 36882:  // OffsetTimeDigitized
    case 37520:  // SubSecTime
    case 37521:  // SubSecTimeOriginal
    case 37522:  // SubSecTimeDigitized
      return true;
    default:
      return false;
  }
}

// GPSTimeStamp and GPSDateStamp.
bool IsGpsDateEntry(std::uint32_t tag) { return tag == 7 || tag == 29; }

IfdTagFilter FilterOf(ReadScope scope) {
  switch (scope) {
    case ReadScope::kShootingDate:
      return IsShootingDateEntry;
    case ReadScope::kSourceDates:
      return IsSourceDateEntry;
    case ReadScope::kAllTags:
      break;
  }
  return nullptr;
}

// A walk of the directories of one TIFF structure: the stream, where its
// offsets count from, its byte order, the list the lines go to and the read's
// output budget, which every directory and the maker note share.
struct TiffWalk {
  ImageStream& stream;
  std::int64_t baseOffset;
  bool bigEndian;
  TagList& tagList;
  OutputBudget& budget;

  // Walks the directory at `offset` from the TIFF header. The position is
  // formed in 64 bits, so that no offset wraps round to the start of the file.
  void At(std::int64_t offset, std::string_view keyPrefix, IfdTagFilter wanted = nullptr) {
    stream.Seek(baseOffset + offset);
    ReadIfdTags(stream, baseOffset, bigEndian, tagList, keyPrefix, budget, wanted);
  }
};

// A pointer taken from a line the walker wrote: its decimal value when that
// is a signed 32-bit number, otherwise 0, which skips the directory.
std::int32_t PointerOf(std::string_view text) {
  std::int32_t value = 0;
  return ParseInt32(text, value) ? value : 0;
}

// The Canon maker note of a CR2 file: a TIFF-like directory, little-endian
// whatever the file's order, whose entries 1 (camera settings) and 4 (shot
// information) are arrays of 16-bit values at file positions.
void ReadCanonMakerNote(ImageStream& stream, TagList& tagList, OutputBudget& budget) {
  // The arrays' counts come from the file and may declare 2^31 - 1 values.
  // Each array stops at the end of the file and, with every line, draws on
  // the read's output budget: once that is spent, no further value is read.
  const std::uint32_t count = ReadU16(stream, false);
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    const std::uint32_t tag = ReadU16(stream, false);
    if (tag > 4) break;  // entries stand in ascending tag order
    const std::uint32_t type = ReadU16(stream, false);
    const std::uint32_t valueCount = ReadU32(stream, false);
    const std::uint32_t offset = ReadU32(stream, false);
    if ((tag != 1 && tag != 4) || type != 3) continue;
    budget.Add(tagList, "CN:" + std::to_string(tag) + "=" + std::to_string(type) + "," +
                            std::to_string(valueCount) + "," + std::to_string(offset));
    const std::int64_t resume = stream.Position();
    stream.Seek(offset);
    const std::string keyHead = "CN:" + std::to_string(tag) + ".";
    const std::int32_t signedCount = static_cast<std::int32_t>(valueCount);
    for (std::int32_t i = 0; i < signedCount && stream.Remaining() > 0; ++i) {
      if (budget.TakeValues(Allowance::kList, 1, 2) == 0 ||
          !budget.Add(tagList,
                      keyHead + std::to_string(i) + "=" + std::to_string(ReadU16(stream, false)))) {
        break;
      }
    }
    stream.Seek(resume);
  }
}

// Where the TIFF structure of a file stands, and the one container field
// read after its directories.
struct TiffStart {
  std::int64_t baseOffset = 0;
  std::int32_t rafRawHeaderOffset = 0;
};

// Finds the TIFF header inside the container (RAF, X3F, JPEG, HEIF; any other
// file is a bare TIFF structure from its first byte) and leaves the stream on
// it.
TiffStart LocateTiffHeader(ImageStream& stream, const ExtensionClasses& classes, TagList& tagList) {
  TiffStart start;
  if (classes.raf) {
    RafHeader header;
    Require(ReadRafHeader(stream, header));
    start.baseOffset = header.previewOffset;
    start.rafRawHeaderOffset = header.rawHeaderOffset;
  } else if (classes.x3f) {
    Require(ReadX3fHeader(stream, tagList, start.baseOffset));
  }
  Require(stream.Seek(start.baseOffset) == start.baseOffset);

  if (classes.raf || classes.x3f) {
    Require(LocateJpegExif(stream, ExifPlacement::kRightAfterSoi, start.baseOffset));
  } else if (classes.jpeg) {
    Require(LocateJpegExif(stream, ExifPlacement::kAfterOptionalApp0, start.baseOffset));
  } else if (classes.heic) {
    Require(LocateHeifExif(stream, start.baseOffset));
  }
  return start;
}

// The TIFF header: byte order and the magic number the extension calls for.
// Answers whether the structure is big-endian and leaves the stream on the
// offset of IFD0.
bool ReadTiffHeader(ImageStream& stream, std::string_view extension) {
  char order[2];
  Require(stream.Read(order, 2) == 2);
  const bool bigEndian = order[0] == 'M' && order[1] == 'M';
  Require(bigEndian || (order[0] == 'I' && order[1] == 'I'));
  const std::uint32_t magic = ReadU16(stream, bigEndian);
  if (MatchExtensionList(extension, ".rw2.raw")) {
    Require(magic == kRw2Magic);
  } else if (MatchExtensionList(extension, ".orf")) {
    Require(magic == kOrfMagicRO || magic == kOrfMagicRS);
  } else {
    Require(magic == kTiffMagic);
  }
  return bigEndian;
}

// Up to three SubIFDs (tag 330) as "S0:", "S1:" and "S2:". The first
// SubIFD's image, when it is a JPEG, tells the full size; its offset is a
// file position, not one relative to the TIFF header.
void WalkSubIfds(TiffWalk& walk) {
  const std::string subIfds = walk.tagList.Values("330");
  if (subIfds.empty()) return;
  const std::vector<std::string> fields = SplitCommaFields(subIfds, 3);
  const std::int32_t first = PointerOf(fields[0]);
  if (first > 0) {
    walk.At(first, "S0:");
    const std::int32_t compression = IntValueOf(walk.tagList, "S0:259", 0);
    const std::int32_t jpegOffset = IntValueOf(walk.tagList, "S0:513", 0);
    const std::int32_t jpegLength = IntValueOf(walk.tagList, "S0:514", 0);
    if (compression == kJpegCompression && jpegOffset > 0 && jpegLength > 0) {
      ScanJpegFrameSize(walk.stream, jpegOffset, walk.tagList);
    }
  }
  const std::int32_t second = PointerOf(fields[1]);
  if (second > 0) walk.At(second, "S1:");
  const std::int32_t third = PointerOf(fields[2]);
  if (third > 0) walk.At(third, "S2:");
}

// The maker notes read: Nikon's (NEF) and Canon's (CR2).
void ReadMakerNote(TiffWalk& walk, const ExtensionClasses& classes) {
  const std::int32_t makerNote = IntValueOf(walk.tagList, "37500", 0);
  if (makerNote <= 0) return;
  walk.stream.Seek(walk.baseOffset + makerNote);
  if (classes.nef) {
    // "Nikon", NUL, version 2, then at byte 10 a TIFF header of the note's
    // own whose IFD starts at byte 18; its offsets count from byte 10.
    if (MatchSignature(walk.stream, "Nikon") && ReadU16(walk.stream, true) == 2) {
      walk.stream.Skip(11);
      ReadIfdTags(walk.stream, walk.baseOffset + makerNote + 10, walk.bigEndian, walk.tagList,
                  "NK:", walk.budget);
    }
  } else if (classes.cr2) {
    ReadCanonMakerNote(walk.stream, walk.tagList, walk.budget);
  }
}

// The TIFF structure whose header is at the stream's position, and what
// hangs off it, in the order that decides which of two equal keys a lookup
// sees.
void ReadTiffStructure(ImageStream& stream, const TiffStart& start, std::string_view extension,
                       const ExtensionClasses& classes, ReadScope scope, TagList& tagList) {
  const bool bigEndian = ReadTiffHeader(stream, extension);
  OutputBudget budget(stream.Size());
  TiffWalk walk{stream, start.baseOffset, bigEndian, tagList, budget};

  // IFD0 and the Exif IFD. IFD0's next-IFD link is not followed: IFD1 holds
  // only the thumbnail.
  const std::uint32_t ifd0 = ReadU32(stream, bigEndian);
  const IfdTagFilter wanted = FilterOf(scope);
  walk.At(ifd0, "", wanted);
  const std::int32_t exifIfd = IntValueOf(tagList, "34665", 0);
  if (exifIfd > 0) walk.At(exifIfd, "", wanted);

  // Of the rest, only the RAF raw header can still fail the read, so the
  // date-only read skips everything else.
  if (scope == ReadScope::kAllTags) {
    WalkSubIfds(walk);
    ReadMakerNote(walk, classes);
  }
  if (classes.raf && start.rafRawHeaderOffset > 0) {
    Require(ReadRafRawDimensions(stream, start.rafRawHeaderOffset, tagList));
  }
  if (scope != ReadScope::kShootingDate) {
    const std::int32_t gpsIfd = IntValueOf(tagList, "34853", 0);
    if (gpsIfd > 0) {
      walk.At(gpsIfd, "GPS:", scope == ReadScope::kSourceDates ? IsGpsDateEntry : nullptr);
    }
  }
}

// Everything but CRW: the container, then its TIFF structure. The stream is
// left open for the wide read that may follow.
void ReadTiffBasedTags(ImageStream& stream, const std::string& path, std::string_view extension,
                       const ExtensionClasses& classes, ReadScope scope, TagList& tagList) {
  // A missing path, a dangling link and a directory all fail here. A stream
  // the caller opened already on the file is read as it is.
  if (!stream.IsFile()) Require(stream.Open(path));
  const TiffStart start = LocateTiffHeader(stream, classes, tagList);
  ReadTiffStructure(stream, start, extension, classes, scope, tagList);
}

bool ReadTags(const std::string& path, ReadScope scope, TagList& tagList, struct stat* status,
              ImageStream& stream) {
  // The guard: a failed check, an exhausted resource or any other error of a
  // read ends here, with the list empty. The existence
  // of the path is not asked for separately: opening the file fails in every
  // case where it would be missing, and the outcome is the same.
  try {
    tagList.Clear();
    const std::string extension = FileExtensionOf(path);
    const ExtensionClasses classes = ClassesOf(extension);
    if (classes.crw) {
      Require(ReadCrwTags(path, stream, tagList, status));
    } else {
      ReadTiffBasedTags(stream, path, extension, classes, scope, tagList);
      if (status != nullptr) *status = stream.Status();
    }
    // The derived pass never touches the date and cannot fail a read.
    if (scope == ReadScope::kAllTags) AddDerivedTags(extension, tagList);
    return true;
  } catch (const std::bad_alloc&) {
    // Memory ran out: no answer about the file at all.
    stream.Refuse(ENOMEM);
    tagList.Clear();
    return false;
  } catch (...) {
    tagList.Clear();
    return false;
  }
}

// The strict read, then, when it found no date and the mode allows, the wide
// read on the same open file.
bool ReadWithMode(const std::string& path, ImageStream& stream, ReadScope scope, TagList& tagList,
                  struct stat* status, ReadMode mode) {
  const bool read = ReadTags(path, scope, tagList, status, stream);
  if (mode == ReadMode::kStrict || (read && tagList.IndexOfName("36867") >= 0)) return read;
  return ReadWideTags(path, stream, scope, read, tagList, status);
}

}  // namespace

bool ReadImageTags(const std::string& path, TagList& tagList, ReadMode mode) {
  ImageStream stream;
  return ReadWithMode(path, stream, ReadScope::kAllTags, tagList, nullptr, mode);
}

bool ReadShootingDateTags(const std::string& path, TagList& tagList, struct stat* status,
                          ReadMode mode) {
  ImageStream stream;
  return ReadWithMode(path, stream, ReadScope::kShootingDate, tagList, status, mode);
}

bool ReadShootingDateTags(const std::string& path, ImageStream& opened, TagList& tagList,
                          struct stat* status, ReadMode mode) {
  return ReadWithMode(path, opened, ReadScope::kShootingDate, tagList, status, mode);
}

bool ReadSourceDateTags(const std::string& path, ImageStream& opened, TagList& tagList,
                        struct stat* status, ReadMode mode) {
  // A stream an earlier read of the file left open is read again from its
  // first byte, still from the blocks it holds.
  if (opened.IsFile()) opened.Seek(0);
  return ReadWithMode(path, opened, ReadScope::kSourceDates, tagList, status, mode);
}

std::string KnownExtensions(ReadMode mode) {
  std::string list(StrictFormatExtensions());
  if (mode == ReadMode::kWide) list += WideOnlyFormatExtensions();
  return list;
}

bool ReadTiffStructureTags(ImageStream& stream, std::int64_t baseOffset, std::string_view extension,
                           ReadScope scope, TagList& tagList) {
  try {
    stream.Seek(baseOffset);
    ReadTiffStructure(stream, TiffStart{baseOffset, 0}, extension, ClassesOf(extension), scope,
                      tagList);
    return true;
  } catch (const ReadAbort&) {
    return false;
  }
}

bool ReadFirstIfdTags(ImageStream& stream, std::int64_t baseOffset, ReadScope scope,
                      TagList& tagList) {
  try {
    stream.Seek(baseOffset);
    const bool bigEndian = ReadTiffHeader(stream, "");
    OutputBudget budget(stream.Size());
    TiffWalk walk{stream, baseOffset, bigEndian, tagList, budget};
    walk.At(ReadU32(stream, bigEndian), "", FilterOf(scope));
    return true;
  } catch (const ReadAbort&) {
    return false;
  }
}

}  // namespace dorvane
