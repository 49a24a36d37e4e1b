#include "support/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The file name: what follows the last "/" or "\", or a drive colon ("C:").
// Colons elsewhere are ordinary characters of a Linux file name.
std::string_view FileNameOf(std::string_view path) {
  std::size_t start = 0;
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) {
    start = slash + 1;
  } else if (path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0])) {
    start = 2;
  }
  return path.substr(start);
}

}  // namespace

std::string LongPathName(std::string_view path) {
  // The limit is counted in UTF-16 units, as the platform that uses the form
  // counts path lengths.
  if (Utf16Length(path) < 260) return std::string(path);
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    return "\\\\?\\UNC\\" + std::string(path.substr(2));
  }
  return "\\\\?\\" + std::string(path);
}

std::int32_t PathAttributes(const std::string& path) {
  // stat() follows symbolic links, relative targets included, so a dangling
  // link answers -1 like a missing path.
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
  std::int32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
  const std::string_view name = FileNameOf(path);
  if (!name.empty() && name.front() == '.' && name != "." && name != "..") {
    attributes |= kAttrHidden;
  }
  return attributes == 0 ? kAttrNormal : attributes;
}

bool PathExists(const std::string& path) { return !path.empty() && PathAttributes(path) != -1; }

std::string FileExtensionOf(std::string_view path) {
  std::string_view name = FileNameOf(path);
  if (name.empty()) return std::string();
  // A name made of a dot and a word (".jpg") has no extension.
  if (name.front() == '.') name.remove_prefix(1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

bool MatchExtensionList(std::string_view extension, std::string_view list) {
  if (list.empty() || extension.empty()) return false;
  if (extension == ".") return false;
  if (list == "*" || list == ".*") return true;
  // Dots on both sides make the test one of whole entries: ".JPG." is in
  // ".JPG.JPEG.JPE." but ".JP." is not.
  auto delimit = [](std::string_view text) {
    std::string out = UpperAscii(text);
    if (out.front() != '.') out.insert(out.begin(), '.');
    if (out.back() != '.') out.push_back('.');
    return out;
  };
  return delimit(list).find(delimit(extension)) != std::string::npos;
}

std::string ExecutableSiblingPath(std::string_view extension) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::string();
  std::string path(buffer, static_cast<std::size_t>(n));
  const std::size_t nameStart = path.rfind('/') + 1;  // 0 when there is no "/"
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot >= nameStart) path.erase(dot);
  path += extension;
  return path;
}

}  // namespace dorvane
