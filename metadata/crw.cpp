// Canon CRW files: a tree of CIFF heaps behind a "HEAPCCDR" header.
//
// The layout follows the public CIFF description: a heap keeps its table
// offset in its last four bytes, the table holds a 16-bit entry count and
// 10-byte entries (tag word, data size, data offset relative to the heap).
// The records read here are written under the same keys the EXIF path uses,
// so the derived pass and the application need no CRW-specific handling.
#include "metadata/crw.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "metadata/output_budget.h"
#include "metadata/primitives.h"
#include "metadata/value_text.h"
#include "support/civil_time.h"
#include "support/lists.h"
#include "support/paths.h"

namespace dorvane {

namespace {

// Heaps nest three or four levels deep in real files. A damaged file can make
// a heap contain itself, or declare tens of thousands of nested heaps, so the
// walk is bounded twice: heaps deeper than kMaxHeapLevel are not entered, and
// after kMaxEntriesVisited entries in the whole file no further entry is read.
// Reaching either bound stops the walk there without failing the file: the
// lines gathered so far are kept, in the same spirit as the rest of the heap
// reading, where damaged parts read as zeros and simply yield nothing.
constexpr int kMaxHeapLevel = 16;
constexpr std::int64_t kMaxEntriesVisited = 65536;

constexpr std::int64_t kEntrySize = 10;
constexpr std::uint32_t kInEntryBit = 0x4000;
constexpr std::uint32_t kTypeMask = 0x3FFF;

constexpr std::uint32_t kFocalLength = 0x1029;
constexpr std::uint32_t kMakeModel = 0x080A;
constexpr std::uint32_t kImageInfo = 0x1810;
constexpr std::uint32_t kCapturedTime = 0x180E;
constexpr std::uint32_t kShotInfo = 0x102A;
constexpr std::uint32_t kCameraSettings = 0x102D;

struct HeapWalk {
  ImageStream& stream;
  TagList& tagList;
  bool bigEndian;
  std::int64_t entriesLeft;
  // What the records may list (see OutputBudget); the captured time has an
  // allowance of its own, so that no flood of other records keeps it out.
  OutputBudget budget;

