// The TIFF IFD walker. The directory and entry layouts are those of TIFF 6.0,
// section 2 ("Image File Directory"); the field types 1 to 10 are its table of
// types, and the EXIF tags given special treatment here are those of EXIF 2.32.
#include "metadata/tiff.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "metadata/primitives.h"
#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {
namespace {

// TIFF 6.0 field types. SBYTE (6), SSHORT (8), FLOAT (11), DOUBLE (12) and the
// later additions (IFD, LONG8, ...) are never put into words.
enum FieldType : std::uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSLong = 9,
  kSRational = 10,
};

// Tags with rules of their own.
constexpr std::uint32_t kTagNikonLensRange = 132;
constexpr std::uint32_t kTagFNumber = 33437;
constexpr std::uint32_t kTagExifVersion = 36864;
constexpr std::uint32_t kTagDateTimeOriginal = 36867;
constexpr std::uint32_t kTagComponentsConfiguration = 37121;
constexpr std::uint32_t kTagExposureBiasValue = 37380;
constexpr std::uint32_t kTagFocalLength = 37386;
constexpr std::uint32_t kTagMakerNote = 37500;
constexpr std::uint32_t kTagFlashpixVersion = 40960;

constexpr std::string_view kGpsPrefix = "GPS:";
constexpr std::string_view kNikonPrefix = "NK:";

constexpr std::int64_t kEntrySize = 12;

// One directory entry as it stands in the file. `count` is kept signed: every
// comparison with it is a signed one, so a count of 2^31 or more is negative,
// selects the value field and runs no loop.
struct Entry {
  std::uint32_t tag = 0;
  std::uint32_t type = 0;
  std::int32_t count = 0;
  unsigned char field[4] = {0, 0, 0, 0};  // the value field, raw
  std::uint32_t first16 = 0;              // bytes 0-1 in the file's order
  std::uint32_t second16 = 0;             // bytes 2-3 in the file's order
  std::uint32_t value32 = 0;              // bytes 0-3 in the file's order
};

// Bytes of out-of-line values a walk may still list (see kValueBytesSlack).
// The shooting date (36867) and the Exif IFD pointer (34665) draw on an
// allowance of their own: the timestamp run walks with a filter that lists
// only those two, and no other entry may change their text by using up a
// shared allowance first.
struct ValueAllowance {
  std::int64_t dateEntries;
  std::int64_t otherEntries;
};

// What a walk needs besides the entry: the stream, where offsets count from,
// the byte order, the key prefix, and the value allowance.
struct WalkContext {
  ImageStream& stream;
  std::int64_t baseOffset;
  bool bigEndian;
  std::string_view keyPrefix;
  ValueAllowance& allowance;
};

// Each entry's values stop at the end of the file, but thousands of entries
// may all point at the same long run of values, and the text would then grow
// with the square of the file's size (a 32 KB file made a 205 MB list). In a
// sound file the values of one directory take at most the file's own bytes,
// so a walk lists no more than that, with room to spare for entries that
// share values; entries beyond it list nothing and add no line.
constexpr std::int64_t kValueBytesSlack = 64 * 1024;

std::int64_t& AllowanceFor(const WalkContext& ctx, std::uint32_t tag) {
  return tag == 36867 || tag == 34665 ? ctx.allowance.dateEntries : ctx.allowance.otherEntries;
}

// Takes up to `wanted` values of `valueSize` bytes from the allowance of the
// entry's tag and answers how many may be listed.
std::int64_t TakeValueAllowance(const WalkContext& ctx, std::uint32_t tag, std::int64_t wanted,
                                std::int64_t valueSize) {
  std::int64_t& left = AllowanceFor(ctx, tag);
  const std::int64_t granted = std::min(wanted, left / valueSize);
  if (granted <= 0) return 0;
  left -= granted * valueSize;
  return granted;
}

std::uint32_t Decode16(const unsigned char* b, bool bigEndian) {
  return bigEndian ? (std::uint32_t{b[0]} << 8) | b[1] : (std::uint32_t{b[1]} << 8) | b[0];
}

