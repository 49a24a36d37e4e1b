// Opening a run of files and reading their first blocks all at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/image_stream.h"

struct io_uring;

namespace dorvane {

// Opens up to `capacity` files of a list for reading and reads the first
// block of each, handing the kernel all the opens in one system call and
// then all the reads in another (io_uring). On a cold disk the requests of
// neighbouring files reach the device together, which merges those that lie
// side by side, and the run makes two calls per batch where it made three
// per file: on a virtual machine, where every call and every request to the
// device costs most, that halves the processor time of reading a cold
// library.
//
// The batch only warms the way: a file it could not open or read is simply
// not handed over, and the reader opens it itself as always, with the same
// outcome as without the batch.
class FirstBlocks {
 public:
  explicit FirstBlocks(unsigned capacity);
  ~FirstBlocks();
  FirstBlocks(const FirstBlocks&) = delete;
  FirstBlocks& operator=(const FirstBlocks&) = delete;

  // False when the system has no io_uring for this process (an old kernel,
  // one where it is switched off, a container that filters it) or a batch
  // failed in a way that leaves the ring unusable.
  bool Available() const { return ring_ != nullptr; }
  unsigned Capacity() const { return capacity_; }

  // Opens paths[first + k] and reads its first block, for k below `count`
  // (at most the capacity). Files of an earlier batch not handed over are
  // closed first.
  void Load(const std::vector<std::string>& paths, std::size_t first, std::size_t count);
  // Hands file k of the last batch to `stream` (see ImageStream::Adopt);
  // false, with `stream` left closed, when the batch has no open file for it.
  bool HandOver(std::size_t k, ImageStream& stream);

 private:
  struct File {
    int fd = -1;
    std::int64_t length = 0;  // bytes read into the block; 0 for none
  };
  // Submits the prepared requests and collects `count` completions, each
  // passed to `done(k, result)`. False when the ring failed.
  template <typename Done>
  bool Complete(unsigned count, Done done);
  void CloseAll();

  io_uring* ring_ = nullptr;  // null when not available
  const unsigned capacity_;
  std::vector<File> files_;
  std::unique_ptr<unsigned char[]> blocks_;  // capacity_ blocks of kFirstBlock bytes
};

}  // namespace dorvane
