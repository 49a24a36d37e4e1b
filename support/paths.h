// Path, extension and file attribute helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

// Attribute bits answered by PathAttributes, with the values Windows gives
// its file attributes.
inline constexpr std::int32_t kAttrReadOnly = 0x01;  // no write permission bit set
inline constexpr std::int32_t kAttrHidden = 0x02;    // name begins with "."
inline constexpr std::int32_t kAttrDirectory = 0x10;
inline constexpr std::int32_t kAttrNormal = 0x80;  // none of the others

// The path in the "\\?\" long-path form when it has 260 or more UTF-16 units.
// A pure text function: the platform itself needs no such form.
std::string LongPathName(std::string_view path);
// The attribute bits of the path, following symbolic links; -1 when they
// cannot be had (missing path, dangling link, no access).
std::int32_t PathAttributes(const std::string& path);
// True when the path names an existing file or directory.
bool PathExists(const std::string& path);
// The extension of the path's file name with its dot and letter case
// (".JPG"), or empty. The file name follows the last "/", "\" or drive colon.
std::string FileExtensionOf(std::string_view path);
// True when `extension` is a whole entry of the dot-separated `list`
// (".jpg.jpeg.jpe"), ignoring letter case; "*" and ".*" match every extension.
bool MatchExtensionList(std::string_view extension, std::string_view list);

// The running executable's full path with its extension replaced by
// `extension` (".INI", ".LOG"); appended when it has none.
std::string ExecutableSiblingPath(std::string_view extension);
// The running executable's full path; empty when it cannot be had.
std::string ExecutablePath();

// The per-user base directories of the XDG base directory rules (freedesktop.org).
enum class XdgBase {
  kConfig,  // $XDG_CONFIG_HOME, else ~/.config
  kState,   // $XDG_STATE_HOME, else ~/.local/state
  kCache,   // $XDG_CACHE_HOME, else ~/.cache
};
// The base directory without a trailing "/". A variable that is unset, empty
// or not an absolute path is ignored, as the XDG base directory rules ask; empty
// when there is no home directory either.
std::string XdgBaseDirectory(XdgBase base);
// Creates `path` and its missing parents (new ones with mode 0700, private
// to the user as the XDG directories are). 0 or the errno value.
int MakeDirectories(const std::string& path);

// Where the program keeps its file `<name><extension>` (the settings file
// ".INI", the log ".LOG"), given the executable's path: beside the
// executable, exactly as ExecutableSiblingPath, when its directory is
// writable (a portable copy, the build tree); otherwise, and always for a
// program installed in a system program directory (which root could write
// to), in "dorvane/" under the XDG base directory, with the same file name.
std::string ProgramFilePath(std::string_view executablePath, std::string_view extension,
                            XdgBase base);
// True when ProgramFilePath keeps files beside an executable in `directory`.
bool IsPortableProgramDirectory(const std::string& directory);

}  // namespace dorvane
