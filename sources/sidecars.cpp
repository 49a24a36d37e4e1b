/*
 * Lists a folder's file names into one sorted block of bytes and answers name lookups from it by
 * binary search. Read gathers the names and Index puts them in composed form, so lookups expect a
 * composed name and StoredName leads back to the spelling on disk. DirectoryListings shares such
 * listings between threads under one mutex and drops the longest unused ones that nobody holds.
 * The free functions below split and join paths and read a sidecar's text up to a size limit.
 */
#include "sources/sidecars.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/lists.h"
#include "support/regular_file.h"
#include "support/unicode_compose.h"

namespace dorvane {
namespace {

// The length test comes first because size() - 4 would wrap around for a shorter name.
bool EndsWithXmp(std::string_view name) {
  return name.size() >= 4 && EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".xmp");
}

}  // namespace

// Lays the names end to end as Read does: "a.jpg" and "b.xmp" give the starts 0, 5, 10.
DirectoryListing::DirectoryListing(const std::vector<std::string>& names) {
  std::string bytes;
  std::vector<std::uint32_t> starts;
  for (const std::string& name : names) {
    starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes += name;
  }
  // The closing start gives the last name an end, so n names have n + 1 starts.
  starts.push_back(static_cast<std::uint32_t>(bytes.size()));
  Index(std::move(bytes), std::move(starts));
}

// Spans hold places, not views, because `bytes` may move in memory while composed forms are
// appended to it.
void DirectoryListing::Index(std::string bytes, std::vector<std::uint32_t> starts) {
  // Every name is looked up in its composed form; the name as stored is
  // kept beside it where the two differ, and the composed one goes at the
  // end of the bytes.
  struct Span {
    std::uint32_t at;
    std::uint32_t size;
  };
  const std::size_t count = starts.empty() ? 0 : starts.size() - 1;
  std::vector<Span> spans(count);
  stored_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    spans[i] = {starts[i], starts[i + 1] - starts[i]};
    const std::string_view name = std::string_view(bytes).substr(spans[i].at, spans[i].size);
    if (!MayCompose(name)) continue;
    std::string composed = ComposedText(name);
    if (composed == name) continue;
    // The pair must be made before the append below, which may leave `name` pointing at freed
    // memory.
    stored_.emplace_back(composed, name);
    spans[i] = {static_cast<std::uint32_t>(bytes.size()),
                static_cast<std::uint32_t>(composed.size())};
    bytes += composed;
  }
  starts = {};
  // The composed form leads the pair, as StoredName searches by it; of several spellings of one
  // form, the first in byte order is found.
  std::sort(stored_.begin(), stored_.end());
  const auto view = [&bytes](const Span& span) {
    return std::string_view(bytes).substr(span.at, span.size);
  };
  std::sort(spans.begin(), spans.end(),
            [&view](const Span& a, const Span& b) { return view(a) < view(b); });
  // Two names on disk with the same composed form become one entry here. Only neighbours are
  // compared, so the sort must come first.
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [&view](const Span& a, const Span& b) { return view(a) == view(b); }),
              spans.end());
  bytes_.clear();
  std::size_t total = 0;
  for (const Span& span : spans) total += span.size;
  bytes_.reserve(total);
  starts_.clear();
  starts_.reserve(spans.size() + 1);
  for (const Span& span : spans) {
    starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    bytes_ += view(span);
  }
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  // This loop reads the names back through Size() and Name(), so bytes_ and starts_ must be
  // complete by now.
  xmpFolded_.clear();
  for (std::size_t i = 0; i < Size(); ++i) {
    if (EndsWithXmp(Name(i))) xmpFolded_.emplace_back(UpperAscii(Name(i)), i);
  }
  std::sort(xmpFolded_.begin(), xmpFolded_.end());
}

