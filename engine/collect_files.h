// Gathering target files: the directory search and the duplicate-free list.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace dorvane {

// Appends the files under `directory` whose names match the extension text
// (".jpg.JPEG"; empty means ".jpg"): all matches of the first extension piece,
// then all of the second, and so on, each in depth-first pre-order,
// subdirectories only when `recursive`. Errors end the collection silently;
// unreadable subdirectories contribute nothing. A symbolic link counts as what
// it points to (a link to a directory is walked), except that a directory
// already being walked further up is not entered again.
void CollectFiles(const std::string& directory, std::string_view extensionText, bool recursive,
                  std::vector<std::string>& out);

// The target paths in the order added, no two equal. Merging is linear in the
// number of candidates, so 100,000 paths stay fast.
class TargetPathList {
 public:
  // Appends every candidate not listed yet, in order; answers how many.
  int Merge(const std::vector<std::string>& candidates);
  void Clear();
  int Count() const { return static_cast<int>(paths_.size()); }
  const std::vector<std::string>& Paths() const { return paths_; }
  const std::string& operator[](int i) const { return paths_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<std::string> paths_;
  std::unordered_set<std::string> seen_;
};

}  // namespace dorvane
