// The ordered key=value list that the metadata reader fills for one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

// An ordered list of text lines "key=value" (UTF-8). The key is the text before
// the first "="; keys compare without regard to ASCII letter case. Duplicate keys
// are kept, and every lookup answers the first line with the key, so the line
// added first wins.
class TagList {
 public:
  void Clear() { lines_.clear(); }
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& operator[](int i) const { return lines_[static_cast<std::size_t>(i)]; }
  const std::vector<std::string>& Lines() const { return lines_; }

  // Index of the first line whose key equals `key` ignoring case; -1 when none.
  // A line without "=" has no key and never matches.
  int IndexOfName(std::string_view key) const;
  // The value of the first line with `key`; empty when there is none.
  std::string Values(std::string_view key) const;
  // The text after the first "=" of line i (the whole line when it has none).
  std::string ValueFromIndex(int i) const;
  // Replaces line i by its key, "=" and `value` in place; an empty value
  // removes the line instead.
  void SetValueFromIndex(int i, std::string_view value);
  // Puts a whole new line text at index i, in place.
  void Replace(int i, std::string line) { lines_[static_cast<std::size_t>(i)] = std::move(line); }

 private:
  std::vector<std::string> lines_;
};

// The value of `key` in `tags` read as a signed 32-bit decimal integer (as
// ParseInt32 reads it), or `defaultValue` when it is missing or not one.
std::int32_t IntValueOf(const TagList& tags, std::string_view key, std::int32_t defaultValue);

}  // namespace dorvane
