// Fuzz target: any bytes, searched for an embedded XMP packet as every kind
// of file that has a place for one, and the packet found parsed for a date.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "metadata/embedded_xmp.h"
#include "metadata/image_stream.h"
#include "sources/xmp.h"

namespace {

constexpr const char* kExtensions[] = {".jpg", ".tif", ".png", ".webp", ".heic", ".jxl", ".mp4"};

// One data file in a private temporary directory and one symbolic link to
// it per extension.
class InputFiles {
 public:
  InputFiles() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvane-xmp-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
    data_ = dir_ + "/input";
    for (const char* extension : kExtensions) {
      std::string link = data_ + extension;
      if (symlink("input", link.c_str()) != 0) {
        std::perror("symlink");
        std::abort();
      }
      paths_.push_back(std::move(link));
    }
  }
  ~InputFiles() {
    for (const std::string& path : paths_) unlink(path.c_str());
    unlink(data_.c_str());
    rmdir(dir_.c_str());
  }
  InputFiles(const InputFiles&) = delete;
  InputFiles& operator=(const InputFiles&) = delete;

  void Write(const std::uint8_t* data, std::size_t size) const {
    const int fd = open(data_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::perror("open");
      std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) {
        std::perror("write");
        std::abort();
      }
      done += static_cast<std::size_t>(n);
    }
    close(fd);
  }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::string dir_;
  std::string data_;
  std::vector<std::string> paths_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InputFiles files;
  files.Write(data, size);
  for (const std::string& path : files.paths()) {
    dorvane::ImageStream stream;
    std::string packet;
    if (dorvane::ReadEmbeddedXmp(path, stream, packet)) {
      // A packet found is never empty nor over the bound.
      if (packet.empty() ||
          static_cast<std::int64_t>(packet.size()) > dorvane::kMaxEmbeddedXmpBytes) {
        std::abort();
      }
      dorvane::SourceDate date;
      dorvane::ParseXmpDate(packet, date);
    } else if (!packet.empty()) {
      std::abort();
    }
  }
  return 0;
}

#include "replay_main.h"
