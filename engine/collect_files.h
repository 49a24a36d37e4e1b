// Gathering target files: the directory search and the duplicate-free list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dorvane {

// A directory the search could not list (or list to its end), or a path it
// could not take, with the system's reason.
struct CollectError {
  std::string path;
  std::error_code reason;
};

// Appends the files under `directory` whose names match the extension text
// (".jpg.JPEG"; empty means ".jpg"): all matches of the first extension piece,
// then all of the second, and so on, each in depth-first pre-order,
// subdirectories only when `recursive`. A `directory` that cannot be opened
// adds nothing; an unreadable subdirectory contributes nothing and the rest
// is still collected. Each of these is appended to `errors` when given. A
// symbolic link counts as what it points to (a link to a directory is
// walked), except that a directory already being walked further up is not
// entered again (that is no error).
void CollectFiles(const std::string& directory, std::string_view extensionText, bool recursive,
                  std::vector<std::string>& out, std::vector<CollectError>* errors = nullptr);

// The target paths in the order added, no two equal. Merging is linear in the
// number of candidates, so a library of a million files stays fast; each path
// is held once, and the index of listed paths holds positions in the list:
// an open-addressed table of 8 bytes a slot, at most half full (16 MB for a
// million paths, where a node per path took 40).
class TargetPathList {
 public:
  TargetPathList() = default;
  // The index refers to this list's own paths, so the list stays where it is.
  TargetPathList(const TargetPathList&) = delete;
  TargetPathList& operator=(const TargetPathList&) = delete;

  // Appends every candidate not listed yet, in order; answers how many. The
  // candidates are taken over, not copied.
  int Merge(std::vector<std::string>&& candidates);
  int Merge(const std::vector<std::string>& candidates) {
    return Merge(std::vector<std::string>(candidates));
  }
  void Clear();
  // Frees the index of listed paths, for a list that is complete: a run
  // over a million paths then does not hold it beside the cache of dates. A
  // later Merge builds it again.
  void ReleaseIndex();
  int Count() const { return static_cast<int>(paths_.size()); }
  const std::vector<std::string>& Paths() const { return paths_; }
  const std::string& operator[](int i) const { return paths_[static_cast<std::size_t>(i)]; }

 private:
  // Adds position `index` to the table unless an equal path is there; false
  // when one is.
  bool Index(std::size_t index);
  void Grow();

  std::vector<std::string> paths_;
  // Per slot: the path's hash in the high 32 bits, its position + 1 in the
  // low 32 (0: empty). The size is a power of two.
  std::vector<std::uint64_t> slots_;
  std::size_t indexed_ = 0;
};

}  // namespace dorvane
