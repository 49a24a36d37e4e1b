#include "support/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using test_files::ReadAll;

std::size_t EntryCount(const std::string& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(ReplaceFileContent, ReplacesWholeKeepingModeAndRefusesALinkAtTheName) {
  const test_files::TempDir dir;
  const std::string path = dir.path() + "/settings.ini";
  EXPECT_FALSE(ReplaceFileContent(path, "first\n"));  // a new file
  EXPECT_EQ(ReadAll(path), "first\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::ofstream(path, std::ios::app) << std::string(1000, 'x');
  EXPECT_FALSE(ReplaceFileContent(path, "second\n"));  // shorter than before
  EXPECT_EQ(ReadAll(path), "second\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link at the name is refused, whether it leads to a file, to nothing
  // or to a directory: the target stays as it was, the link too.
  for (const std::string& target : {path, dir.path() + "/nothing", dir.path()}) {
    const std::string link = dir.path() + "/link.ini";
    fs::create_symlink(target, link);
    EXPECT_EQ(ReplaceFileContent(link, "third\n"), std::error_code(ELOOP, std::system_category()))
        << target;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), target);
    fs::remove(link);
  }
  EXPECT_EQ(ReadAll(path), "second\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/nothing"));
  EXPECT_EQ(EntryCount(dir.path()), 1u);  // no temporary file left
}

TEST(ReplaceFileContent, AFailedWriteLeavesTheOldFileAsItWas) {
  const test_files::TempDir dir;
  const std::string path = dir.path() + "/settings.ini";
  std::ofstream(path) << "old content\n";
  EXPECT_EQ(ReplaceFileContent(dir.path() + "/missing/settings.ini", "x"),
            std::error_code(ENOENT, std::system_category()));

  // A disk that fills up halfway: a file size limit makes the write fail
  // after its first bytes, in a child so that the limit stays there.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    const std::error_code error = ReplaceFileContent(path, std::string(100, 'n'));
    _exit(error == std::error_code(EFBIG, std::system_category()) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadAll(path), "old content\n");
  EXPECT_EQ(EntryCount(dir.path()), 1u);
}

}  // namespace
}  // namespace dorvane