std::uint32_t Decode32(const unsigned char* b, bool bigEndian) {
  return bigEndian ? (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                         (std::uint32_t{b[2]} << 8) | b[3]
                   : (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) |
                         (std::uint32_t{b[1]} << 8) | b[0];
}

// Reads the 12 bytes of one entry. A field that the file cuts short reads as
// 0, as the single reads of the byte primitives would give it; value field
// bytes that are missing count as 0.
Entry ReadEntry(ImageStream& stream, bool bigEndian) {
  unsigned char raw[kEntrySize] = {};
  const std::int64_t got = stream.Read(raw, kEntrySize);
  Entry entry;
  if (got >= 2) entry.tag = Decode16(raw, bigEndian);
  if (got >= 4) entry.type = Decode16(raw + 2, bigEndian);
  if (got >= 8) entry.count = static_cast<std::int32_t>(Decode32(raw + 4, bigEndian));
  std::memcpy(entry.field, raw + 8, 4);
  entry.first16 = Decode16(entry.field, bigEndian);
  entry.second16 = Decode16(entry.field + 2, bigEndian);
  entry.value32 = Decode32(entry.field, bigEndian);
  return entry;
}

// Saves the stream position and restores it when the excursion to an
// out-of-line value ends, however it ends.
class PositionRestorer {
 public:
  explicit PositionRestorer(ImageStream& stream) : stream_(stream), saved_(stream.Position()) {}
  ~PositionRestorer() { stream_.Seek(saved_); }
  PositionRestorer(const PositionRestorer&) = delete;
  PositionRestorer& operator=(const PositionRestorer&) = delete;

 private:
  ImageStream& stream_;
  std::int64_t saved_;
};

// The absolute position of an entry's out-of-line values. The offset is an
// unsigned 32-bit number added in 64 bits, so a large offset lands past the
// end of the file instead of wrapping round to its start.
std::int64_t ValuePosition(const WalkContext& ctx, const Entry& entry) {
  return ctx.baseOffset + static_cast<std::int64_t>(entry.value32);
}

// Bytes the file holds from `position` to its end; 0 for a position outside it.
std::int64_t BytesAvailableAt(const ImageStream& stream, std::int64_t position) {
  if (position < 0 || position >= stream.Size()) return 0;
  return stream.Size() - position;
}

// How many of an entry's `count` out-of-line values of `valueSize` bytes are
// listed. The count comes from the file and may declare up to 2^31 - 1
// values, so the list stops at the end of the file: a value that begins
// before the end is listed (its missing bytes read as 0), values that would
// begin at or past the end are not. The text of an entry therefore never
// outgrows a small multiple of the file's size, and an entry whose offset
// points past the end lists nothing and adds no line, just as an ASCII value
// there does.
std::int64_t ListedValueCount(const WalkContext& ctx, const Entry& entry, std::int64_t valueSize) {
  const std::int64_t available = BytesAvailableAt(ctx.stream, ValuePosition(ctx, entry));
  const std::int64_t inFile = (available + valueSize - 1) / valueSize;
  return TakeValueAllowance(ctx, entry.tag, std::min<std::int64_t>(entry.count, inFile), valueSize);
}

// Joins value texts: every value but the first is preceded by ",", and a
// value with no text of its own still leaves its separator.
class ValueJoiner {
 public:
  void Add(std::string_view valueText) {
    if (values_ > 0) text_ += ',';
    text_ += valueText;
    ++values_;
  }
  std::string& Text() { return text_; }

 private:
  std::string text_;
  std::int64_t values_ = 0;
};

// ---- number texts ----------------------------------------------------------
// std::to_chars rather than printf: the texts must not depend on the C locale
// (a decimal comma under some locales), and the fixed-precision forms round
// exactly as printf's "%.Nf" does.

std::string UnsignedText(std::uint32_t value) {  // "%u"
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string SignedText(std::int32_t value) {  // "%d"
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// A non-negative value rounded half up (add 0.5, truncate), printed as "%u"
// prints it: its low 32 bits. The values met here stay below 2^33, so the
// 64-bit conversion is always defined.
std::uint32_t RoundedLow32(double value) {
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value + 0.5));
}

// Joins texts into one; used instead of operator+ chains, which GCC 12 flags
// with a false -Wrestrict warning when inlined.
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

// ---- rationals ---------------------------------------------------------------

// Divides numerator and denominator by 10, 2, 3 and 5 in turn, each as often
// as it goes into both. A divisor larger than either number is never tried,
// so a signed fraction with a negative part stays as it is.
template <typename T>
void ReduceFraction(T& n, T& d) {
  for (const T divisor : {T{10}, T{2}, T{3}, T{5}}) {
    while (divisor <= n && divisor <= d && n % divisor == 0 && d % divisor == 0) {
      n /= divisor;
      d /= divisor;
    }
  }
}

// Photographic notation of an unsigned rational: whole numbers plain, short
// times as 1/x, everything else as the reduced fraction.
std::string GeneralRationalText(std::uint32_t n, std::uint32_t d) {
  if (n == 0 || d == 0) return "0";
  ReduceFraction(n, d);
  if (n >= d && n % d == 0) return UnsignedText(n / d);
  // The quotient is held in single precision on purpose: the 1/x threshold
  // 0.25001 is tested against that value.
  const float q = static_cast<float>(static_cast<double>(n) / static_cast<double>(d));
  if (q > 0 && q < 0.25001)
    return Concat({"1/", UnsignedText(RoundedLow32(1.0 / static_cast<double>(q)))});
  return Concat({UnsignedText(n), "/", UnsignedText(d)});
}

// The same for a signed rational. Quotients and reciprocals are formed in 64
// bits and printed by their low 32 bits ("%d"), which keeps -2^31 / -1 defined.
std::string GeneralSRationalText(std::int32_t n32, std::int32_t d32) {
  if (n32 == 0 || d32 == 0) return "0";
  std::int64_t n = n32;
  std::int64_t d = d32;
  ReduceFraction(n, d);
  const auto low32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  };
  if ((n < 0 ? -n : n) >= (d < 0 ? -d : d) && n % d == 0) return SignedText(low32(n / d));
  const float q = static_cast<float>(static_cast<double>(n) / static_cast<double>(d));
  if (q > 0 && q < 0.25001) {
    const double reciprocal = 1.0 / static_cast<double>(q) + 0.5;
    return Concat({"1/", SignedText(low32(static_cast<std::int64_t>(reciprocal)))});
  }
  return Concat({SignedText(low32(n)), "/", SignedText(low32(d))});
}

