// A buffered, bounded, read-only view of one image file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dorvane {

// The image file opened for reading only. Reads are served from an in-memory
// block; a read or a seek inside the block costs no system call, and the file
// is read with pread() so a seek never costs one either. A read past the end
// delivers fewer bytes (never an error). Positions are 64-bit so that offsets
// taken from a file can be added without overflow.
class ImageStream {
 public:
  ImageStream() = default;
  ~ImageStream();
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // The first block a stream reads: it holds IFD0, the Exif IFD and the
  // shooting date of nearly every camera JPEG.
  static constexpr std::int64_t kFirstBlock = 8 * 1024;

  // How Open opens a file. Reading metadata should not count as an access:
  // without O_NOATIME the first read of each photo dirties its inode for an
  // access time update. Only the file's owner (or a privileged process) may
  // ask for it (EPERM otherwise); anyone else opens the file without it.
  static constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOATIME;

  // Opens `path` for reading (OpenRegularFile: one open and one fstat).
  // False when it cannot be opened (a refusal) or is not a regular file (a
  // directory, a pipe or a device, closed again unread; or a link to one,
  // never opened; no refusal either way).
  bool Open(const std::string& path);
  // The next Open is of a name its directory's listing gave as a regular
  // file (PathStore::SeenAsRegularFile): it opens the name without looking
  // at it first (OpenListedRegularFile), and as Open says when that does not
  // give a regular file. That Open takes the word back.
  void NextOpenIsListed(bool listed) { listed_ = listed; }
  // Takes over `fd`, a file already opened for reading as Open opens it,
  // whose first `length` bytes (at most kFirstBlock) are already read into
  // `firstBlock`: the stream then reads from there on as if it had read them
  // itself. The block is read where it lies, not copied, so it must stay as
  // it is until the stream is closed, released or opened again. `status`,
  // when given, is the file's status taken before the block was read (else
  // it is asked for here). False, with `fd` closed, when it is not a regular
  // file.
  bool Adopt(int fd, const unsigned char* firstBlock, std::int64_t length,
             const struct stat* status = nullptr);
  // Closes the stream but hands its file's descriptor to the caller, who
  // closes it; -1 when no file was open.
  int Release();
  // Opens bytes held in memory as if they were a file: a TIFF structure that
  // a container stores as text or in pieces (a PNG text chunk, a HEIF item of
  // several extents) is rebuilt and then read like any other. Closes the
  // file that was open, if any.
  void OpenBytes(std::vector<unsigned char> bytes);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || in_memory_; }
  // Open on the file itself (not on bytes held in memory).
  bool IsFile() const { return fd_ >= 0; }
  // What fstat() told of the file last opened (times, owner, mode); it stays
  // after Close() and OpenBytes(), so a caller can look at it once a read is
  // over.
  const struct stat& Status() const { return status_; }
  // Whether the system refused to open, describe or read a file (a missing
  // file, too many open files, EIO from a failing disk) since the last
  // ResetRefusal(): the bytes then stop short, as they would at a damaged
  // file's own end, so what a read found says nothing certain of the file.
  bool Refused() const { return refusal_ != 0; }
  // The errno value of the first refusal since ResetRefusal(); 0 for none.
  int RefusalError() const { return refusal_; }
  void ResetRefusal() { refusal_ = 0; }
  // Counts as a refusal with `error` (EIO for 0): the reader's own resources
  // running out (ENOMEM) say as little of the file as a failed read.
  void Refuse(int error);
  // How many files this stream has opened (Open or Adopt) in its life.
  std::uint64_t OpenCount() const { return opens_; }

  // Reads up to n bytes at the current position; answers how many arrived.
  std::int64_t Read(void* buffer, std::int64_t n);
  // Seeks and answers the new absolute position. A target before the start of
  // the file leaves the position unchanged; a target past the end is allowed
  // (reads there deliver nothing).
  std::int64_t Seek(std::int64_t position);
  std::int64_t Skip(std::int64_t delta) { return Seek(position_ + delta); }
  std::int64_t SeekFromEnd(std::int64_t delta) { return Seek(size_ + delta); }
  std::int64_t Position() const { return position_; }
  std::int64_t Size() const { return size_; }
  // Bytes between the current position and the end of the file (0 past it).
  std::int64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

  // Number of read system calls this thread's streams have made, for the
  // benchmarks.
  static std::uint64_t ReadCallCount();

 private:
  bool Fill(std::int64_t position);

  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::int64_t block_start_ = 0;  // file position of block_[0]
  std::int64_t block_length_ = 0;
  const unsigned char* block_ = nullptr;  // buffer_, or an adopted first block
  unsigned char* buffer_ = nullptr;
  struct stat status_ {};
  bool in_memory_ = false;
  int refusal_ = 0;
  std::uint64_t opens_ = 0;
  bool listed_ = false;  // NextOpenIsListed
  std::vector<unsigned char> memory_;
};

}  // namespace dorvane
