/*
 * Packs paths as NUL-terminated strings into heap blocks and keeps a pointer and a flag for each,
 * at the same index. The constructor and Append both go through push_back, which does all the
 * copying. `free_` and `left_` describe the unused tail of the last block, so a block being filled
 * must stay last in `blocks_`.
 */
#include "support/path_store.h"

#include <cstring>

namespace dorvane {

PathStore::PathStore(const std::vector<std::string>& paths) {
  starts_.reserve(paths.size());
  for (const std::string& path : paths) push_back(path);
}

void PathStore::push_back(std::string_view path, bool seenAsRegularFile) {
  if (const std::size_t nul = path.find('\0'); nul != std::string_view::npos) {
    path = path.substr(0, nul);
  }
  const std::size_t bytes = path.size() + 1;
  // Room for the pointer and the bit first, so that a failure leaves the
  // store as it was.
  if (starts_.size() == starts_.capacity()) {
    // Doubling is spelled out because reserve may allocate just what is asked, and growing by one
    // would then copy the pointers on every call.
    starts_.reserve(starts_.empty() ? 1024 : 2 * starts_.size());
  }
  if (regular_.size() == regular_.capacity()) {
    regular_.reserve(regular_.empty() ? 1024 : 2 * regular_.size());
  }
  char* at = nullptr;
  // The limit is 256 KiB, so opening a new block abandons less than that at the end of the old
  // one.
  if (bytes > kBlockBytes / 4) {
    // A long path gets a block of its own, before the block being filled.
    auto block = std::make_unique_for_overwrite<char[]>(bytes);
    held_ += bytes;
    at = block.get();
    blocks_.insert(blocks_.end() - (blocks_.empty() ? 0 : 1), std::move(block));
  } else {
    if (bytes > left_) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
      held_ += kBlockBytes;
      free_ = blocks_.back().get();
      left_ = kBlockBytes;
    }
    at = free_;
    free_ += bytes;
    left_ -= bytes;
  }
  std::memcpy(at, path.data(), path.size());
  at[path.size()] = '\0';
  starts_.push_back(at);
  regular_.push_back(seenAsRegularFile);
}

void PathStore::Append(const PathStore& other) {
  reserve(size() + other.size());
  for (std::size_t i = 0; i < other.size(); ++i) push_back(other[i], other.SeenAsRegularFile(i));
}

void PathStore::clear() {
  // Swapping with empty vectors gives the memory back, where their own clear would keep the
  // capacity. Views and pointers handed out earlier dangle afterwards.
  std::vector<const char*>().swap(starts_);
  std::vector<bool>().swap(regular_);
  std::vector<std::unique_ptr<char[]>>().swap(blocks_);
  free_ = nullptr;
  left_ = 0;
  held_ = 0;
}

std::vector<std::string> PathStore::Strings() const {
  std::vector<std::string> paths;
  paths.reserve(size());
  for (const std::string_view path : *this) paths.emplace_back(path);
  return paths;
}

std::size_t PathStore::HeldBytes() const {
  return held_ + starts_.capacity() * sizeof(const char*) + regular_.capacity() / 8;
}

}  // namespace dorvane
