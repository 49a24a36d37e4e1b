#include "metadata/entry_text.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "metadata/primitives.h"
#include "metadata/value_text.h"
#include "support/codepage.h"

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
  std::int64_t Size() const { return static_cast<std::int64_t>(text_.size()); }

 private:
  std::string text_;
  std::int64_t values_ = 0;
};

// ---- RATIONAL rules ----------------------------------------------------------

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
    // degrees, minutes, seconds, altitude...
    {kAnyTag, kGpsPrefix,
     [](std::uint32_t, std::uint32_t n, std::uint32_t d) { return GpsRationalText(n, d); }, false},
    {kTagFNumber, "",
     [](std::uint32_t, std::uint32_t n, std::uint32_t d) { return FNumberText(n, d); }, false},
    {kTagFocalLength, "",
     [](std::uint32_t, std::uint32_t n, std::uint32_t d) { return FocalLengthText(n, d); }, false},
    {kTagNikonLensRange, kNikonPrefix, NikonLensValueText, true},
    {kAnyTag, "",
     [](std::uint32_t, std::uint32_t n, std::uint32_t d) { return GeneralRationalText(n, d); },
     false},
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

// ---- type rules ------------------------------------------------------------

// The value field's four bytes as text (an in-line ASCII value, a version).
std::string_view FieldBytes(const IfdEntry& entry) {
  return std::string_view(reinterpret_cast<const char*>(entry.field), 4);
}

// Text of the ASCII bytes up to the first NUL, decoded from code page 932.
std::string DecodeAscii(std::string_view bytes) {
  return Cp932ToUtf8(bytes.substr(0, bytes.find('\0')));
}

std::string ByteText(const IfdEntry& entry) {
  // BYTE values are taken from the value field only. With more than 4 values
  // the field holds their offset rather than values, and listing the real
  // bytes would put kilobytes of numbers into the list for the BYTE entries
  // that are that long (an XMP packet, tag 700); none of them is read by
  // anyone, so such an entry adds no line.
  if (entry.count > 4) return "";
  ValueJoiner joiner;
  for (std::int32_t k = 0; k < entry.count; ++k) joiner.Add(std::to_string(entry.field[k]));
  return std::move(joiner.Text());
}

std::string AsciiText(const WalkContext& ctx, const IfdEntry& entry) {
  // Short texts sit in the value field; all four bytes count up to a NUL,
  // whatever the count says.
  std::string text = entry.count <= 4 ? DecodeAscii(FieldBytes(entry))
                                      : Cp932ToUtf8(ReadOutOfLineAscii(ctx, entry));
  if (entry.tag == kTagDateTimeOriginal) RewriteExifDate(text);
  return text;
}

// Walks the out-of-line values of a list entry: seeks to them, hands each
// value's index to `valueText`, joins the texts and seeks back. The list ends
// where the entry's room for text does (see ListedValueCount).
template <typename ValueText>
std::string OutOfLineList(const WalkContext& ctx, const IfdEntry& entry, std::int64_t valueSize,
                          ValueText valueText) {
  ValueJoiner joiner;
  const std::int64_t listed = ListedValueCount(ctx, entry, valueSize);
  if (listed <= 0) return "";
  const std::int64_t room = ValueTextRoom(ctx, entry);
  PositionRestorer restorer(ctx.stream);
  ctx.stream.Seek(ValuePosition(ctx, entry));
  for (std::int64_t k = 0; k < listed && joiner.Size() < room; ++k) {
    valueText(joiner, static_cast<std::uint32_t>(k));
  }
  return std::move(joiner.Text());
}

std::string ShortText(const WalkContext& ctx, const IfdEntry& entry) {
  if (entry.count <= 2) {
    std::string text = U16ToText(static_cast<std::uint16_t>(entry.first16));
    if (entry.count == 2) {
      text += ',';
      text += std::to_string(entry.second16);
    }
    return text;
  }
  return OutOfLineList(ctx, entry, 2, [&](ValueJoiner& joiner, std::uint32_t) {
    joiner.Add(std::to_string(ReadU16(ctx.stream, ctx.bigEndian)));
  });
}

std::string LongText(const WalkContext& ctx, const IfdEntry& entry) {
  if (entry.count <= 1) return IntToText(static_cast<std::int32_t>(entry.value32));
  return OutOfLineList(ctx, entry, 4, [&](ValueJoiner& joiner, std::uint32_t) {
    joiner.Add(std::to_string(ReadU32(ctx.stream, ctx.bigEndian)));
  });
}

std::string SLongText(const WalkContext& ctx, const IfdEntry& entry) {
  if (entry.count <= 1) return IntToText(static_cast<std::int32_t>(entry.value32));
  return OutOfLineList(ctx, entry, 4, [&](ValueJoiner& joiner, std::uint32_t) {
    joiner.Add(std::to_string(static_cast<std::int32_t>(ReadU32(ctx.stream, ctx.bigEndian))));
  });
}

std::string RationalText(const WalkContext& ctx, const IfdEntry& entry) {
  const RationalRule& rule = FindRationalRule(entry.tag, ctx.keyPrefix);
  return OutOfLineList(ctx, entry, 8, [&](ValueJoiner& joiner, std::uint32_t k) {
    const std::uint32_t n = ReadU32(ctx.stream, ctx.bigEndian);
    const std::uint32_t d = ReadU32(ctx.stream, ctx.bigEndian);
    joiner.Add(rule.valueText(k, n, d));
    if (rule.composeLens && k == 3) ComposeLensText(joiner.Text());
  });
}

std::string SRationalText(const WalkContext& ctx, const IfdEntry& entry) {
  const bool exposureBias = entry.tag == kTagExposureBiasValue;
  return OutOfLineList(ctx, entry, 8, [&](ValueJoiner& joiner, std::uint32_t) {
    const auto n = static_cast<std::int32_t>(ReadU32(ctx.stream, ctx.bigEndian));
    const auto d = static_cast<std::int32_t>(ReadU32(ctx.stream, ctx.bigEndian));
    joiner.Add(exposureBias ? ExposureBiasText(n, d) : GeneralSRationalText(n, d));
  });
}

// Version tags hold four ASCII digits ("0230") in the value field.
std::string VersionText(const IfdEntry& entry) { return DecodeAscii(FieldBytes(entry)); }

// ComponentsConfiguration: four channel codes (1 = Y, 2 = Cb, 3 = Cr, ...).
std::string ComponentsText(const IfdEntry& entry) {
  ValueJoiner joiner;
  for (const unsigned char b : entry.field) joiner.Add(std::to_string(b));
  return std::move(joiner.Text());
}

struct UndefinedRule {
  std::uint32_t tag;
  std::string (*text)(const IfdEntry&);
};

// UNDEFINED entries are put into words from the value field only; the tags
// below have texts of their own, any other shows its value field as a signed
// number (for a value longer than 4 bytes, its offset).
constexpr UndefinedRule kUndefinedRules[] = {
    {kTagExifVersion, VersionText},
    {kTagFlashpixVersion, VersionText},
    {kTagComponentsConfiguration, ComponentsText},
};

std::string UndefinedText(const IfdEntry& entry) {
  for (const UndefinedRule& rule : kUndefinedRules) {
    if (rule.tag == entry.tag) return rule.text(entry);
  }
  return IntToText(static_cast<std::int32_t>(entry.value32));
}

}  // namespace

std::string EntryText(const WalkContext& ctx, const IfdEntry& entry) {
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

}  // namespace dorvane