std::string GpsRationalText(std::uint32_t, std::uint32_t n, std::uint32_t d) {
  const double value = (n == 0 || d == 0) ? 0.0 : static_cast<double>(n) / d;
  return FixedText(value, 8);
}

std::string FNumberText(std::uint32_t, std::uint32_t n, std::uint32_t d) {
  const double value = (n == 0 || d == 0) ? 0.0 : static_cast<double>(n) / d;
  return FixedText(value, 1);
}

std::string FocalLengthText(std::uint32_t, std::uint32_t n, std::uint32_t d) {
  const std::uint32_t mm = (n == 0 || d == 0) ? 0 : RoundedLow32(static_cast<double>(n) / d);
  return Concat({UnsignedText(mm), "mm"});
}

// One value of the Nikon lens range: focal lengths (values 0 and 1) as whole
// millimetres, apertures (value 2 on) with one decimal; an unknown value
// (0/x or x/0) writes nothing, so its field stays empty.
std::string NikonLensValueText(std::uint32_t k, std::uint32_t n, std::uint32_t d) {
  if (n == 0 || d == 0) return "";
  const double value = static_cast<double>(n) / d;
  return k < 2 ? UnsignedText(RoundedLow32(value)) : FixedText(value, 1);
}

std::string GeneralRationalValueText(std::uint32_t, std::uint32_t n, std::uint32_t d) {
  return GeneralRationalText(n, d);
}

// Rewrites the comma list of the first four lens values, "18,55,3.5,5.6", as
// "18-55mm F/3.5-5.6", a range collapsing to one number where both ends agree.
void ComposeLensText(std::string& text) {
  const std::vector<std::string> f = SplitCommaFields(text, 4);
  const auto range = [](const std::string& low, const std::string& high) {
    return low == high ? low : Concat({low, "-", high});
  };
  text = Concat({range(f[0], f[1]), "mm F/", range(f[2], f[3])});
}