  void Add(std::string line) { budget.Add(tagList, std::move(line)); }
  void AddDate(std::string line) { budget.Add(tagList, std::move(line), Allowance::kDate); }
};

// Narrowing to single precision, with values beyond its range becoming
// infinities as IEEE 754 rounding gives them.
float ToSingle(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (value > kMax) return std::numeric_limits<float>::infinity();
  if (value < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The integer part of a non-negative value that fits in 32 bits unsigned.
// Damaged shot-info codes can ask for 2 to the power of two thousand; such a
// figure has no 32-bit value and is left out rather than made up.
std::optional<std::uint32_t> TruncateToU32(double value) {
  if (!(value >= 0.0 && value < 4294967296.0)) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

double PowerOfTwo(double exponent) { return std::exp(exponent * std::numbers::ln2); }

// Bytes 0x00-0xFF as the characters U+0000-U+00FF, encoded as UTF-8.
void AppendLatin1(std::string& out, unsigned char byte) {
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

// Make, NUL, model. The whole record must be readable; a record cut short by
// the end of the file gives nothing. The size is checked against the bytes
// left, and its text (a byte becomes at most two bytes of UTF-8) against the
// output budget, before anything is allocated or read, so that thousands of
// entries pointing at one long record cost nothing once the budget is spent.
void ReadMakeModel(HeapWalk& walk, std::uint32_t size) {
  if (static_cast<std::int64_t>(size) > walk.stream.Remaining()) return;
  const std::int64_t text = 2 * static_cast<std::int64_t>(size) + 8 + kLineCost;
  if (text > walk.budget.TextLeft(Allowance::kList) ||
      size > walk.budget.ValueBytesLeft(Allowance::kList)) {
    return;
  }
  walk.budget.TakeValues(Allowance::kList, size, 1);
  std::vector<unsigned char> data(size);
  if (size > 0 && walk.stream.Read(data.data(), size) != static_cast<std::int64_t>(size)) return;

  std::size_t j = 0;
  std::string make;
  while (j < data.size() && data[j] != 0) AppendLatin1(make, data[j++]);
  ++j;  // over the NUL (or past the end when there was none)
  std::string model;
  while (j < data.size() && data[j] != 0) AppendLatin1(model, data[j++]);

  walk.Add("271=" + make);
  walk.Add("272=" + model);
}

void ReadImageInfo(HeapWalk& walk) {
  const std::uint32_t width = ReadU32(walk.stream, walk.bigEndian);
  walk.Add("256=" + std::to_string(width));
  const std::uint32_t height = ReadU32(walk.stream, walk.bigEndian);
  walk.Add("257=" + std::to_string(height));
  walk.stream.Skip(4);
  const std::uint32_t rotation = ReadU32(walk.stream, walk.bigEndian);
  std::uint32_t orientation = 1;
  if (rotation == 90) {
    orientation = 6;
  } else if (rotation == 180) {
    orientation = 3;
  } else if (rotation == 270) {
    orientation = 8;
  }
  walk.Add("274=" + std::to_string(orientation));
}

// Seconds since 1970-01-01 00:00:00 as a plain calendar date and time, with no
// time zone applied: the camera stores its own clock's reading. The whole
// unsigned 32-bit range is covered (up to 2106/02/07 06:28:15).
void ReadCapturedTime(HeapWalk& walk) {
  const std::uint32_t seconds = ReadU32(walk.stream, walk.bigEndian);
  walk.AddDate("36867=" + DateTimeText(CivilFromUnix(seconds)));
}

void ReadShotInfo(HeapWalk& walk) {
  std::uint32_t s[8];
  for (std::uint32_t& value : s) value = ReadU16(walk.stream, walk.bigEndian);

  if (const auto autoIso = TruncateToU32(100.0 * PowerOfTwo(s[1] / 32.0))) {
    walk.Add("AutoISO=" + std::to_string(*autoIso));
  }
  if (const auto baseIso = TruncateToU32(100.0 * PowerOfTwo(s[2] / 32.0) / 32.0 + 0.5)) {
    walk.Add("BaseISO=" + std::to_string(*baseIso));
  }

  const float fNumber = ToSingle(PowerOfTwo(DecodeEvCode(static_cast<std::int32_t>(s[4])) / 2.0));
  walk.Add("33437=" + FixedText(fNumber, 1));

  // The exposure code is taken unsigned here, as the camera writes it.
  const float exposure = ToSingle(PowerOfTwo(-DecodeEvCode(static_cast<std::int32_t>(s[5]))));
  if (exposure > 0.0f && exposure < 0.25001f) {
    if (auto denominator = TruncateToU32(1.0 / static_cast<double>(exposure) + 0.5)) {
      // Shutter speeds above 1/50 are shown as the nominal series (1/120,
      // 1/250), which the stored codes miss by a few units.
      if (*denominator > 50) *denominator -= *denominator % 10;
      walk.Add("33434=1/" + std::to_string(*denominator));
    }
  } else {
    walk.Add("33434=" + FixedText(exposure, 1));
  }

  const auto biasCode = static_cast<std::int16_t>(static_cast<std::uint16_t>(s[6]));
  const float bias = ToSingle(DecodeEvCode(biasCode));
  walk.Add(std::string("37380=") + (bias > 0.0f ? "+" : "") + FixedText(bias, 1));

  walk.Add("CN:4.7=" + std::to_string(s[7]));
}

// The ISO setting at index 16: either a speed with bit 14 as a marker, or one
// of the old speed codes 16-20; 0x7FFF means none.
std::string CameraIsoText(std::uint32_t code) {
  if (code == 0x7FFF) return std::string();
  if ((code & 0x4000) != 0) return IntToText(static_cast<std::int32_t>(code & 0x3FFF));
  static constexpr const char* kIsoByCode[] = {"50", "100", "200", "400", "800"};
  if (code >= 16 && code <= 20) return kIsoByCode[code - 16];
  return std::string();
}

void ReadCameraSettings(HeapWalk& walk, std::int64_t data) {
  walk.stream.Seek(data + 2 * 16);
  const std::string iso = CameraIsoText(ReadU16(walk.stream, walk.bigEndian));
  if (!iso.empty()) walk.Add("CameraISO=" + iso);

  // Long and short focal length and the focal units, from which the derived
  // pass composes the lens text.
  walk.stream.Seek(data + 2 * 23);
  for (const char* key : {"CN:1.23=", "CN:1.24=", "CN:1.25="}) {
    walk.Add(key + std::to_string(ReadU16(walk.stream, walk.bigEndian)));
  }
}

bool IsNestedHeap(std::uint32_t tagWord) {
  const std::uint32_t group = tagWord >> 8;
  return (group == 0x28 || group == 0x30) && (tagWord & kInEntryBit) == 0;
}

void ReadHeap(HeapWalk& walk, std::int64_t start, std::int64_t length, int level) {
  ImageStream& stream = walk.stream;
  // A heap too short to hold its own table offset, at the very start of the
  // file, has nowhere to keep a table.
  if (start + length - 4 < 0) return;
  stream.Seek(start + length - 4);
  const std::int64_t table = start + ReadU32(stream, walk.bigEndian);
  stream.Seek(table);
  const std::uint32_t count = ReadU16(stream, walk.bigEndian);

  for (std::uint32_t i = 0; i < count; ++i) {
    if (walk.entriesLeft <= 0) return;
    --walk.entriesLeft;

    const std::int64_t entry = table + 2 + kEntrySize * i;
    stream.Seek(entry);
    // From here on every entry would read as zeros, which names no record.
    if (stream.Remaining() < 2) return;
    const std::uint32_t tagWord = ReadU16(stream, walk.bigEndian);
    const std::uint32_t size = ReadU32(stream, walk.bigEndian);
    const std::int64_t data = start + ReadU32(stream, walk.bigEndian);
    const std::uint32_t type = tagWord & kTypeMask;

    if (IsNestedHeap(tagWord)) {
      if (level < kMaxHeapLevel) ReadHeap(walk, data, size, level + 1);
    } else if ((tagWord & kInEntryBit) != 0) {
      if (type == kFocalLength) {
        // The eight in-entry bytes: the focal length is the second 16-bit value.
        stream.Seek(entry + 4);
        walk.Add("37386=" + std::to_string(ReadU16(stream, walk.bigEndian)) + "mm");
      }
    } else {
      stream.Seek(data);
      switch (type) {
        case kMakeModel:
          ReadMakeModel(walk, size);
          break;
        case kImageInfo:
          ReadImageInfo(walk);
          break;
        case kCapturedTime:
          ReadCapturedTime(walk);
          break;
        case kShotInfo:
          ReadShotInfo(walk);
          break;
        case kCameraSettings:
          ReadCameraSettings(walk, data);
          break;
        default:
          break;
      }
    }
  }
}

// The ISO speed: the camera's own setting when it names one, else the base
// speed scaled by the automatic factor, else the base speed.
void AddIsoSpeed(TagList& tags) {
  const std::int32_t cameraIso = IntValueOf(tags, "CameraISO", 0);
  const std::int32_t autoIso = IntValueOf(tags, "AutoISO", 0);
  const std::int32_t baseIso = IntValueOf(tags, "BaseISO", 0);
  std::int32_t iso = cameraIso;
  // 32-bit arithmetic that wraps instead of overflowing on absurd figures.
  if (iso == 0) iso = static_cast<std::int32_t>(std::int64_t{baseIso} * autoIso) / 100;
  if (iso == 0) iso = baseIso;
  if (iso > 0) tags.Add("34855=" + std::to_string(static_cast<std::uint32_t>(iso)));
}

}  // namespace

void ReadCiffHeap(ImageStream& stream, TagList& tagList, std::int64_t start, std::int64_t length,
                  bool bigEndian) {
  HeapWalk walk{stream, tagList, bigEndian, kMaxEntriesVisited, OutputBudget(stream.Size())};
  ReadHeap(walk, start, length, 1);
}

bool ReadCrwTags(const std::string& path, TagList& tagList, struct stat* status) {
  ImageStream stream;
  return ReadCrwTags(path, stream, tagList, status);
}

bool ReadCrwTags(const std::string& path, ImageStream& stream, TagList& tagList,
                 struct stat* status) {
  tagList.Clear();
  if (stream.IsFile()) {
    stream.Seek(0);
  } else if (!PathExists(path) || !stream.Open(path)) {
    return false;
  }

  char order[2];
  if (stream.Read(order, 2) != 2) return false;
  bool bigEndian;
  if (order[0] == 'M' && order[1] == 'M') {
    bigEndian = true;
  } else if (order[0] == 'I' && order[1] == 'I') {
    bigEndian = false;
  } else {
    return false;
  }

  const std::int64_t headerLength = ReadU32(stream, bigEndian);
  if (!MatchSignature(stream, "HEAPCCDR")) return false;

  ReadCiffHeap(stream, tagList, headerLength, stream.Size() - headerLength, bigEndian);
  AddIsoSpeed(tagList);
  if (status != nullptr) *status = stream.Status();
  return true;
}

}  // namespace dorvane
