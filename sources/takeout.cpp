#include "sources/takeout.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "support/lists.h"
#include "support/unicode_compose.h"

namespace dorvane {
namespace {

constexpr std::string_view kJson = ".json";
constexpr std::string_view kSupplemental = ".supplemental-metadata";
// Takeout keeps a sidecar name to 51 characters by cutting what stands
// before ".json" to 46.
constexpr std::size_t kLongestName = 51;
constexpr std::size_t kCutLength = 46;

constexpr std::string_view kEditedSuffixes[] = {
    "-edited",
    "-bearbeitet",
    "-modifi\xC3\xA9",
    "-editado",
    "-modificato",
    "-\xE7\xB7\xA8\xE9\x9B\x86\xE6\xB8\x88\xE3\x81\xBF",  // -編集済み
};

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

// The first `count` characters of `text`.
std::string_view FirstCharacters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!IsContinuationByte(text[at]) && seen++ == count) return text.substr(0, at);
  }
  return text;
}

// What Takeout writes before "(n).json" for the sidecar name `stem` + ".json".
std::string_view CutStem(std::string_view stem) {
  return CharacterCount(stem) + CharacterCount(kJson) > kLongestName
             ? FirstCharacters(stem, kCutLength)
             : stem;
}

std::string Joined(std::string_view stem, std::string_view counter) {
  return Concat({stem, counter, kJson});
}

// Rule 1 (counter "") or 2 (counter "(n)") for the file name `file`.
std::string FindSupplementalOrPlain(std::string_view file, std::string_view counter,
                                    const DirectoryListing& listing) {
  const std::string full = Concat({file, kSupplemental});
  // The longest beginning of the suffix that a name in the directory has.
  const std::string_view head = std::string_view(full).substr(0, file.size() + 2);  // NAME.EXT.s
  std::size_t best = 0;
  for (const std::string_view candidate : listing.WithPrefix(head)) {
    const std::size_t tail = counter.size() + kJson.size();
    if (candidate.size() < head.size() + tail) continue;
    if (candidate.substr(candidate.size() - tail) != Concat({counter, kJson})) continue;
    const std::string_view stem = candidate.substr(0, candidate.size() - tail);
    if (std::string_view(full).substr(0, stem.size()) == stem) best = std::max(best, stem.size());
  }
  if (best > 0) return Joined(std::string_view(full).substr(0, best), counter);
  // A cut that ate into the file's own name.
  const std::string cut = Joined(CutStem(full), counter);
  if (listing.Contains(cut)) return cut;

  const std::string plain = Joined(file, counter);
  if (listing.Contains(plain)) return plain;
  const std::string plainCut = Joined(CutStem(file), counter);
  if (listing.Contains(plainCut)) return plainCut;
  return {};
}

// NAME(n) into NAME and "(n)"; false when the stem ends otherwise.
bool SplitCounter(std::string_view stem, std::string_view& name, std::string_view& counter) {
  if (stem.size() < 3 || stem.back() != ')') return false;
  const std::size_t open = stem.find_last_of('(');
  if (open == std::string_view::npos || open + 2 >= stem.size()) return false;
  for (std::size_t at = open + 1; at + 1 < stem.size(); ++at) {
    if (stem[at] < '0' || stem[at] > '9') return false;
  }
  name = stem.substr(0, open);
  counter = stem.substr(open);
  return true;
}

// Rules 1 and 2 for one file name.
std::string FindByCounter(std::string_view fileName, const DirectoryListing& listing) {
  std::string found = FindSupplementalOrPlain(fileName, "", listing);
  if (!found.empty()) return found;
  const std::size_t dot = fileName.find_last_of('.');
  const std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
  std::string_view name;
  std::string_view counter;
  if (SplitCounter(stem, name, counter)) {
    found = FindSupplementalOrPlain(Concat({name, extension}), counter, listing);
  }
  return found;
}

bool ParseSeconds(std::string_view text, std::int64_t& seconds) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 15) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  seconds = negative ? -value : value;
  return true;
}

// The sidecar by the rules, as a composed name.
std::string FindComposed(std::string_view fileName, const DirectoryListing& listing) {
  std::string found = FindByCounter(fileName, listing);
  if (!found.empty()) return found;

  const std::size_t dot = fileName.find_last_of('.');
  const std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);

  // Rule 3: the edited copy's original, "(n)" and all.
  std::string_view name = stem;
  std::string_view counter;
  if (!SplitCounter(stem, name, counter)) name = stem;
  for (const std::string_view suffix : kEditedSuffixes) {
    if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
      found = FindByCounter(
          Concat({name.substr(0, name.size() - suffix.size()), counter, extension}), listing);
      if (!found.empty()) return found;
      break;
    }
  }

  // Rule 4.
  const std::string bare = Joined(stem, "");
  if (dot != std::string_view::npos && listing.Contains(bare)) return bare;
  return {};
}

}  // namespace

std::string FindTakeoutSidecar(std::string_view storedName, const DirectoryListing& listing) {
  // Names compare composed, and Takeout counts its cut on the composed name.
  const std::string fileName = ComposedText(storedName);
  const std::string found = FindComposed(fileName, listing);
  // A JSON file is never its own sidecar (NAME.json by rule 4, or
  // NAME.EXT.json as the "file" NAME.EXT.json.json would be).
  if (found.empty() || found == fileName) return {};
  return listing.StoredName(found);
}

bool ParseTakeoutJson(std::string_view text, SourceDate& date) {
  if (static_cast<std::int64_t>(text.size()) > kMaxSidecarBytes) return false;
  const nlohmann::json document =
      nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return false;
  const auto taken = document.find("photoTakenTime");
  if (taken == document.end() || !taken->is_object()) return false;
  const auto stamp = taken->find("timestamp");
  if (stamp == taken->end()) return false;
  std::int64_t seconds = 0;
  if (stamp->is_string()) {
    if (!ParseSeconds(stamp->get_ref<const std::string&>(), seconds)) return false;
  } else if (stamp->is_number_integer()) {
    // Signed or unsigned; an unsigned value beyond the signed range is
    // beyond any date anyway.
    if (stamp->is_number_unsigned() &&
        stamp->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return false;
    }
    seconds = stamp->get<std::int64_t>();
  } else if (stamp->is_number_float()) {
    const double value = stamp->get<double>();
    if (!std::isfinite(value) || value != std::floor(value) || std::fabs(value) > 1e15) {
      return false;
    }
    seconds = static_cast<std::int64_t>(value);
  } else {
    return false;
  }
  if (seconds == 0) return false;
  return MakeInstantDate(seconds, 0, date);
}

bool ReadTakeoutSidecar(const std::string& path, SourceDate& date, SidecarError* error) {
  std::string text;
  bool found = false;
  SidecarError result = ReadSidecarFile(path, text, found);
  const bool dated = found && result.fault == SidecarFault::kNone && ParseTakeoutJson(text, date);
  if (found && !dated && result.fault == SidecarFault::kNone) result.fault = SidecarFault::kNoDate;
  if (error != nullptr) *error = std::move(result);
  return dated;
}

}  // namespace dorvane
