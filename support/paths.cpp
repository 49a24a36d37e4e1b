#include "support/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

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

// The path with the extension of its file name replaced by `extension`, or
// `extension` appended when the name has none.
std::string SiblingPath(std::string_view path, std::string_view extension) {
  std::string sibling(path);
  const std::size_t nameStart = sibling.rfind('/') + 1;  // 0 when there is no "/"
  const std::size_t dot = sibling.rfind('.');
  if (dot != std::string::npos && dot >= nameStart) sibling.erase(dot);
  sibling += extension;
  return sibling;
}

// The directory without trailing "/" (but "/" itself stays).
std::string TrimmedDirectory(std::string_view directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.remove_suffix(1);
  return std::string(directory);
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
  // ".JPG.JPEG.JPE." but ".JP." is not. The reader asks this several times
  // for every file it opens, so the usual short texts are delimited in
  // place; only longer ones take a string.
  constexpr std::size_t kShort = 64;
  char shortList[kShort + 2];
  char shortExtension[kShort + 2];
  std::string longList;
  std::string longExtension;
  auto delimit = [](std::string_view text, char* fixed, std::string& grown) {
    char* out = fixed;
    if (text.size() > kShort) {
      grown.resize(text.size() + 2);
      out = grown.data();
    }
    std::size_t n = 0;
    if (text.front() != '.') out[n++] = '.';
    for (const char c : text) out[n++] = UpperAsciiChar(c);
    if (text.back() != '.') out[n++] = '.';
    return std::string_view(out, n);
  };
  return delimit(list, shortList, longList)
             .find(delimit(extension, shortExtension, longExtension)) != std::string_view::npos;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ExecutableSiblingPath(std::string_view extension) {
  const std::string path = ExecutablePath();
  return path.empty() ? path : SiblingPath(path, extension);
}

std::string XdgBaseDirectory(XdgBase base) {
  static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                               "XDG_CACHE_HOME"};
  static constexpr const char* kUnderHome[] = {"/.config", "/.local/state", "/.cache"};
  const auto which = static_cast<std::size_t>(base);
  const char* variable = kVariables[which];
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return TrimmedDirectory(value);
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else if (const passwd* entry = getpwuid(geteuid());
             entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    home = entry->pw_dir;
  } else {
    return std::string();
  }
  return TrimmedDirectory(home) + kUnderHome[which];
}

int MakeDirectories(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const int error = MakeDirectories(path.substr(0, slash));
    if (error != 0) return error;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

bool IsPortableProgramDirectory(const std::string& directory) {
  // The program directories of the Filesystem Hierarchy Standard, and the
  // one this build installs into: an installed program keeps its files per
  // user even when run by root, who could write beside it.
  static constexpr std::string_view kInstalled[] = {"/usr/bin",   "/usr/local/bin", "/bin",
                                                    "/usr/games", "/usr/sbin",      "/sbin"};
  const std::string dir = TrimmedDirectory(directory);
  for (const std::string_view installed : kInstalled) {
    if (dir == installed) return false;
  }
#ifdef DORVANE_INSTALL_BINDIR
  if (dir == TrimmedDirectory(DORVANE_INSTALL_BINDIR)) return false;
#endif
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string ProgramFilePath(std::string_view executablePath, std::string_view extension,
                            XdgBase base) {
  const std::string sibling = SiblingPath(executablePath, extension);
  const std::size_t slash = sibling.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : sibling.substr(0, slash + 1);
  if (IsPortableProgramDirectory(directory)) return sibling;
  const std::string xdg = XdgBaseDirectory(base);
  if (xdg.empty()) return sibling;  // nowhere better: try beside it anyway
  return xdg + "/dorvane/" + sibling.substr(slash + 1);
}

}  // namespace dorvane
