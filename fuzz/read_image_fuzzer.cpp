// Fuzz target: any bytes, read by ReadImageTags and by the date-only read as
// every kind of file the reader tells apart by extension, with the strict
// rules or wide. Built with
// -DDORVANE_FUZZ_REPLAY it is a plain program that replays the files named
// on its command line.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "support/paths.h"

namespace {

// Read with the strict rules, and read wide. A wide read begins with the
// strict read, so the JPEG and HEIF classes are covered by their wide reads.
constexpr const char* kStrictExtensions[] = {".nef", ".cr2", ".crw", ".raf",
                                             ".x3f", ".rw2", ".orf", ".tif"};
constexpr const char* kWideExtensions[] = {".jpg", ".heic", ".avif", ".cr3",
                                           ".png", ".webp", ".jxl",  ".mov"};

// One data file in a private temporary directory, and one symbolic link to it
// per extension, so that an input is written once and read sixteen times.
class InputFiles {
 public:
  InputFiles() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvane-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
    data_ = dir_ + "/input";
    for (const char* extension : kStrictExtensions) Link(extension, dorvane::ReadMode::kStrict);
    for (const char* extension : kWideExtensions) Link(extension, dorvane::ReadMode::kWide);
  }
  ~InputFiles() {
    for (const auto& [path, mode] : paths_) unlink(path.c_str());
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
  const std::vector<std::pair<std::string, dorvane::ReadMode>>& paths() const { return paths_; }

 private:
  // DORVANE_FUZZ_EXTENSIONS (".crw", or ".jpg.heic") keeps a campaign to
  // some container classes, so that each can have its share of the time.
  void Link(const char* extension, dorvane::ReadMode mode) {
    const char* only = std::getenv("DORVANE_FUZZ_EXTENSIONS");
    if (only != nullptr && *only != '\0' && !dorvane::MatchExtensionList(extension, only)) return;
    std::string link = data_ + extension;
    if (symlink("input", link.c_str()) != 0) {
      std::perror("symlink");
      std::abort();
    }
    paths_.emplace_back(std::move(link), mode);
  }

  std::string dir_;
  std::string data_;
  std::vector<std::pair<std::string, dorvane::ReadMode>> paths_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InputFiles files;
  files.Write(data, size);
  dorvane::TagList tags;
  dorvane::TagList dateTags;
  for (const auto& [path, mode] : files.paths()) {
    // A failed read must leave nothing behind, and the date-only read of the
    // timestamp run must give the same answer and the same date.
    const bool read = dorvane::ReadImageTags(path, tags, mode);
    if (!read && tags.Count() != 0) std::abort();
    if (dorvane::ReadShootingDateTags(path, dateTags, mode) != read) std::abort();
    if (dateTags.Values("36867") != tags.Values("36867")) std::abort();
  }
  return 0;
}

#ifdef DORVANE_FUZZ_REPLAY
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "read_image_replay: cannot open %s\n", argv[i]);
      return 1;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("read_image_replay: %d files replayed\n", argc - 1);
  return 0;
}
#endif
