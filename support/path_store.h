// Many paths held compactly: their bytes one after another in large blocks,
// and a pointer to where each begins.
//
// A run over a library holds every path from the walk of its folders to its
// last row. As a std::string each, a path of 30 bytes costs 64 (the string
// and its own allocation); here it costs its bytes, a NUL and an 8-byte
// pointer, about 40. The blocks never move, so a path's bytes stay where
// they are while more are added, and each ends in a NUL, so a system call
// takes it as it lies.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

class PathStore {
 public:
  PathStore() = default;
  explicit PathStore(const std::vector<std::string>& paths);
  PathStore(PathStore&&) noexcept = default;
  PathStore& operator=(PathStore&&) noexcept = default;
  // Copies are made on purpose only (Append): a million paths are not copied
  // by accident.
  PathStore(const PathStore&) = delete;
  PathStore& operator=(const PathStore&) = delete;

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::string_view operator[](std::size_t i) const { return starts_[i]; }
  // The path with its NUL, for a system call.
  const char* CString(std::size_t i) const { return starts_[i]; }

  // Adds a path at the end. A path ends at its first NUL, as every system
  // call reads it. `seenAsRegularFile`: the directory listing the path came
  // from gave it as a regular file (see SeenAsRegularFile).
  void push_back(std::string_view path, bool seenAsRegularFile = false);
  // Whether path `i` was listed as a regular file by the directory it was
  // found in. Its reader may then open it without looking at the name first:
  // what the name leads to was said by the listing (a link or a pipe put in
  // its place since is still refused by the open and the status after it).
  bool SeenAsRegularFile(std::size_t i) const { return regular_[i]; }
  // Adds every path of `other` at the end.
  void Append(const PathStore& other);
  // Makes path `to` (below `from`) the path at `from`, for a caller that
  // drops some paths and closes the gaps; then Truncate.
  void MoveDown(std::size_t from, std::size_t to) {
    starts_[to] = starts_[from];
    regular_[to] = regular_[from];
  }
  // Keeps the first `count` paths. The bytes of those dropped stay held
  // until Clear: dropping is for the few duplicates of a merge.
  void Truncate(std::size_t count) {
    starts_.resize(count);
    regular_.resize(count);
  }
  void clear();
  void reserve(std::size_t paths) {
    starts_.reserve(paths);
    regular_.reserve(paths);
  }

  // Every path as a std::string, for the few callers that want them so.
  std::vector<std::string> Strings() const;
  // The bytes held (blocks and pointers), for the benchmarks.
  std::size_t HeldBytes() const;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    explicit const_iterator(const char* const* at) : at_(at) {}
    std::string_view operator*() const { return *at_; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(at_++); }
    difference_type operator-(const const_iterator& other) const { return at_ - other.at_; }
    bool operator==(const const_iterator&) const = default;

   private:
    const char* const* at_ = nullptr;
  };
  const_iterator begin() const { return const_iterator(starts_.data()); }
  const_iterator end() const { return const_iterator(starts_.data() + starts_.size()); }

 private:
  // Paths are packed into blocks of this size; a longer one gets a block of
  // its own.
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // where the next path goes in the last block
  std::size_t left_ = 0;  // bytes free there
  std::size_t held_ = 0;  // bytes of all blocks
  std::vector<const char*> starts_;
  std::vector<bool> regular_;  // SeenAsRegularFile, a bit a path
};

}  // namespace dorvane