// On failure the listing holds no names and the result is false; error_ then tells a missing
// folder (0) from one that could not be read.
bool DirectoryListing::Read(const std::string& directory, DirectoryListing& listing,
                            timespec (*clock)()) {
  listing = DirectoryListing();
  // A folder that does not exist holds no sidecar; any other failure leaves
  // unknown whether one is there.
  const auto fail = [&listing](int error) {
    listing.error_ = error == ENOENT || error == ENOTDIR ? 0 : (error != 0 ? error : EIO);
    return false;
  };
  // The moment is noted before the folder is opened, so listedAt_ does not lie after the reading
  // of the names.
  if (clock != nullptr) {
    listing.listedAt_ = clock();
  } else {
    clock_gettime(CLOCK_REALTIME_COARSE, &listing.listedAt_);
  }
  const int fd = open(directory.empty() ? "." : directory.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  struct stat status {};
  // Asked of the descriptor, not the path, so that the status belongs to the folder being read
  // even if the path is renamed meanwhile.
  if (fstat(fd, &status) != 0) {
    // close may change errno, so it is saved first.
    const int error = errno;
    close(fd);
    return fail(error);
  }
  DIR* dir = fdopendir(fd);  // owns fd from here on
  if (dir == nullptr) {
    const int error = errno;
    close(fd);
    return fail(error);
  }
  std::string bytes;
  std::vector<std::uint32_t> starts;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end;
    // only a zero set beforehand tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;  // a listing that broke off is no listing
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The places are 32 bits (with room for the names' composed forms): a
    // folder whose names take a gigabyte is not listed.
    if (bytes.size() + name.size() > (std::size_t{1} << 30)) {
      error = EOVERFLOW;
      break;
    }
    starts.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes += name;
  }
  closedir(dir);
  if (error != 0) return fail(error);
  starts.push_back(static_cast<std::uint32_t>(bytes.size()));
  listing.Index(std::move(bytes), std::move(starts));
  listing.status_ = status;
  return true;
}

// The index of the first name not less than `name`, or Size() when there is none. In a, c, e a
// search for "d" probes c, moves to index 2, probes e and returns 2.
std::size_t DirectoryListing::LowerBound(std::string_view name) const {
  std::size_t first = 0;
  std::size_t count = Size();
  while (count > 0) {
    const std::size_t half = count / 2;
    if (Name(first + half) < name) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

bool DirectoryListing::Contains(std::string_view name) const {
  const std::size_t at = LowerBound(name);
  return at < Size() && Name(at) == name;
}

// Names that share a prefix stand together in byte order, so a walk from `first` finds them all
// when `first` is LowerBound(prefix). If the name there lacks the prefix, the range is empty.
std::size_t DirectoryListing::PrefixEnd(std::size_t first, std::string_view prefix) const {
  std::size_t last = first;
  while (last < Size() && Name(last).starts_with(prefix)) ++last;
  return last;
}

// An exact match wins over one that differs in case. With only "a.xmp" listed, "A.XMP" misses the
// first search and is found by its folded form.
std::optional<std::string_view> DirectoryListing::FindXmpIgnoringCase(std::string_view name) const {
  if (!EndsWithXmp(name)) return std::nullopt;
  if (const std::size_t at = LowerBound(name); at < Size() && Name(at) == name) return Name(at);
  const std::string folded = UpperAscii(name);
  const auto found = std::lower_bound(xmpFolded_.begin(), xmpFolded_.end(), folded,
                                      [](const std::pair<std::string, std::size_t>& entry,
                                         const std::string& key) { return entry.first < key; });
  if (found == xmpFolded_.end() || found->first != folded) return std::nullopt;
  // Among names that fold alike, the first in byte order of the names.
  std::size_t best = found->second;
  // Indexes follow the byte order of the names, so the smallest index is the first name.
  for (auto it = found; it != xmpFolded_.end() && it->first == folded; ++it) {
    best = std::min(best, it->second);
  }
  return Name(best);
}

std::string DirectoryListing::StoredName(std::string_view name) const {
  const auto found = std::lower_bound(stored_.begin(), stored_.end(), name,
                                      [](const std::pair<std::string, std::string>& entry,
                                         std::string_view key) { return entry.first < key; });
  if (found != stored_.end() && found->first == name) return found->second;
  return std::string(name);
}

std::size_t DirectoryListing::HeldBytes() const {
  std::size_t held = bytes_.capacity() + starts_.capacity() * sizeof(std::uint32_t);
  for (const auto& [composed, stored] : stored_) held += composed.size() + stored.size();
  held += stored_.capacity() * sizeof(stored_[0]);
  for (const auto& [folded, index] : xmpFolded_) held += folded.size();
  held += xmpFolded_.capacity() * sizeof(xmpFolded_[0]);
  return held;
}

// A failed listing is kept like a good one, so the folder is not tried again while its entry
// stays.
std::shared_ptr<const DirectoryListing> DirectoryListings::Get(const std::string& directory) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = listings_.find(directory);
    if (found != listings_.end()) {
      found->second.used = ++uses_;
      return found->second.listing;
    }
  }
  // Listed outside the lock, so that other threads' lookups go on; two
  // threads that list the same directory at once keep the first listing.
  auto listing = std::make_shared<DirectoryListing>();
  DirectoryListing::Read(directory, *listing, clock_);
  const std::lock_guard lock(mutex_);
  const auto [at, added] = listings_.try_emplace(directory, Kept{std::move(listing), 0});
  at->second.used = ++uses_;
  if (added) {
    ++listed_;
    // This second reference keeps DropUnused from erasing the entry just added.
    std::shared_ptr<const DirectoryListing> answer = at->second.listing;
    DropUnused();
    return answer;
  }
  return at->second.listing;
}

// The caller must hold mutex_. When all listings are in use, the table stays above kKeptListings.
void DirectoryListings::DropUnused() {
  while (listings_.size() > kKeptListings) {
    // Held by the table alone: no thread has it in hand, and none can take
    // it without this lock.
    auto oldest = listings_.end();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->second.listing.use_count() == 1 &&
          (oldest == listings_.end() || it->second.used < oldest->second.used)) {
        oldest = it;
      }
    }
    if (oldest == listings_.end()) return;
    listings_.erase(oldest);
  }
}