using RationalValueText = std::string (*)(std::uint32_t k, std::uint32_t n, std::uint32_t d);

// Rules for RATIONAL entries, tried in order; the first that matches formats
// every value of the entry. A rule for kAnyTag matches every tag, a rule with
// an empty prefix every prefix; prefixes compare exactly, case and all, so the
// lens rule needs "NK:" itself and the GPS rule "GPS:" itself.
struct RationalRule {
  std::uint32_t tag;  // 0: any tag
  std::string_view prefix;
  RationalValueText valueText;
  bool composeLens;  // turn the first four values into the lens text
};

constexpr std::uint32_t kAnyTag = 0;

constexpr RationalRule kRationalRules[] = {
    {kAnyTag, kGpsPrefix, GpsRationalText, false},  // degrees, minutes, seconds, altitude...
    {kTagFNumber, "", FNumberText, false},
    {kTagFocalLength, "", FocalLengthText, false},
    {kTagNikonLensRange, kNikonPrefix, NikonLensValueText, true},
    {kAnyTag, "", GeneralRationalValueText, false},
};

const RationalRule& FindRationalRule(std::uint32_t tag, std::string_view keyPrefix) {
  for (const RationalRule& rule : kRationalRules) {
    if ((rule.tag == kAnyTag || rule.tag == tag) &&
        (rule.prefix.empty() || rule.prefix == keyPrefix)) {
      return rule;
    }
  }
  return kRationalRules[std::size(kRationalRules) - 1];
}

std::string ExposureBiasText(std::int32_t n, std::int32_t d) {  // "%+.1f"
  if (n == 0 || d == 0) return "0.0";
  std::string text = FixedText(static_cast<double>(n) / d, 1);
  if (text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

// ---- type rules ------------------------------------------------------------

// Text of the ASCII bytes up to the first NUL, decoded from code page 932.
std::string DecodeAscii(std::string_view bytes) {
  return Cp932ToUtf8(bytes.substr(0, bytes.find('\0')));
}

// Reads the out-of-line bytes of an ASCII value up to its first NUL. The read
// is capped at the end of the file and done in small pieces, so a count that
// declares gigabytes neither allocates them nor reads past the terminator.
std::string ReadOutOfLineAscii(const WalkContext& ctx, const Entry& entry) {
  const std::int64_t position = ValuePosition(ctx, entry);
  // Only the bytes actually read count against the walk's allowance.
  std::int64_t left = std::min({std::int64_t{entry.count}, BytesAvailableAt(ctx.stream, position),
                                AllowanceFor(ctx, entry.tag)});
  std::string bytes;
  if (left <= 0) return bytes;
  PositionRestorer restorer(ctx.stream);
  ctx.stream.Seek(position);
  char piece[256];
  while (left > 0) {
    const std::int64_t want = std::min<std::int64_t>(left, sizeof piece);
    const std::int64_t got = ctx.stream.Read(piece, want);
    if (got <= 0) break;
    AllowanceFor(ctx, entry.tag) -= got;
    const std::string_view view(piece, static_cast<std::size_t>(got));
    const std::size_t nul = view.find('\0');
    bytes.append(view.substr(0, nul));
    if (nul != std::string_view::npos) break;
    left -= got;
  }
  return bytes;
}

// Number of characters (code points) of a UTF-8 text. Code page 932 decodes
// to the Basic Multilingual Plane only, so this equals the UTF-16 length.
std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Byte offset of character `index` (from 0) of a UTF-8 text.
std::size_t CharacterOffset(std::string_view text, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen++ == index) return i;
  }
  return text.size();
}

// Replaces the character at `index` (from 0) by `c`.
void ReplaceCharacter(std::string& text, std::size_t index, char c) {
  const std::size_t begin = CharacterOffset(text, index);
  const std::size_t end = CharacterOffset(text, index + 1);
  text.replace(begin, end - begin, 1, c);
}

