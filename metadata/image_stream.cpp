#include "metadata/image_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "support/regular_file.h"

namespace dorvane {

namespace {

// The first block holds IFD0, the Exif IFD and the shooting date of nearly
// every camera JPEG (they stand at the start of the Exif segment, ahead of
// the maker note and the thumbnail), so finding the date costs one pread.
// Later blocks, for maker notes and values far into a raw file, are larger.
// Copying more than the date needs is most of what a read costs: a 64 KiB
// first block made the whole timestamp run a third slower.
constexpr std::int64_t kFirstBlock = ImageStream::kFirstBlock;
constexpr std::int64_t kBlock = 16 * 1024;
constexpr std::int64_t kBufferSize = kFirstBlock > kBlock ? kFirstBlock : kBlock;

thread_local std::uint64_t readCalls = 0;

}  // namespace

ImageStream::~ImageStream() {
  Close();
  delete[] buffer_;
}

bool ImageStream::Open(const std::string& path) {
  Close();
  // Only a regular file is read: a pipe or a device under a picture's name
  // (or a link to one) is left alone, and counts as no image.
  struct stat status;
  int error = 0;
  int fd = -1;
  if (listed_) {
    listed_ = false;
    fd = OpenListedRegularFile(path.c_str(), O_NOATIME, status);
  }
  if (fd < 0) fd = OpenRegularFile(path, O_NOATIME, status, error);
  if (fd < 0) {
    if (error != 0) Refuse(error);
    return false;
  }
  return Adopt(fd, nullptr, 0, &status);
}

void ImageStream::Refuse(int error) {
  if (refusal_ == 0) refusal_ = error != 0 ? error : EIO;
}

bool ImageStream::Adopt(int fd, const unsigned char* firstBlock, std::int64_t length,
                        const struct stat* status) {
  Close();
  struct stat st;
  if (status != nullptr) {
    st = *status;
  } else if (::fstat(fd, &st) != 0) {
    Refuse(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  status_ = st;
  ++opens_;
  size_ = static_cast<std::int64_t>(st.st_size);
  position_ = 0;
  block_start_ = 0;
  // A file that shrank since its first block was read keeps only what is
  // still inside it.
  block_length_ = std::clamp<std::int64_t>(std::min(length, kFirstBlock), 0, size_);
  block_ = block_length_ > 0 ? firstBlock : nullptr;
  return true;
}

void ImageStream::OpenBytes(std::vector<unsigned char> bytes) {
  Close();
  memory_ = std::move(bytes);
  in_memory_ = true;
  size_ = static_cast<std::int64_t>(memory_.size());
}

int ImageStream::Release() {
  const int fd = std::exchange(fd_, -1);
  Close();
  return fd;
}

void ImageStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_memory_ = false;
  memory_.clear();
  memory_.shrink_to_fit();
  size_ = 0;
  position_ = 0;
  block_start_ = 0;
  block_length_ = 0;
  block_ = nullptr;
}

std::uint64_t ImageStream::ReadCallCount() { return readCalls; }

bool ImageStream::Fill(std::int64_t position) {
  if (fd_ < 0 || position >= size_) return false;
  if (buffer_ == nullptr) buffer_ = new unsigned char[kBufferSize];
  const std::int64_t want =
      std::min(block_length_ == 0 && block_start_ == 0 ? kFirstBlock : kBlock, size_ - position);
  std::int64_t got = 0;
  while (got < want) {
    const ssize_t n = ::pread(fd_, buffer_ + got, static_cast<std::size_t>(want - got),
                              static_cast<off_t>(position + got));
    ++readCalls;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Refuse(errno);
    if (n <= 0) break;
    got += n;
  }
  block_start_ = position;
  block_length_ = got;
  block_ = buffer_;
  return got > 0;
}

std::int64_t ImageStream::Read(void* buffer, std::int64_t n) {
  if (n <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  if (in_memory_) {
    const std::int64_t take = std::min(n, Remaining());
    if (take <= 0) return 0;
    std::memcpy(out, memory_.data() + position_, static_cast<std::size_t>(take));
    position_ += take;
    return take;
  }
  if (fd_ < 0) return 0;
  std::int64_t done = 0;
  while (done < n && position_ < size_) {
    if (position_ < block_start_ || position_ >= block_start_ + block_length_) {
      // A large read that misses the block goes straight to the file.
      if (n - done >= kBlock) {
        const std::int64_t want = std::min(n - done, size_ - position_);
        const ssize_t got =
            ::pread(fd_, out + done, static_cast<std::size_t>(want), static_cast<off_t>(position_));
        ++readCalls;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Refuse(errno);
        if (got <= 0) break;
        done += got;
        position_ += got;
        continue;
      }
      if (!Fill(position_)) break;
    }
    const std::int64_t offset = position_ - block_start_;
    const std::int64_t take = std::min(n - done, block_length_ - offset);
    std::memcpy(out + done, block_ + offset, static_cast<std::size_t>(take));
    done += take;
    position_ += take;
  }
  return done;
}

std::int64_t ImageStream::Seek(std::int64_t position) {
  if (position >= 0) position_ = position;
  return position_;
}

}  // namespace dorvane
