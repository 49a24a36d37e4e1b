// Path, extension and file attribute helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane {

// Attribute bits answered by PathAttributes, with the values of the Windows
// file attributes this tool was first written against.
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

}  // namespace dorvane
