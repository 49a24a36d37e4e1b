#include "engine/call_batch.h"

#include <fcntl.h>
#include <unistd.h>
#if DORVANE_IO_URING
#include <liburing.h>
#endif

#include <algorithm>
#include <cerrno>
#include <memory>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace dorvane {

namespace {

#if DORVANE_IO_URING
// Whether the kernel behind `ring` knows every operation a batch hands it:
// opening, reading and closing came in Linux 5.6, rings themselves in 5.1.
bool KnowsTheCalls(io_uring* ring) {
  io_uring_probe* probe = io_uring_get_probe_ring(ring);
  if (probe == nullptr) return false;
  const bool knows = io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                     io_uring_opcode_supported(probe, IORING_OP_READ) &&
                     io_uring_opcode_supported(probe, IORING_OP_CLOSE);
  io_uring_free_probe(probe);
  return knows;
}

// The kernel maps a ring's memory with a system call liburing makes itself,
// which ThreadSanitizer does not see: a ring made at the address where
// another thread's ring lay before looks like memory both threads share.
// Handing the memory over, from the ring that is closed to the one made in
// its place, orders the two for it.
void HandOverRingMemory([[maybe_unused]] io_uring* ring, [[maybe_unused]] bool made) {
#if defined(__SANITIZE_THREAD__)
  for (void* memory : {static_cast<void*>(ring->sq.ring_ptr), static_cast<void*>(ring->sq.sqes),
                       static_cast<void*>(ring->cq.ring_ptr)}) {
    if (made) {
      __tsan_acquire(memory);
    } else {
      __tsan_release(memory);
    }
  }
#endif
}

void CloseRing(io_uring* ring) {
  HandOverRingMemory(ring, false);
  io_uring_queue_exit(ring);
  delete ring;
}
#endif

}  // namespace

CallBatch::CallBatch(unsigned capacity, bool batched)
    : capacity_(std::max(capacity, 1u)), results_(capacity_), done_(capacity_) {
  queued_.reserve(capacity_);
  if (!batched) return;
#if DORVANE_IO_URING
  auto ring = std::make_unique<io_uring>();
  // A batch is submitted whole (IORING_SETUP_SUBMIT_ALL: a call that fails
  // does not hold back the ones after it), and all its completions are
  // collected before the next, so the completion ring never overflows.
  if (io_uring_queue_init(capacity_, ring.get(), IORING_SETUP_SUBMIT_ALL) != 0 &&
      io_uring_queue_init(capacity_, ring.get(), 0) != 0) {
    return;
  }
  HandOverRingMemory(ring.get(), true);
  if (!KnowsTheCalls(ring.get())) {
    CloseRing(ring.release());
    return;
  }
  ring_ = ring.release();
#endif
}

bool CallBatch::Supported() {
  static const bool supported = CallBatch(1).Batched();
  return supported;
}

CallBatch::~CallBatch() {
  Complete();
#if DORVANE_IO_URING
  if (ring_ != nullptr) CloseRing(ring_);
#endif
}

void CallBatch::Open(const char* path, int flags, std::size_t slot) {
  queued_.push_back(Call{Kind::kOpen, slot, path, flags, nullptr, 0});
}

void CallBatch::Read(int fd, void* buffer, unsigned length, std::size_t slot) {
  queued_.push_back(Call{Kind::kRead, slot, nullptr, fd, buffer, length});
}

void CallBatch::Close(int fd, std::size_t slot) {
  queued_.push_back(Call{Kind::kClose, slot, nullptr, fd, nullptr, 0});
}

int CallBatch::CarryOut(const Call& call) {
  for (;;) {
    long result = 0;
    switch (call.kind) {
      case Kind::kOpen:
        result = open(call.path, call.flags_or_fd);
        break;
      case Kind::kRead:
        result = pread(call.flags_or_fd, call.buffer, call.length, 0);
        break;
      case Kind::kClose:
        // A close is never repeated: the descriptor is gone even when it
        // reports an error.
        return close(call.flags_or_fd) == 0 ? 0 : -errno;
    }
    if (result >= 0) return static_cast<int>(result);
    if (errno != EINTR) return -errno;
  }
}

std::size_t CallBatch::Submit() {
#if DORVANE_IO_URING
  std::size_t prepared = 0;
  for (; prepared < queued_.size(); ++prepared) {
    const Call& call = queued_[prepared];
    // A full submission queue leaves the rest to be made one by one.
    io_uring_sqe* sqe = io_uring_get_sqe(ring_);
    if (sqe == nullptr) break;
    switch (call.kind) {
      case Kind::kOpen:
        io_uring_prep_openat(sqe, AT_FDCWD, call.path, call.flags_or_fd, 0);
        break;
      case Kind::kRead:
        io_uring_prep_read(sqe, call.flags_or_fd, call.buffer, call.length, 0);
        break;
      case Kind::kClose:
        io_uring_prep_close(sqe, call.flags_or_fd);
        break;
    }
    io_uring_sqe_set_data64(sqe, prepared);
  }
  int submitted;
  do {
    submitted = io_uring_submit(ring_);
  } while (submitted == -EINTR);
  const std::size_t taken = submitted > 0 ? static_cast<std::size_t>(submitted) : 0;
  // Every call the ring took is collected, whatever happens: an open that
  // completed holds a descriptor that must be closed.
  std::size_t collected = 0;
  while (collected < taken) {
    io_uring_cqe* cqe = nullptr;
    const int error = io_uring_wait_cqe(ring_, &cqe);
    if (error == -EINTR) continue;
    if (error != 0) break;
    const Call& call = queued_[static_cast<std::size_t>(io_uring_cqe_get_data64(cqe))];
    results_[call.slot] = cqe->res;
    done_[call.slot] = true;
    io_uring_cqe_seen(ring_, cqe);
    ++collected;
  }
  // A ring that takes or answers fewer calls than it was given is not used
  // again.
  if (taken < prepared || collected < taken) {
    CloseRing(ring_);
    ring_ = nullptr;
  }
  return taken;
#else
  return 0;
#endif
}

void CallBatch::Complete() {
  if (queued_.empty()) return;
  std::fill(done_.begin(), done_.end(), false);
  const std::size_t taken = ring_ != nullptr ? Submit() : 0;
  for (std::size_t i = 0; i < queued_.size(); ++i) {
    const Call& call = queued_[i];
    if (i >= taken) {
      // Never reached the kernel: made here, by its own system call.
      results_[call.slot] = CarryOut(call);
    } else if (done_[call.slot] && call.kind != Kind::kClose &&
               (results_[call.slot] == -EINVAL || results_[call.slot] == -EOPNOTSUPP)) {
      // An open or a read the ring would not carry out (a kernel that knows
      // the operation but not these flags): made by its own system call,
      // which answers for itself. A close is never repeated.
      results_[call.slot] = CarryOut(call);
    } else if (!done_[call.slot]) {
      // Taken by a ring that then failed to answer: its outcome is unknown,
      // and making it again could close a descriptor twice.
      results_[call.slot] = -EIO;
    }
  }
  queued_.clear();
}

}  // namespace dorvane
