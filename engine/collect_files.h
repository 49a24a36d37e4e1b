// Gathering target files: the directory search and the duplicate-free list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/path_store.h"

namespace dorvane {

// A directory the search could not list (or list to its end), or a path it
// could not take, with the system's reason; or an entry it left out, with a
// reason of CollectCategory().
struct CollectError {
  std::string path;
  std::error_code reason;
};

// Why the search left an entry out (the codes of CollectCategory()).
enum class CollectSkip {
  kLinkOutside = 1,  // a link whose target lies outside the given folders
  kLinkNotFollowed,  // a link to a folder, and links are not followed
  kSystemFolder,     // /proc or /sys (or a folder of their file systems)
};
const std::error_category& CollectCategory();
std::error_code MakeErrorCode(CollectSkip skip);

struct CollectOptions {
  // Subdirectories are searched too.
  bool recursive = false;
  // A link to a folder met by a recursive search is followed, when the folder
  // lies under one of the roots; no folder is searched twice.
  bool followLinks = false;
  // The folders the search stays in ("/" for all): a link the search meets is
  // taken only when its target lies under one of them. Empty: the directory
  // searched alone.
  std::vector<std::string> roots;
  // Where the entries left out are said (see CollectSkip; a dangling link
  // with its system reason); null when no one asks.
  std::vector<CollectError>* skipped = nullptr;
};

// Appends the files under `directory` whose names match the extension text
// (".jpg.JPEG"; empty means ".jpg"): all matches of the first extension piece,
// then all of the second, and so on, each in depth-first pre-order,
// subdirectories only when `recursive`. A `directory` that cannot be opened
// adds nothing; an unreadable subdirectory contributes nothing and the rest
// is still collected. Each of these is appended to `errors` when given.
//
// `directory` itself may be a link (the user named it). Inside it, the
// search stays in the tree: a link to a file is listed only when its target
// lies under a root, a link to a folder is followed only when asked (and
// under a root), and a recursive search never enters the kernel's /proc and
// /sys, where links lead in circles and reading a file may have effects. A
// folder is entered once, whatever way leads to it again.
void CollectFiles(const std::string& directory, std::string_view extensionText,
                  const CollectOptions& options, PathStore& out,
                  std::vector<CollectError>* errors = nullptr);
// The same, each path as a std::string.
void CollectFiles(const std::string& directory, std::string_view extensionText,
                  const CollectOptions& options, std::vector<std::string>& out,
                  std::vector<CollectError>* errors = nullptr);
// The same with the other options at their defaults.
void CollectFiles(const std::string& directory, std::string_view extensionText, bool recursive,
                  std::vector<std::string>& out, std::vector<CollectError>* errors = nullptr);

// The target paths in the order added, no two equal, held compactly
// (PathStore). Merging is linear in the number of candidates, so a library
// of a million files stays fast; each path is held once, and the index of
// listed paths holds positions in the list: an open-addressed table of 8
// bytes a slot, at most half full (16 MB for a million paths, where a node
// per path took 40).
class TargetPathList {
 public:
  TargetPathList() = default;
  // The index refers to this list's own paths, so the list stays where it is.
  TargetPathList(const TargetPathList&) = delete;
  TargetPathList& operator=(const TargetPathList&) = delete;

  // Appends every candidate not listed yet, in order; answers how many. The
  // candidates are taken over, not copied, when the list is empty.
  int Merge(PathStore&& candidates);
  int Merge(const std::vector<std::string>& candidates) { return Merge(PathStore(candidates)); }
  void Clear();
  // Frees the index of listed paths, for a list that is complete: a run
  // over a million paths then does not hold it beside the cache of dates. A
  // later Merge builds it again.
  void ReleaseIndex();
  int Count() const { return static_cast<int>(paths_.size()); }
  const PathStore& Paths() const { return paths_; }
  std::string_view operator[](int i) const { return paths_[static_cast<std::size_t>(i)]; }

 private:
  // Adds position `index` to the table unless an equal path is there; false
  // when one is.
  bool Index(std::size_t index);
  void Grow();

  PathStore paths_;
  // Per slot: the path's hash in the high 32 bits, its position + 1 in the
  // low 32 (0: empty). The size is a power of two.
  std::vector<std::uint64_t> slots_;
  std::size_t indexed_ = 0;
};

}  // namespace dorvane
