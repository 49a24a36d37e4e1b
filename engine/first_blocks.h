// Opening a run of files and reading their first blocks all at once.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_batch.h"
#include "metadata/image_stream.h"

namespace dorvane {

// Opens up to `capacity` files of a list for reading and reads the first
// block of each, handing the kernel all the opens in one system call and
// then all the reads in another (see CallBatch). On a cold disk the requests
// of neighbouring files reach the device together, which merges those that
// lie side by side, and the run makes two calls per batch where it made
// three per file: on a virtual machine, where every call and every request
// to the device costs most, that halves the processor time of reading a
// cold library.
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

  // False when the calls are not batched (see CallBatch): the files are then
  // better opened by their readers, one at a time.
  bool Available() const { return calls_.Batched(); }

  // Opens paths[first + k] and reads its first block, for k below `count`
  // (at most the capacity) unless `skip[k]` (when given). The files of the
  // earlier batch that were not handed over, and those given back, are
  // closed in the same call.
  void Load(const std::vector<std::string>& paths, std::size_t first, std::size_t count,
            const bool* skip = nullptr);
  // Hands file k of the last batch to `stream` (see ImageStream::Adopt);
  // false, with `stream` left closed, when the batch has no open file for it.
  bool HandOver(std::size_t k, ImageStream& stream);
  // Takes back a descriptor a stream released (ImageStream::Release), to be
  // closed with the next batch; -1 is ignored.
  void GiveBack(int fd);

 private:
  struct File {
    int fd = -1;
    std::int64_t length = 0;  // bytes read into the block; 0 for none
    bool known = false;       // `status` was taken, before the block was read
    struct stat status {};
  };
  // Queues the closing of every descriptor the batch still holds.
  void QueueCloses();

  const std::size_t capacity_;
  CallBatch calls_;  // a slot per file for its open and read, one per descriptor to close
  std::vector<File> files_;
  std::vector<int> returned_;                // descriptors to close with the next batch
  std::unique_ptr<unsigned char[]> blocks_;  // a block of kFirstBlock bytes per file
};

}  // namespace dorvane
