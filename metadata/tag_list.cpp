#include "metadata/tag_list.h"

#include "support/lists.h"

namespace dorvane {

namespace {

// Keys the system writes are ASCII letters, digits, ":" and "."; folding only
// ASCII letters is therefore enough for the case-insensitive comparison.
bool KeyEquals(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() || line[key.size()] != '=') return false;
  return EqualsIgnoringAsciiCase(line.substr(0, key.size()), key);
}

}  // namespace

int TagList::IndexOfName(std::string_view key) const {
  // A key never contains "=", so a key with one can match no line.
  if (key.find('=') != std::string_view::npos) return -1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (KeyEquals(lines_[i], key)) return static_cast<int>(i);
  }
  return -1;
}

std::string TagList::Values(std::string_view key) const {
  const int i = IndexOfName(key);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

std::string TagList::ValueFromIndex(int i) const {
  const std::string& line = lines_[static_cast<std::size_t>(i)];
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(eq + 1);
}

void TagList::SetValueFromIndex(int i, std::string_view value) {
  const auto at = lines_.begin() + i;
  if (value.empty()) {
    lines_.erase(at);
    return;
  }
  const std::size_t eq = at->find('=');
  std::string line = eq == std::string::npos ? *at : at->substr(0, eq);
  line += '=';
  line += value;
  *at = std::move(line);
}

std::int32_t IntValueOf(const TagList& tags, std::string_view key, std::int32_t defaultValue) {
  std::int32_t value = defaultValue;
  return ParseInt32(tags.Values(key), value) ? value : defaultValue;
}

}  // namespace dorvane
