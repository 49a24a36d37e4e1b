#include "engine/first_blocks.h"

#include <liburing.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace dorvane {

FirstBlocks::FirstBlocks(unsigned capacity)
    : capacity_(std::max(capacity, 1u)),
      files_(capacity_),
      blocks_(std::make_unique<unsigned char[]>(
          capacity_ * static_cast<std::size_t>(ImageStream::kFirstBlock))) {
  auto ring = std::make_unique<io_uring>();
  // Every batch is submitted whole (IORING_SETUP_SUBMIT_ALL: a request that
  // fails does not hold back the ones after it), and its completions are
  // all collected before the next, so the completion ring never overflows.
  if (io_uring_queue_init(capacity_, ring.get(), IORING_SETUP_SUBMIT_ALL) != 0 &&
      io_uring_queue_init(capacity_, ring.get(), 0) != 0) {
    return;
  }
  ring_ = ring.release();
}

FirstBlocks::~FirstBlocks() {
  CloseAll();
  if (ring_ != nullptr) {
    io_uring_queue_exit(ring_);
    delete ring_;
  }
}

void FirstBlocks::CloseAll() {
  for (File& file : files_) {
    if (file.fd >= 0) close(file.fd);
    file = File{};
  }
}

template <typename Done>
bool FirstBlocks::Complete(unsigned count, Done done) {
  int submitted;
  do {
    submitted = io_uring_submit(ring_);
  } while (submitted == -EINTR);
  // What was submitted is collected in every case: an open that completed
  // holds a descriptor that must be closed.
  const unsigned expected = submitted > 0 ? static_cast<unsigned>(submitted) : 0;
  unsigned collected = 0;
  while (collected < expected) {
    io_uring_cqe* cqe = nullptr;
    const int error = io_uring_wait_cqe(ring_, &cqe);
    if (error == -EINTR) continue;
    if (error != 0) break;
    done(static_cast<std::size_t>(io_uring_cqe_get_data64(cqe)), cqe->res);
    io_uring_cqe_seen(ring_, cqe);
    ++collected;
  }
  if (expected == count && collected == count) return true;
  // A ring that takes or answers fewer requests than it was given is not
  // used again; the requests it never took are dropped with it, and every
  // file is then opened by its reader.
  io_uring_queue_exit(ring_);
  delete ring_;
  ring_ = nullptr;
  return false;
}

void FirstBlocks::Load(const std::vector<std::string>& paths, std::size_t first,
                       std::size_t count) {
  CloseAll();
  if (ring_ == nullptr) return;
  count = std::min<std::size_t>(count, capacity_);
  for (std::size_t k = 0; k < count; ++k) {
    io_uring_sqe* sqe = io_uring_get_sqe(ring_);
    io_uring_prep_openat(sqe, AT_FDCWD, paths[first + k].c_str(), ImageStream::kOpenFlags, 0);
    io_uring_sqe_set_data64(sqe, k);
  }
  if (!Complete(static_cast<unsigned>(count),
                [this](std::size_t k, int result) { files_[k].fd = result >= 0 ? result : -1; })) {
    return;
  }
  unsigned reads = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (files_[k].fd < 0) continue;
    io_uring_sqe* sqe = io_uring_get_sqe(ring_);
    io_uring_prep_read(sqe, files_[k].fd, blocks_.get() + k * ImageStream::kFirstBlock,
                       static_cast<unsigned>(ImageStream::kFirstBlock), 0);
    io_uring_sqe_set_data64(sqe, k);
    ++reads;
  }
  if (reads == 0) return;
  Complete(reads, [this](std::size_t k, int result) {
    // A failed read leaves the file to be read by the stream itself.
    files_[k].length = result > 0 ? result : 0;
  });
}

bool FirstBlocks::HandOver(std::size_t k, ImageStream& stream) {
  if (k >= files_.size() || files_[k].fd < 0) return false;
  const File file = std::exchange(files_[k], File{});
  return stream.Adopt(file.fd, blocks_.get() + k * ImageStream::kFirstBlock, file.length);
}

}  // namespace dorvane
