// The last pass of every successful read. It works on the tag list alone:
// labels for raw codes, a unit for the exposure time, fills for the ISO speed
// and the lens from maker-note keys, and readable GPS coordinates. It never
// touches key 36867 (the shooting date) nor any key not named here.
#include "metadata/derived.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "metadata/primitives.h"
#include "metadata/value_text.h"
#include "support/lists.h"
#include "support/paths.h"

namespace dorvane {

namespace {

// Label lists, indexed by the raw code (EXIF Orientation, ExposureProgram,
// MeteringMode, and the Canon white balance code).
constexpr const char* kOrientationLabels = "?|左上・横(1)|?|?|?|?|左上・縦(6)|?|左下・縦(8)";
constexpr const char* kExposureProgramLabels =
    "不明|マニュアル|ノーマル|絞り優先|シャッター優先|Creative|Action|ポートレート|"
    "ランドスケープ";
constexpr const char* kMeteringLabels =
    "不明|平均|中央重視|スポット|マルチスポット|分割測光|部分測光";
constexpr const char* kWhiteBalanceLabels =
    "Auto|Sunny|Cloudy|Tungsten|Fluorescent|Flash|Custom|Black & White|Shade|Manual";

// A whole field read as a finite decimal number, independent of the locale.
std::optional<double> ParseDecimal(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

void AddOrientationLabel(TagList& tags) {
  if (tags.Values("274").empty()) return;
  const std::string label = ListItemAt(kOrientationLabels, IntValueOf(tags, "274", 0));
  tags.Add("274L=" + label);  // added even when the code has no label
}

// ISO speed: ".rw2" files keep it in their own tag 23; a missing or zero value
// falls back on the second number of the Nikon ISO pair.
void FillIsoSpeed(std::string_view extension, TagList& tags) {
  const int index = tags.IndexOfName("34855");
  std::string value;
  if (MatchExtensionList(extension, ".rw2")) value = tags.Values("23");
  if (value.empty()) value = tags.Values("34855");
  if (value.empty() || TextEquals(value, "0")) value = TextAfterChar(tags.Values("NK:2"), ',');
  if (value.empty()) return;
  if (index != -1) {
    tags.SetValueFromIndex(index, value);
  } else {
    tags.Add("34855=" + value);
  }
}

void AddExposureTimeUnit(TagList& tags) {
  const std::string value = tags.Values("33434");
  if (!value.empty()) tags.Add("33434U=" + value + "秒");
}

void AddExposureProgramLabel(TagList& tags) {
  if (tags.Values("34850").empty()) return;
  std::string label = ListItemAt(kExposureProgramLabels, IntValueOf(tags, "34850", 0));
  DefaultIfEmpty(label, "不明");
  tags.Add("34850L=" + label);
}

void LabelMeteringMode(TagList& tags) {
  const int index = tags.IndexOfName("37383");
  if (index == -1 || tags.ValueFromIndex(index).empty()) return;
  const std::int32_t code = IntValueOf(tags, "37383", 0);
  std::string label;
  if (code == 255) {
    label = "その他";
  } else {
    label = ListItemAt(kMeteringLabels, code);
    DefaultIfEmpty(label, "不明");
  }
  tags.SetValueFromIndex(index, label);
}

void LabelFlash(TagList& tags) {
  const int index = tags.IndexOfName("37385");
  if (index == -1 || tags.ValueFromIndex(index).empty()) return;
  const bool fired = (IntValueOf(tags, "37385", 0) & 1) != 0;
  tags.SetValueFromIndex(index, fired ? "ON" : "OFF");
}

// An unknown white balance code has no label; setting the empty label removes
// the line.
void LabelWhiteBalance(TagList& tags) {
  const int index = tags.IndexOfName("CN:4.7");
  if (index == -1 || tags.ValueFromIndex(index).empty()) return;
  tags.SetValueFromIndex(index, ListItemAt(kWhiteBalanceLabels, IntValueOf(tags, "CN:4.7", -1)));
}

// The lens text when the file has none: the Nikon lens range, or the Canon
// long and short focal lengths divided by the focal units.
void FillLens(TagList& tags) {
  if (!tags.Values("42036").empty()) return;
  std::string value = tags.Values("NK:132");
  if (value.empty()) {
    value = tags.Values("CN:1.23");
    if (!value.empty()) {
      std::int32_t longFocal = IntValueOf(tags, "CN:1.23", 0);
      std::int32_t shortFocal = IntValueOf(tags, "CN:1.24", 0);
      const std::int32_t units = IntValueOf(tags, "CN:1.25", 0);
      if (longFocal > 0 && shortFocal > 0 && units > 0) {
        longFocal /= units;
        shortFocal /= units;
        value = IntToText(shortFocal);
        if (longFocal != shortFocal) {
          value += '-';
          value += std::to_string(longFocal);
        }
        value += "mm";
      }
    }
  }
  if (!value.empty()) tags.Add("42036=" + value);
}

// Degrees, minutes and seconds become a signed decimal number followed by
// the same position in degree-minute-second notation, for instance
// "35.68123333 (N35°40′52.44″)".
//
// The walker writes the three values of an unsigned rational coordinate as
// decimal numbers. A coordinate in any other shape (fewer than three values,
// signed rationals written as n/d, text) is left as it stands: a malformed
// GPS field must not cost the file its other keys, the shooting date above
// all.
void RewriteCoordinate(TagList& tags, std::string_view refKey, std::string_view valueKey) {
  const std::string ref = tags.Values(refKey);
  if (ref.size() != 1) return;
  const int index = tags.IndexOfName(valueKey);
  if (index == -1) return;
  const std::string text = tags.Values(valueKey);
  if (text.empty()) return;

  const std::vector<std::string> fields = SplitCommaFields(text, 3);
  const std::optional<double> d = ParseDecimal(fields[0]);
  const std::optional<double> m = ParseDecimal(fields[1]);
  const std::optional<double> s = ParseDecimal(fields[2]);
  if (!d || !m || !s) return;

  const double decimal = *m / 60.0 + *d + *s / 3600.0;
  const std::string sign = ListHasItem("S|W", ref) ? "-" : "";
  std::string out = sign + FixedText(decimal, 8) + " (";

  // No carrying between the fields: a position stored as 35,40,60 shows 60.00
  // seconds, as the file has it.
  const double wholeDegrees = std::trunc(*d);
  const double minutes = (*d - wholeDegrees) * 60.0 + *m;
  const double wholeMinutes = std::trunc(minutes);
  const double seconds = (minutes - wholeMinutes) * 60.0 + *s;
  out += ref + FixedText(wholeDegrees, 0) + "°" + FixedText(wholeMinutes, 0) + "′" +
         FixedText(seconds, 2) + "″)";

  tags.Replace(index, std::string(valueKey) + "=" + out);
}

}  // namespace

void AddDerivedTags(std::string_view extension, TagList& tagList) {
  AddOrientationLabel(tagList);
  FillIsoSpeed(extension, tagList);
  AddExposureTimeUnit(tagList);
  AddExposureProgramLabel(tagList);
  LabelMeteringMode(tagList);
  LabelFlash(tagList);
  LabelWhiteBalance(tagList);
  FillLens(tagList);
  RewriteCoordinate(tagList, "GPS:1", "GPS:2");
  RewriteCoordinate(tagList, "GPS:3", "GPS:4");
}

}  // namespace dorvane
