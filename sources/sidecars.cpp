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

bool EndsWithXmp(std::string_view name) {
  return name.size() >= 4 && EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".xmp");
}

}  // namespace

DirectoryListing::DirectoryListing(std::vector<std::string> names) : names_(std::move(names)) {
  Index();
}

void DirectoryListing::Index() {
  // Every name is looked up in its composed form; the name as stored is
  // kept beside it where the two differ.
  stored_.clear();
  for (std::string& name : names_) {
    if (!MayCompose(name)) continue;
    std::string composed = ComposedText(name);
    if (composed == name) continue;
    stored_.emplace_back(composed, std::move(name));
    name = std::move(composed);
  }
  std::sort(stored_.begin(), stored_.end());
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
  xmpFolded_.clear();
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (EndsWithXmp(names_[i])) xmpFolded_.emplace_back(UpperAscii(names_[i]), i);
  }
  std::sort(xmpFolded_.begin(), xmpFolded_.end());
}

bool DirectoryListing::Read(const std::string& directory, DirectoryListing& listing) {
  listing = DirectoryListing();
  // A folder that does not exist holds no sidecar; any other failure leaves
  // unknown whether one is there.
  const auto fail = [&listing](int error) {
    listing.error_ = error == ENOENT || error == ENOTDIR ? 0 : (error != 0 ? error : EIO);
    return false;
  };
  const int fd = open(directory.empty() ? "." : directory.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  struct stat status {};
  if (fstat(fd, &status) != 0) {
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
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;  // a listing that broke off is no listing
  closedir(dir);
  if (error != 0) return fail(error);
  listing.names_ = std::move(names);
  listing.Index();
  listing.modified_ = status.st_mtim;
  return true;
}

bool DirectoryListing::Contains(std::string_view name) const {
  return std::binary_search(names_.begin(), names_.end(), name, std::less<>());
}

std::span<const std::string> DirectoryListing::WithPrefix(std::string_view prefix) const {
  const auto first = std::lower_bound(names_.begin(), names_.end(), prefix, std::less<>());
  auto last = first;
  while (last != names_.end() && std::string_view(*last).substr(0, prefix.size()) == prefix) {
    ++last;
  }
  return {first, last};
}

const std::string* DirectoryListing::FindXmpIgnoringCase(std::string_view name) const {
  if (!EndsWithXmp(name)) return nullptr;
  if (Contains(name)) return &*std::lower_bound(names_.begin(), names_.end(), name, std::less<>());
  const std::string folded = UpperAscii(name);
  const auto found = std::lower_bound(xmpFolded_.begin(), xmpFolded_.end(), folded,
                                      [](const std::pair<std::string, std::size_t>& entry,
                                         const std::string& key) { return entry.first < key; });
  if (found == xmpFolded_.end() || found->first != folded) return nullptr;
  // Among names that fold alike, the first in byte order of the names.
  std::size_t best = found->second;
  for (auto it = found; it != xmpFolded_.end() && it->first == folded; ++it) {
    best = std::min(best, it->second);
  }
  return &names_[best];
}

std::string DirectoryListing::StoredName(std::string_view name) const {
  const auto found = std::lower_bound(stored_.begin(), stored_.end(), name,
                                      [](const std::pair<std::string, std::string>& entry,
                                         std::string_view key) { return entry.first < key; });
  if (found != stored_.end() && found->first == name) return found->second;
  return std::string(name);
}

std::shared_ptr<const DirectoryListing> DirectoryListings::Get(const std::string& directory) {
  {
    const std::lock_guard lock(mutex_);
    const auto found = listings_.find(directory);
    if (found != listings_.end()) return found->second;
  }
  // Listed outside the lock, so that other threads' lookups go on; two
  // threads that list the same directory at once keep the first listing.
  auto listing = std::make_shared<DirectoryListing>();
  DirectoryListing::Read(directory, *listing);
  const std::lock_guard lock(mutex_);
  return listings_.try_emplace(directory, std::move(listing)).first->second;
}

std::size_t DirectoryListings::Size() {
  const std::lock_guard lock(mutex_);
  return listings_.size();
}

void DirectoryListings::Clear() {
  const std::lock_guard lock(mutex_);
  listings_.clear();
  derived_.clear();
}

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
  if (filled > static_cast<std::size_t>(maxBytes)) {
    result.fault = SidecarFault::kTooLarge;
    return result;
  }
  bytes.resize(filled);
  text = std::move(bytes);
  return result;
}

}  // namespace dorvane