std::size_t DirectoryListings::Size() {
  const std::lock_guard lock(mutex_);
  return listings_.size();
}

std::size_t DirectoryListings::ListedCount() {
  const std::lock_guard lock(mutex_);
  return listed_;
}

// Listings already handed out live on through their shared pointers; the count of listings made is
// not reset.
void DirectoryListings::Clear() {
  const std::lock_guard lock(mutex_);
  listings_.clear();
  derived_.clear();
}

// "a/b.jpg" gives "a" and "b.jpg", "/b.jpg" keeps "/" as its directory, and a bare name gets an
// empty one. Both results point into `path`.
void SplitDirectory(std::string_view path, std::string_view& directory, std::string_view& name) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) {
    directory = {};
    name = path;
  } else {
    directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string JoinDirectory(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

// `text` is set only on success. A file that is gone gives no fault and `found` false, so callers
// must look at both.
SidecarError ReadSidecarFile(const std::string& path, std::string& text, bool& found,
                             std::int64_t maxBytes) {
  SidecarError result;
  result.path = path;
  found = false;
  struct stat status {};
  int error = 0;
  const int fd = OpenRegularFile(path, 0, status, error);
  if (fd < 0) {
    if (error == ENOENT || error == ENOTDIR) return result;  // gone since it was listed
    found = true;
    result.fault = error == 0 ? SidecarFault::kNotRegular : SidecarFault::kReadRefused;
    result.error = error;
    return result;
  }
  found = true;
  if (status.st_size > maxBytes) {
    close(fd);
    result.fault = SidecarFault::kTooLarge;
    return result;
  }
  // The size may change under the read: read to the end, but never more
  // than the bound.
  const std::size_t bound = static_cast<std::size_t>(maxBytes) + 1;
  // The spare byte lets an unchanged file end without growing the buffer: 100 bytes fill 100 of
  // 101, and the next read returns 0.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= bound) break;
      bytes.resize(bound);
    }
    const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.fault = SidecarFault::kReadRefused;
      result.error = errno;
      close(fd);
      return result;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  close(fd);
  // The bound is one byte above the limit, so a file of exactly maxBytes passes and one that grew
  // past it is refused.
  if (filled > static_cast<std::size_t>(maxBytes)) {
    result.fault = SidecarFault::kTooLarge;
    return result;
  }
  bytes.resize(filled);
  text = std::move(bytes);
  return result;
}

}  // namespace dorvane
