/*
 * Reads and rewrites an INI file as a list of text lines, without building a map of its sections
 * and keys. Reads and writes both load the lines and let FindKey locate the key, so they agree on
 * which of several duplicates counts. The typed readers build on ReadString, and the typed writers
 * on WriteString, which passes a single value to WriteValues. Nothing is cached between calls, so
 * values that belong together are best given to one WriteValues call.
 */
#include "app/ini_file.h"

#include <cstdint>
#include <fstream>
#include <optional>

#include "support/atomic_file.h"
#include "support/lists.h"

namespace dorvane {

namespace {

// The name of a "[Section]" line, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimSpacesAndTabs(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the bracket is ignored: "[ General ] x" gives "General".
  return TrimSpacesAndTabs(line.substr(1, close - 1));
}

// The key of a "key=value" line, or nothing for a comment or any other line.
std::optional<std::string_view> KeyName(std::string_view line) {
  const std::string_view trimmed = TrimSpacesAndTabs(line);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
  // The first "=" ends the key, so "a=b=c" has the key "a"; ReadString splits at the same place.
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimSpacesAndTabs(line.substr(0, eq));
}

// Where a key is, or where it would go; insertAt means something only when sectionFound is true.
struct KeyPlace {
  bool sectionFound = false;
  std::size_t insertAt = 0;  // where a new key of the section goes
  std::optional<std::size_t> keyLine;
};

KeyPlace FindKey(const std::vector<std::string>& lines, std::string_view section,
                 std::string_view key) {
  KeyPlace place;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = SectionName(lines[i])) {
      // Any later header ends the search, so a repeated section further down is not looked at.
      if (inSection) break;  // the first section of that name is the one used
      inSection = EqualsIgnoringAsciiCase(*name, section);
      if (inSection) {
        place.sectionFound = true;
        place.insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    // Blank lines do not move the insertion point. For "[A]", "x=1", "", "[B]" a new key of A goes
    // to index 2, ahead of the blank line that separates the sections.
    if (!TrimSpacesAndTabs(lines[i]).empty()) place.insertAt = i + 1;
    const auto name = KeyName(lines[i]);
    if (name && EqualsIgnoringAsciiCase(*name, key)) {
      place.keyLine = i;
      return place;
    }
  }
  return place;
}

}  // namespace

// The sign comes before the base prefix, so "-$10" gives -16. `out` is written only on success.
bool ParseIniInteger(std::string_view text, int& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Also rejects a lone sign, "$" or "0x", which have no digits left.
  if (text.empty()) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return false;
    value = value * base + digit;
    // Checking after each digit keeps the 64-bit value from overflowing however long the text is.
    // The extra 1 lets 2147483648 through for "-2147483648"; without a minus the range check below
    // rejects it.
    if (value > std::int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  out = static_cast<int>(value);
  return true;
}

std::vector<std::string> IniFile::LoadLines() const {
  std::vector<std::string> lines;
  // A file that cannot be opened gives no lines, so reads fall back to their defaults.
  std::ifstream in(path_, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Drops the "\r" of a CRLF ending, which would otherwise stay attached to values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const std::vector<std::string> lines = LoadLines();
  const KeyPlace place = FindKey(lines, section, key);
  if (!place.keyLine) return std::string(defaultValue);
  const std::string& line = lines[*place.keyLine];
  // KeyName accepted this line, so it has an "=" and find cannot fail. A key with nothing after
  // the "=" gives an empty string, not the default.
  return std::string(TrimSpacesAndTabs(std::string_view(line).substr(line.find('=') + 1)));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  int value;
  if (!ParseIniInteger(ReadString(section, key, ""), value)) return defaultValue;
  return value;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::error_code IniFile::WriteValues(const std::vector<IniValue>& values) {
  std::vector<std::string> lines = LoadLines();
  for (const IniValue& v : values) {
    std::string line = Concat({v.key, "=", v.value});
    // Searched afresh for each value, as an earlier one may have inserted lines or added the
    // section that this one belongs to.
    const KeyPlace place = FindKey(lines, v.section, v.key);
    if (place.keyLine) {
      // The whole line is replaced, so the key takes the caller's spelling: "winleft=5" can become
      // "WinLeft=100".
      lines[*place.keyLine] = std::move(line);
    } else if (place.sectionFound) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.insertAt), std::move(line));
    } else {
      lines.push_back(Concat({"[", v.section, "]"}));
      lines.push_back(std::move(line));
    }
  }
  std::string content;
  for (const std::string& l : lines) {
    content += l;
    content += '\n';
  }
  return ReplaceFileContent(path_, content);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // An error_code is true when it holds an error, so the negation gives true on success.
  return !WriteValues({{std::string(section), std::string(key), std::string(value)}});
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

}  // namespace dorvane
