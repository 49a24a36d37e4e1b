// Fuzz target: any bytes, read by ReadImageTags and by the date-only read as
// every kind of file the reader tells apart by extension, with the strict
// rules and wide. Built with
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
#include <vector>

#include "metadata/reader.h"
#include "metadata/tag_list.h"

namespace {

constexpr const char* kExtensions[] = {".jpg", ".heic", ".nef", ".cr2", ".crw",  ".raf",
                                       ".x3f", ".rw2",  ".orf", ".tif", ".avif", ".cr3",
                                       ".png", ".webp", ".jxl", ".mov"};

// One data file in a private temporary directory, and one symbolic link to it
// per extension, so that an input is written once and read ten times.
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
  dorvane::TagList tags;
  dorvane::TagList dateTags;
  for (const std::string& path : files.paths()) {
    for (const dorvane::ReadMode mode : {dorvane::ReadMode::kStrict, dorvane::ReadMode::kWide}) {
      // A failed read must leave nothing behind, and the date-only read of
      // the timestamp run must give the same answer and the same date.
      const bool read = dorvane::ReadImageTags(path, tags, mode);
      if (!read && tags.Count() != 0) std::abort();
      if (dorvane::ReadShootingDateTags(path, dateTags, mode) != read) std::abort();
      if (dateTags.Values("36867") != tags.Values("36867")) std::abort();
    }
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
