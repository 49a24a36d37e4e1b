// Gathering target files: the directory search and the duplicate-free list.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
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
// is held once, and the index of listed paths holds positions in the list.
class TargetPathList {
 public:
  TargetPathList() : seen_(0, PathHash{&paths_}, PathEqual{&paths_}) {}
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
  int Count() const { return static_cast<int>(paths_.size()); }
  const std::vector<std::string>& Paths() const { return paths_; }
  const std::string& operator[](int i) const { return paths_[static_cast<std::size_t>(i)]; }

 private:
  // Hash and equality of positions in the list, by the paths there.
  struct PathHash {
    const std::vector<std::string>* paths;
    std::size_t operator()(std::size_t i) const noexcept {
      return std::hash<std::string>()((*paths)[i]);
    }
  };
  struct PathEqual {
    const std::vector<std::string>* paths;
    bool operator()(std::size_t a, std::size_t b) const noexcept {
      return (*paths)[a] == (*paths)[b];
    }
  };

  std::vector<std::string> paths_;
  std::unordered_set<std::size_t, PathHash, PathEqual> seen_;
};

}  // namespace dorvane
