// The files that stand beside a picture and speak of it: the names of a
// directory, listed once for every file in it, and the bounded read of one
// sidecar.
#pragma once

#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <span>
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
class DirectoryListing {
 public:
  DirectoryListing() = default;
  // The listing of any names (a test's fake directory).
  explicit DirectoryListing(std::vector<std::string> names);

  // Lists `directory` ("" is the current one): one open, the reads of its
  // entries, one close. False, with an empty listing whose Error() says
  // why, when it cannot be listed (or not to its end).
  static bool Read(const std::string& directory, DirectoryListing& listing);
  // The errno value of a listing that failed; 0 for one read whole, and for
  // a folder that does not exist (no file there has a sidecar).
  int Error() const { return error_; }

  // The lookups below take and answer names in Unicode's composed form
  // (ComposedText), whatever form the directory stores them in, so that a
  // decomposed name finds its composed sidecar and back; StoredName turns
  // an answer into the name to open.
  bool Contains(std::string_view name) const;
  // The names that begin with `prefix`, in byte order.
  std::span<const std::string> WithPrefix(std::string_view prefix) const;
  // The name equal to `name` but for the case of ASCII letters, the name
  // itself when it is there, else the first in byte order; null when none.
  // Only names ending in ".xmp" (any case) are looked at: the one lookup
  // that ignores case is that of XMP sidecars.
  const std::string* FindXmpIgnoringCase(std::string_view name) const;

  // The name as the directory stores it of the composed name `name`.
  std::string StoredName(std::string_view name) const;

  std::size_t Size() const { return names_.size(); }
  // The directory's last change (its mtime) as the listing was read: a
  // sidecar added, removed or renamed since changes it.
  const timespec& Modified() const { return modified_; }

 private:
  void Index();

  std::vector<std::string> names_;  // composed, in byte order
  // The composed names that differ from the stored ones, with the stored
  // name, in byte order of the composed.
  std::vector<std::pair<std::string, std::string>> stored_;
  // The ".xmp" names with their ASCII letters in upper case, and the index
  // of each in names_, in byte order of the folded name.
  std::vector<std::pair<std::string, std::size_t>> xmpFolded_;
  timespec modified_{};
  int error_ = 0;
};

// The listings of the directories a run has looked into, read once each and
// shared by its threads.
class DirectoryListings {
 public:
  // The listing of `directory`, read on first use; an empty one with its
  // Error() when it cannot be listed (each file there then says so).
  std::shared_ptr<const DirectoryListing> Get(const std::string& directory);
  void Clear();
  // How many directories have been listed.
  std::size_t Size();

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
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const DirectoryListing>, std::less<>> listings_;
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
