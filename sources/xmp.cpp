// The packet is parsed with expat. Element and attribute names come in as
// the namespace URI, a separator byte and the local name, so the prefixes a
// writer chose do not matter.
#include "sources/xmp.h"

#include <expat.h>

#include <array>
#include <climits>
#include <utility>

#include "support/lists.h"
#include "support/unicode_compose.h"

namespace dorvane {
namespace {

constexpr char kNamespaceSeparator = '\x01';

// The properties, in the order they are asked.
constexpr std::array<std::string_view, 3> kProperties = {
    "http://ns.adobe.com/exif/1.0/\x01"
    "DateTimeOriginal",
    "http://ns.adobe.com/photoshop/1.0/\x01"
    "DateCreated",
    "http://ns.adobe.com/xap/1.0/\x01"
    "CreateDate",
};

// Far longer than any date; the text of an element beyond it is no date.
constexpr std::size_t kMaxValueText = 256;

int PropertyIndex(const XML_Char* name) {
  const std::string_view text = name;
  for (std::size_t i = 0; i < kProperties.size(); ++i) {
    if (text == kProperties[i]) return static_cast<int>(i);
  }
  return -1;
}

struct Collector {
  XML_Parser parser = nullptr;
  bool refused = false;
  std::array<bool, kProperties.size()> found{};
  std::array<std::string, kProperties.size()> values;
  // The element whose text is being gathered: its property, its depth, and
  // whether it holds elements (then it is a structure, not a date).
  int depth = 0;
  int capturing = -1;
  int captureDepth = 0;
  bool captureHasChildren = false;
  std::string text;

  void Keep(int property, std::string_view value) {
    if (property < 0 || found[static_cast<std::size_t>(property)]) return;
    found[static_cast<std::size_t>(property)] = true;
    values[static_cast<std::size_t>(property)] = std::string(value);
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& c = *static_cast<Collector*>(data);
  ++c.depth;
  if (c.capturing >= 0) {
    c.captureHasChildren = true;
  } else {
    const int property = PropertyIndex(name);
    if (property >= 0 && !c.found[static_cast<std::size_t>(property)]) {
      c.capturing = property;
      c.captureDepth = c.depth;
      c.captureHasChildren = false;
      c.text.clear();
    }
  }
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    c.Keep(PropertyIndex(a[0]), a[1]);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto& c = *static_cast<Collector*>(data);
  if (c.capturing >= 0 && c.depth == c.captureDepth) {
    if (!c.captureHasChildren && c.text.size() <= kMaxValueText) c.Keep(c.capturing, c.text);
    c.capturing = -1;
  }
  --c.depth;
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  auto& c = *static_cast<Collector*>(data);
  if (c.capturing < 0 || c.depth != c.captureDepth || c.text.size() > kMaxValueText) return;
  c.text.append(text, static_cast<std::size_t>(length));
}

// A document type declaration is where entities would be declared: none is
// taken.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto& c = *static_cast<Collector*>(data);
  c.refused = true;
  XML_StopParser(c.parser, XML_FALSE);
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

bool ParseXmpDateValue(std::string_view text, SourceDate& date) {
  text = TrimIf(text, IsXmlSpace);
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 12, minute = 0, second = 0;
  std::int32_t nanosecond = 0;
  std::optional<int> offset;
  // XMP's own "-" (ISO 8601), or the ":" of EXIF's date text that some
  // writers (darktable) copy into XMP; one of them, the same twice.
  if (!ReadDecimalDigits(text, at, 4, year) || at >= text.size() ||
      (text[at] != '-' && text[at] != ':')) {
    return false;
  }
  const char separator = text[at++];
  if (!ReadDecimalDigits(text, at, 2, month) || !Expect(text, at, separator) ||
      !ReadDecimalDigits(text, at, 2, day)) {
    return false;
  }
  const bool dateOnly = at == text.size();
  if (!dateOnly) {
    // "T" as ISO 8601 has it, or the space of EXIF's text.
    if (text[at] != 'T' && text[at] != ' ') return false;
    ++at;
    if (!ReadDecimalDigits(text, at, 2, hour) || !Expect(text, at, ':') ||
        !ReadDecimalDigits(text, at, 2, minute)) {
      return false;
    }
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!ReadDecimalDigits(text, at, 2, second)) return false;
      if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        std::int64_t scale = 100000000;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          nanosecond += static_cast<std::int32_t>((text[at] - '0') * scale);
          scale /= 10;
          ++at;
        }
        if (at == first) return false;
      }
    }
    if (at < text.size()) {
      if (text[at] == 'Z') {
        ++at;
        offset = 0;
      } else if (text[at] == '+' || text[at] == '-') {
        const bool west = text[at] == '-';
        ++at;
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!ReadDecimalDigits(text, at, 2, offsetHours) || !Expect(text, at, ':') ||
            !ReadDecimalDigits(text, at, 2, offsetMinutes) || offsetHours > 23 ||
            offsetMinutes > 59) {
          return false;
        }
        offset = (west ? -1 : 1) * (offsetHours * 60 + offsetMinutes);
      }
    }
    if (at != text.size()) return false;
  }
  SourceDate parsed;
  if (!MakeWallClockDate(year, month, day, hour, minute, second, nanosecond, offset, parsed)) {
    return false;
  }
  parsed.dateOnly = dateOnly;
  date = parsed;
  return true;
}

