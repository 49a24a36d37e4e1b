#include "engine/first_blocks.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace dorvane {

FirstBlocks::FirstBlocks(unsigned capacity)
    : calls_(capacity),
      files_(calls_.Capacity()),
      blocks_(std::make_unique<unsigned char[]>(
          calls_.Capacity() * static_cast<std::size_t>(ImageStream::kFirstBlock))) {}

FirstBlocks::~FirstBlocks() { CloseAll(); }

void FirstBlocks::CloseAll() {
  for (File& file : files_) {
    if (file.fd >= 0) close(file.fd);
    file = File{};
  }
}

void FirstBlocks::Load(const std::vector<std::string>& paths, std::size_t first,
                       std::size_t count) {
  CloseAll();
  count = std::min<std::size_t>(count, files_.size());
  for (std::size_t k = 0; k < count; ++k) {
    calls_.Open(paths[first + k].c_str(), ImageStream::kOpenFlags, k);
  }
  calls_.Complete();
  for (std::size_t k = 0; k < count; ++k) {
    const int fd = calls_.Result(k);
    if (fd < 0) continue;  // left to the reader, which says why
    files_[k].fd = fd;
    calls_.Read(fd, blocks_.get() + k * ImageStream::kFirstBlock,
                static_cast<unsigned>(ImageStream::kFirstBlock), k);
  }
  calls_.Complete();
  for (std::size_t k = 0; k < count; ++k) {
    // A failed read leaves the file to be read by the stream itself.
    if (files_[k].fd >= 0) files_[k].length = std::max(calls_.Result(k), 0);
  }
}

bool FirstBlocks::HandOver(std::size_t k, ImageStream& stream) {
  if (k >= files_.size() || files_[k].fd < 0) return false;
  const File file = std::exchange(files_[k], File{});
  return stream.Adopt(file.fd, blocks_.get() + k * ImageStream::kFirstBlock, file.length);
}

}  // namespace dorvane
