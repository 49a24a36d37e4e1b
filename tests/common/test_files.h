// Small helpers the tests share: scratch files, file contents, the sample
// corpus and times.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "exif_jpeg.h"

// The first statement of a test that reads the sample corpus: skips the test
// when there is none. The test's name must hold "Corpus" (see corpus.h).
#define DORVANE_REQUIRE_CORPUS() \
  if (!::dorvane::test_files::HasCorpus()) GTEST_SKIP() << ::dorvane::test_files::kNoCorpus

namespace dorvane::test_files {

// A scratch file holding `bytes`, removed when it goes.
class BytesFile {
 public:
  explicit BytesFile(const std::vector<unsigned char>& bytes) {
    char name[] = "/tmp/dorvane-test-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (!bytes.empty()) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    close(fd);
  }
  ~BytesFile() { std::remove(path_.c_str()); }
  BytesFile(const BytesFile&) = delete;
  BytesFile& operator=(const BytesFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A scratch directory, removed with everything in it when it goes.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/dorvane-test-XXXXXX";
    const char* made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

  // Writes `bytes` to `name` below the directory (its folders made as
  // needed), replacing any earlier file; answers the path.
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::filesystem::path path = std::filesystem::path(path_) / name;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const {
    return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the scope (unsets it when
// `value` is null), then restores what was there. A change of TZ takes
// effect at once.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) const {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
    if (name_ == "TZ") tzset();
  }

  std::string name_;
  std::optional<std::string> old_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a shell command did, run with its stdout and stderr caught in files
// (so that neither is a terminal).
struct CommandRun {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out, err;
};

inline CommandRun RunCommand(const std::string& command) {
  const TempDir dir;
  const int status =
      std::system((command + " >" + dir.path() + "/out 2>" + dir.path() + "/err").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(dir.path() + "/out"),
          ReadAll(dir.path() + "/err")};
}

// The whole content of a file as bytes; empty when it cannot be read.
inline std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The golden tag dumps of the corpus files.
// The file names of the events waiting on `watch`, a non-blocking inotify
// descriptor watching one directory; the events are used up.
inline std::set<std::string> InotifyNames(int watch) {
  std::set<std::string> names;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) names.insert(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return names;
}

inline std::string GoldenDir() { return std::string(DORVANE_TESTS_DIR) + "/golden"; }

// Sets a file's access and modification times (whole seconds).
inline void SetFileTimes(const std::string& path, time_t access, time_t modification) {
  const timespec times[2] = {{access, 0}, {modification, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The status of a file, which must exist.
inline struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// The ids of the unprivileged user "nobody" and group "nogroup" on Debian.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNogroupGid = 65534;

// Runs `body` in a child process that has given up root for "nobody" (no
// supplementary groups, and with the ids every capability goes), and answers
// the text the body returned; nothing when the process is not root, so the
// caller can skip, or when the child failed. Whatever the body needs to reach
// must be reachable by "nobody".
inline std::optional<std::string> RunAsNobody(const std::function<std::string()>& body) {
  if (geteuid() != 0) return std::nullopt;
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kNogroupGid, kNogroupGid, kNogroupGid) != 0 ||
        setresuid(kNobodyUid, kNobodyUid, kNobodyUid) != 0) {
      _exit(3);
    }
    const std::string text = body();
    const bool written =
        write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    _exit(written ? 0 : 4);
  }
  close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace dorvane::test_files
