// The settings file: "[Section]" lines and "key=value" lines, read and updated
// in place the way the platform's usual INI handling does it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dorvane {

// One value to write: section, key and the value's text.
struct IniValue {
  std::string section;
  std::string key;
  std::string value;
};

// Every read loads the file afresh and every write rewrites it at once, so the
// object holds nothing but the path. A write replaces the whole file in one
// step (a new file renamed over the old one), so that a failure leaves the old
// file as it was. Section and key names compare without
// regard to ASCII letter case; values are trimmed of surrounding blanks. A
// write replaces the value of the first matching key in place and keeps every
// other line as it was (comments, unknown sections and keys); a new key goes
// to the end of its section, a new section to the end of the file, so keys
// written one after another stay in that order.
class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The value read as a decimal integer (or hexadecimal after "$" or "0x"),
  // optionally signed; `defaultValue` when missing or not an integer.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  // True when the value reads as a non-zero integer; a value that is not an
  // integer gives `defaultValue`.
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

  // Applies every value in order and writes the file once. Answers the
  // system's reason when it cannot be written; the old file is then intact.
  std::error_code WriteValues(const std::vector<IniValue>& values);

  // False when the file cannot be written; the caller may ignore it.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int value);
  bool WriteBool(std::string_view section, std::string_view key, bool value);

 private:
  std::vector<std::string> LoadLines() const;

  std::string path_;
};

// Reads `text` as IniFile::ReadInteger does; false when it is not an integer
// in the signed 32-bit range.
bool ParseIniInteger(std::string_view text, int& out);

}  // namespace dorvane