// EXIF writes dates as "YYYY:MM:DD HH:MM:SS"; the list carries them with "/"
// between the date fields. Only a text of exactly 19 characters is touched,
// whatever those characters are.
void RewriteExifDate(std::string& text) {
  if (CharacterCount(text) != 19) return;
  ReplaceCharacter(text, 7, '/');
  ReplaceCharacter(text, 4, '/');
}

std::string ByteText(const Entry& entry) {
  // BYTE values are taken from the value field only. With more than 4 values
  // the field holds their offset rather than values, and listing the real
  // bytes would put kilobytes of numbers into the list for the BYTE entries
  // that are that long (an XMP packet, tag 700); none of them is read by
  // anyone, so such an entry adds no line.
  if (entry.count > 4) return "";
  ValueJoiner joiner;
  for (std::int32_t k = 0; k < entry.count; ++k) joiner.Add(UnsignedText(entry.field[k]));
  return std::move(joiner.Text());
}

std::string AsciiText(const WalkContext& ctx, const Entry& entry) {
  std::string text;
  if (entry.count <= 4) {
    // Short texts sit in the value field; all four bytes count up to a NUL,
    // whatever the count says.
    text = DecodeAscii(std::string_view(reinterpret_cast<const char*>(entry.field), 4));
  } else {
    text = Cp932ToUtf8(ReadOutOfLineAscii(ctx, entry));
  }
  if (entry.tag == kTagDateTimeOriginal) RewriteExifDate(text);
  return text;
}

// Walks the out-of-line values of a list entry: seeks to them, hands each
// value's index to `valueText`, joins the texts and seeks back.
template <typename ValueText>
std::string OutOfLineList(const WalkContext& ctx, const Entry& entry, std::int64_t valueSize,
                          ValueText valueText) {
  ValueJoiner joiner;
  const std::int64_t listed = ListedValueCount(ctx, entry, valueSize);
  if (listed <= 0) return "";
  PositionRestorer restorer(ctx.stream);
  ctx.stream.Seek(ValuePosition(ctx, entry));
  for (std::int64_t k = 0; k < listed; ++k) valueText(joiner, static_cast<std::uint32_t>(k));
  return std::move(joiner.Text());
}

std::string ShortText(const WalkContext& ctx, const Entry& entry) {
  if (entry.count <= 2) {
    std::string text = U16ToText(static_cast<std::uint16_t>(entry.first16));
    if (entry.count == 2) {
      text += ',';
      text += UnsignedText(entry.second16);
    }
    return text;
  }
  return OutOfLineList(ctx, entry, 2, [&](ValueJoiner& joiner, std::uint32_t) {
    joiner.Add(UnsignedText(ReadU16(ctx.stream, ctx.bigEndian)));
  });
}

std::string LongText(const WalkContext& ctx, const Entry& entry) {
  if (entry.count <= 1) return IntToText(static_cast<std::int32_t>(entry.value32));
  return OutOfLineList(ctx, entry, 4, [&](ValueJoiner& joiner, std::uint32_t) {
    joiner.Add(UnsignedText(ReadU32(ctx.stream, ctx.bigEndian)));
  });
}

std::string SLongText(const WalkContext& ctx, const Entry& entry) {
  if (entry.count <= 1) return IntToText(static_cast<std::int32_t>(entry.value32));
  return OutOfLineList(ctx, entry, 4, [&](ValueJoiner& joiner, std::uint32_t) {
    joiner.Add(SignedText(static_cast<std::int32_t>(ReadU32(ctx.stream, ctx.bigEndian))));
  });
}

std::string RationalText(const WalkContext& ctx, const Entry& entry) {
  const RationalRule& rule = FindRationalRule(entry.tag, ctx.keyPrefix);
  return OutOfLineList(ctx, entry, 8, [&](ValueJoiner& joiner, std::uint32_t k) {
    const std::uint32_t n = ReadU32(ctx.stream, ctx.bigEndian);
    const std::uint32_t d = ReadU32(ctx.stream, ctx.bigEndian);
    joiner.Add(rule.valueText(k, n, d));
    if (rule.composeLens && k == 3) ComposeLensText(joiner.Text());
  });
}

