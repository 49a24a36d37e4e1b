// The files that stand beside a picture and speak of it: the names of a
// directory, listed once for every file in it, and the bounded read of one
// sidecar.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

// A sidecar larger than this is not read.
inline constexpr std::int64_t kMaxSidecarBytes = 1024 * 1024;

// Why a sidecar gave no date: a row and `dates` say it, whether or not a
// later source dates the file.
enum class SidecarFault {
  kNone,            // read, or there is none
  kListingRefused,  // the folder could not be listed (`error`): whether a sidecar is there is not
                    // known
  kReadRefused,     // the system refused to open or read the sidecar (`error`)
  kNotRegular,      // a directory, a pipe or a device stands under the sidecar's name: never opened
  kTooLarge,        // over kMaxSidecarBytes: not read
  kNoDate,          // read, but malformed or without a date
};

struct SidecarError {
  SidecarFault fault = SidecarFault::kNone;
  int error = 0;     // the errno value, for a refusal
  std::string path;  // the sidecar, or the folder that could not be listed
  // The system refused something: nothing certain is known of the sidecar,
  // and so of the file's date.
  bool Refused() const {
    return fault == SidecarFault::kListingRefused || fault == SidecarFault::kReadRefused;
  }
};

// The names in one directory, read once: every lookup of a sidecar is then
// a search in memory, so a file without one costs no system call at all.
// Immutable once made, so the threads of a run may share it.
//
// The names lie one after another in one block of bytes, in byte order, with
// where each begins: a folder of a thousand pictures and their sidecars
// holds about 20 bytes a name, where a std::string each took 60 to 70.
class DirectoryListing {
 public:
  DirectoryListing() = default;
  // The listing of any names (a test's fake directory).
  explicit DirectoryListing(const std::vector<std::string>& names);

  // Lists `directory` ("" is the current one): one open, the reads of its
  // entries, one close. False, with an empty listing whose Error() says
  // why, when it cannot be listed (or not to its end).
  // `clock` tells the moment it is listed (ListedAt; the kernel's coarse
  // clock when null).
  static bool Read(const std::string& directory, DirectoryListing& listing,
                   timespec (*clock)() = nullptr);
  // The errno value of a listing that failed; 0 for one read whole, and for
  // a folder that does not exist (no file there has a sidecar).
  int Error() const { return error_; }

  // The lookups below take and answer names in Unicode's composed form
  // (ComposedText), whatever form the directory stores them in, so that a
  // decomposed name finds its composed sidecar and back; StoredName turns
  // an answer into the name to open.
  bool Contains(std::string_view name) const;
  // Names from one place in byte order to another, as a range to go through.
  class Names {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = std::string_view;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = std::string_view;
      iterator() = default;
      iterator(const DirectoryListing* listing, std::size_t at) : listing_(listing), at_(at) {}
      std::string_view operator*() const { return listing_->Name(at_); }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        const iterator was = *this;
        ++at_;
        return was;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const DirectoryListing* listing_ = nullptr;
      std::size_t at_ = 0;
    };
    Names(const DirectoryListing& listing, std::size_t first, std::size_t last)
        : listing_(&listing), first_(first), last_(last) {}
    iterator begin() const { return iterator(listing_, first_); }
    iterator end() const { return iterator(listing_, last_); }
    std::size_t size() const { return last_ - first_; }