bool ParseXmpDate(std::string_view packet, SourceDate& date) {
  if (static_cast<std::int64_t>(packet.size()) > kMaxXmpPacketBytes) return false;
  packet = TrimIf(packet, [](char c) { return c == '\0' || IsXmlSpace(c); });
  if (packet.empty() || packet.size() > INT_MAX) return false;
  Collector collector;
  XML_Parser parser = XML_ParserCreateNS(nullptr, kNamespaceSeparator);
  if (parser == nullptr) return false;
  collector.parser = parser;
  XML_SetUserData(parser, &collector);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  const XML_Status status =
      XML_Parse(parser, packet.data(), static_cast<int>(packet.size()), XML_TRUE);
  XML_ParserFree(parser);
  if (status != XML_STATUS_OK || collector.refused) return false;
  // The first property with a time of day; a day alone only when none has one.
  bool haveDay = false;
  SourceDate day;
  for (std::size_t i = 0; i < kProperties.size(); ++i) {
    SourceDate value;
    if (!collector.found[i] || !ParseXmpDateValue(collector.values[i], value)) continue;
    if (!value.dateOnly) {
      date = value;
      return true;
    }
    if (!haveDay) day = value;
    haveDay = true;
  }
  if (haveDay) date = day;
  return haveDay;
}

std::string FindXmpSidecar(std::string_view storedName, const DirectoryListing& listing) {
  const std::string fileName = ComposedText(storedName);
  const std::size_t dot = fileName.find_last_of('.');
  const std::string candidates[] = {
      dot != std::string_view::npos && dot > 0 ? fileName.substr(0, dot) + ".xmp" : "",
      fileName + ".xmp"};
  for (const std::string& candidate : candidates) {
    const std::optional<std::string_view> found = listing.FindXmpIgnoringCase(candidate);
    // An XMP file is never its own sidecar.
    if (found && !EqualsIgnoringAsciiCase(*found, fileName)) {
      return listing.StoredName(*found);
    }
  }
  return {};
}

bool ReadXmpSidecar(const std::string& path, SourceDate& date, SidecarError* error) {
  std::string text;
  bool found = false;
  SidecarError result = ReadSidecarFile(path, text, found);
  const bool dated = found && result.fault == SidecarFault::kNone && ParseXmpDate(text, date);
  if (found && !dated && result.fault == SidecarFault::kNone) result.fault = SidecarFault::kNoDate;
  if (error != nullptr) *error = std::move(result);
  return dated;
}

}  // namespace dorvane
