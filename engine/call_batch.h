// System calls handed to the kernel a batch at a time.
#pragma once

#include <cstddef>
#include <vector>

struct io_uring;

namespace dorvane {

// Opens, reads and closes queued together and then carried out with one
// system call for all of them (io_uring), where the system allows it; where
// it does not (an old kernel, io_uring switched off, a container that filters
// it), or once the ring has failed, each is carried out by its own system
// call. Either way every queued call is made exactly once and answers what
// the system call answers. On a virtual machine each system call costs a
// trip to the hypervisor, and each request that reaches the disk another:
// one call for a whole batch saves the first, and requests that reach the
// disk together are merged where they lie side by side, which saves the
// second.
class CallBatch {
 public:
  // `batched` false makes every call by its own system call from the start.
  explicit CallBatch(unsigned capacity, bool batched = true);
  ~CallBatch();
  CallBatch(const CallBatch&) = delete;
  CallBatch& operator=(const CallBatch&) = delete;

  // Whether the calls go to the kernel together.
  bool Batched() const { return ring_ != nullptr; }
  // How many calls one batch holds.
  unsigned Capacity() const { return capacity_; }
  // Whether this process can hand the kernel calls together at all (asked
  // of the kernel once).
  static bool Supported();

  // Queue a call; `slot` (below the capacity) is where its result is kept.
  // `path` and `buffer` must stay valid until Complete returns.
  void Open(const char* path, int flags, std::size_t slot);
  void Read(int fd, void* buffer, unsigned length, std::size_t slot);
  void Close(int fd, std::size_t slot);
  // Carries out the queued calls; then Result(slot) is what each answered:
  // a descriptor, a byte count or 0, or the negative errno value.
  void Complete();
  int Result(std::size_t slot) const { return results_[slot]; }

 private:
  enum class Kind { kOpen, kRead, kClose };
  struct Call {
    Kind kind;
    std::size_t slot;
    const char* path;
    int flags_or_fd;
    void* buffer;
    unsigned length;
  };
  static int CarryOut(const Call& call);
  // Hands the queued calls to the ring and collects their results; answers
  // how many of them (from the first) the ring took.
  std::size_t Submit();

  io_uring* ring_ = nullptr;
  const unsigned capacity_;
  std::vector<Call> queued_;
  std::vector<int> results_;
  std::vector<bool> done_;
};

}  // namespace dorvane
