#include "engine/first_blocks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace dorvane {

FirstBlocks::FirstBlocks(unsigned capacity)
    : capacity_(std::max(capacity, 1u)),
      calls_(static_cast<unsigned>(2 * capacity_)),
      files_(capacity_),
      blocks_(std::make_unique_for_overwrite<unsigned char[]>(
          capacity_ * static_cast<std::size_t>(ImageStream::kFirstBlock))) {
  returned_.reserve(capacity_);
}

FirstBlocks::~FirstBlocks() {
  QueueCloses();
  calls_.Complete();
}

void FirstBlocks::GiveBack(int fd) {
  if (fd < 0) return;
  if (returned_.size() == capacity_) {
    close(fd);  // more than a batch given back: closed at once
    return;
  }
  returned_.push_back(fd);
}

void FirstBlocks::QueueCloses() {
  for (File& file : files_) {
    GiveBack(file.fd);
    file = File{};
  }
  // A read-only file's close has nothing to report.
  for (std::size_t i = 0; i < returned_.size(); ++i) calls_.Close(returned_[i], capacity_ + i);
  returned_.clear();
}

void FirstBlocks::Load(const std::vector<std::string>& paths, std::size_t first, std::size_t count,
                       const bool* skip) {
  count = std::min(count, capacity_);
  // The files of the last batch are closed in the same call as the next ones
  // are opened; the kernel takes the calls in order.
  QueueCloses();
  for (std::size_t k = 0; k < count; ++k) {
    if (skip == nullptr || !skip[k])
      calls_.Open(paths[first + k].c_str(), ImageStream::kOpenFlags, k);
  }
  calls_.Complete();
  for (std::size_t k = 0; k < count; ++k) {
    if (skip != nullptr && skip[k]) continue;
    const int fd = calls_.Result(k);
    if (fd < 0) continue;  // left to the reader, which says why
    files_[k].fd = fd;
    // The file's identity before any of its bytes are read: a write while
    // they are read then shows as a change after the read. A file whose
    // status cannot be taken, or that is no regular file, is not read here.
    files_[k].known = fstat(fd, &files_[k].status) == 0;
    if (!files_[k].known || !S_ISREG(files_[k].status.st_mode)) continue;
    calls_.Read(fd, blocks_.get() + k * ImageStream::kFirstBlock,
                static_cast<unsigned>(ImageStream::kFirstBlock), k);
  }
  calls_.Complete();
  for (std::size_t k = 0; k < count; ++k) {
    // A failed read leaves the file to be read by the stream itself.
    if (files_[k].fd >= 0 && files_[k].known && S_ISREG(files_[k].status.st_mode)) {
      files_[k].length = std::max(calls_.Result(k), 0);
    }
  }
}

bool FirstBlocks::HandOver(std::size_t k, ImageStream& stream) {
  if (k >= files_.size() || files_[k].fd < 0) return false;
  const File file = std::exchange(files_[k], File{});
  return stream.Adopt(file.fd, blocks_.get() + k * ImageStream::kFirstBlock, file.length,
                      file.known ? &file.status : nullptr);
}

}  // namespace dorvane