   private:
    const DirectoryListing* listing_;
    std::size_t first_;
    std::size_t last_;
  };
  // The names that begin with `prefix`, in byte order.
  Names WithPrefix(std::string_view prefix) const {
    const std::size_t first = LowerBound(prefix);
    return Names(*this, first, PrefixEnd(first, prefix));
  }
  // The name equal to `name` but for the case of ASCII letters, the name
  // itself when it is there, else the first in byte order; none when none.
  // Only names ending in ".xmp" (any case) are looked at: the one lookup
  // that ignores case is that of XMP sidecars.
  std::optional<std::string_view> FindXmpIgnoringCase(std::string_view name) const;

  // The name as the directory stores it of the composed name `name`.
  std::string StoredName(std::string_view name) const;

  std::size_t Size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  // The bytes the listing holds (names, their places and the side tables),
  // for the tests and the benchmarks.
  std::size_t HeldBytes() const;
  // The directory's last change (its mtime) as the listing was read: a
  // sidecar added, removed or renamed since changes it.
  const timespec& Modified() const { return status_.st_mtim; }
  // The directory's status as it was listed (its device, inode and change
  // time), and the kernel's coarse clock (CLOCK_REALTIME_COARSE, which file
  // times are taken from) a moment before: whoever remembers an answer that
  // rests on the listing compares the two by the racy rule (see DateCache).
  const struct stat& Status() const { return status_; }
  const timespec& ListedAt() const { return listedAt_; }

 private:
  // Takes the names stored one after another in `bytes` (name i from
  // starts[i] to starts[i + 1]), composes them, and lays them out sorted.
  void Index(std::string bytes, std::vector<std::uint32_t> starts);
  std::string_view Name(std::size_t i) const {
    return std::string_view(bytes_).substr(starts_[i], starts_[i + 1] - starts_[i]);
  }
  // The first name not below `name`; the first from `first` on that does
  // not begin with `prefix`.
  std::size_t LowerBound(std::string_view name) const;
  std::size_t PrefixEnd(std::size_t first, std::string_view prefix) const;

  std::string bytes_;  // the composed names, in byte order, one after another
  // Where each name begins in bytes_, and one more: where the last ends.
  std::vector<std::uint32_t> starts_;
  // The composed names that differ from the stored ones, with the stored
  // name, in byte order of the composed.
  std::vector<std::pair<std::string, std::string>> stored_;
  // The ".xmp" names with their ASCII letters in upper case, and the index
  // of each in the names, in byte order of the folded name.
  std::vector<std::pair<std::string, std::size_t>> xmpFolded_;
  struct stat status_ {};
  timespec listedAt_{};
  int error_ = 0;
};

// The listings of the directories a run has looked into, read once each and
// shared by its threads. A run over many folders does not keep them all: of
// the listings no thread holds, the most recently used kKeptListings stay,
// and an older one is read again when a file of its folder comes late (as
// the files of a second extension do).
class DirectoryListings {
 public:
  static constexpr std::size_t kKeptListings = 64;

  // `clock` tells the moment each directory is listed (see
  // DirectoryListing::Read).
  explicit DirectoryListings(timespec (*clock)() = nullptr) : clock_(clock) {}

  // The listing of `directory`, read on first use; an empty one with its
  // Error() when it cannot be listed (each file there then says so).
  std::shared_ptr<const DirectoryListing> Get(const std::string& directory);
  void Clear();
  // How many listings are kept now.
  std::size_t Size();
  // How many directories have been listed (a folder listed again counts
  // again).
  std::size_t ListedCount();

  // What `make` derives from the files of `directory` for every file in it
  // (the details of an iCloud export): made on first use, outside the lock,
  // and shared after; two threads that make it at once keep the first.
  // `kind` tells the things derived from one directory apart.
  template <class T, class Make>
  std::shared_ptr<const T> Derived(const std::string& directory, std::string_view kind, Make make) {
    const std::string key = std::string(kind) + '\0' + directory;
    {
      const std::lock_guard lock(mutex_);
      const auto found = derived_.find(key);
      if (found != derived_.end()) return std::static_pointer_cast<const T>(found->second);
    }
    std::shared_ptr<const void> made = std::make_shared<const T>(make());
    const std::lock_guard lock(mutex_);
    return std::static_pointer_cast<const T>(
        derived_.try_emplace(key, std::move(made)).first->second);
  }

 private:
  struct Kept {
    std::shared_ptr<const DirectoryListing> listing;
    std::uint64_t used = 0;  // when last asked for (uses_ then)
  };
  // Drops the least recently used listings no thread holds, down to
  // kKeptListings. Under the lock.
  void DropUnused();

  timespec (*const clock_)();
  std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> listings_;
  std::uint64_t uses_ = 0;
  std::size_t listed_ = 0;
  std::map<std::string, std::shared_ptr<const void>, std::less<>> derived_;
};

// "dir/name.jpg" into "dir" and "name.jpg"; a bare name's directory is "".
void SplitDirectory(std::string_view path, std::string_view& directory, std::string_view& name);
// "dir" and "name.json" joined again ("name.json" for the directory "").
std::string JoinDirectory(std::string_view directory, std::string_view name);

// Reads the regular file at `path` whole into `text`, when it holds at most
// `maxBytes` (kMaxSidecarBytes unless told). Anything but a regular file is
// never opened (a pipe would block, a device never end). Answers kNone when
// read; kReadRefused with the errno value, kNotRegular or kTooLarge
// otherwise; a sidecar gone since its folder was listed (ENOENT) is kNone
// with `text` left empty and false from `found`.
SidecarError ReadSidecarFile(const std::string& path, std::string& text, bool& found,
                             std::int64_t maxBytes = kMaxSidecarBytes);

}  // namespace dorvane