std::string SRationalText(const WalkContext& ctx, const Entry& entry) {
  const bool exposureBias = entry.tag == kTagExposureBiasValue;
  return OutOfLineList(ctx, entry, 8, [&](ValueJoiner& joiner, std::uint32_t) {
    const auto n = static_cast<std::int32_t>(ReadU32(ctx.stream, ctx.bigEndian));
    const auto d = static_cast<std::int32_t>(ReadU32(ctx.stream, ctx.bigEndian));
    joiner.Add(exposureBias ? ExposureBiasText(n, d) : GeneralSRationalText(n, d));
  });
}

// Version tags hold four ASCII digits ("0230") in the value field.
std::string VersionText(const Entry& entry) {
  return DecodeAscii(std::string_view(reinterpret_cast<const char*>(entry.field), 4));
}

// ComponentsConfiguration: four channel codes (1 = Y, 2 = Cb, 3 = Cr, ...).
std::string ComponentsText(const Entry& entry) {
  ValueJoiner joiner;
  for (const unsigned char b : entry.field) joiner.Add(UnsignedText(b));
  return std::move(joiner.Text());
}

struct UndefinedRule {
  std::uint32_t tag;
  std::string (*text)(const Entry&);
};

// UNDEFINED entries are put into words from the value field only; the tags
// below have texts of their own, any other shows its value field as a signed
// number (for a value longer than 4 bytes, its offset).
constexpr UndefinedRule kUndefinedRules[] = {
    {kTagExifVersion, VersionText},
    {kTagFlashpixVersion, VersionText},
    {kTagComponentsConfiguration, ComponentsText},
};

std::string UndefinedText(const Entry& entry) {
  for (const UndefinedRule& rule : kUndefinedRules) {
    if (rule.tag == entry.tag) return rule.text(entry);
  }
  return IntToText(static_cast<std::int32_t>(entry.value32));
}

std::string EntryText(const WalkContext& ctx, const Entry& entry) {
  // The maker note is reported by its offset whatever its type; its contents
  // are walked separately by the caller.
  if (entry.tag == kTagMakerNote) return IntToText(static_cast<std::int32_t>(entry.value32));
  switch (entry.type) {
    case kByte:
      return ByteText(entry);
    case kAscii:
      return AsciiText(ctx, entry);
    case kShort:
      return ShortText(ctx, entry);
    case kLong:
      return LongText(ctx, entry);
    case kRational:
      return RationalText(ctx, entry);
    case kUndefined:
      return UndefinedText(entry);
    case kSLong:
      return SLongText(ctx, entry);
    case kSRational:
      return SRationalText(ctx, entry);
    default:
      return "";
  }
}

// Removes leading and trailing characters up to U+0020. In UTF-8 those are
// exactly the single bytes up to 0x20; no byte of a longer sequence is one.
std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix) {
  ReadIfdTags(stream, baseOffset, bigEndian, tagList, keyPrefix, nullptr);
}

void ReadIfdTags(ImageStream& stream, std::int64_t baseOffset, bool bigEndian, TagList& tagList,
                 std::string_view keyPrefix, IfdTagFilter wanted) {
  const std::int64_t perWalk = stream.Size() + kValueBytesSlack;
  ValueAllowance allowance{perWalk, perWalk};
  const WalkContext ctx{stream, baseOffset, bigEndian, keyPrefix, allowance};
  const std::int64_t ifdStart = stream.Position();
  const std::uint32_t entryCount = ReadU16(stream, bigEndian);
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    // Every entry is read from its own place, so nothing an entry does to the
    // position can shift the next one.
    stream.Seek(ifdStart + 2 + kEntrySize * i);
    const Entry entry = ReadEntry(stream, bigEndian);
    if (wanted != nullptr && !wanted(entry.tag)) continue;
    const std::string text = EntryText(ctx, entry);
    const std::string_view value = Trim(text);
    if (value.empty()) continue;
    std::string line(keyPrefix);
    line += UnsignedText(entry.tag);
    line += '=';
    line += value;
    tagList.Add(std::move(line));
  }
  // Leave the stream at the next-IFD offset field even when the file ended
  // inside the directory.
  stream.Seek(ifdStart + 2 + kEntrySize * entryCount);
}

}  // namespace dorvane
