#include "engine/file_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/journal.h"
#include "test_files.h"

namespace dorvane {
namespace {

constexpr time_t kOld = 1'000'000'000;
constexpr timespec kNew{1'600'000'000, 0};

class FileTimeTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& name, const std::string& bytes) {
    const std::string path = scratch_.Write(name, bytes);
    test_files::SetFileTimes(path, kOld, kOld);
    return path;
  }

  std::unique_ptr<Journal> StartJournal() {
    int error = 0;
    auto journal = Journal::Start(dir_ + "/journal", "stamp", {dir_}, error);
    EXPECT_NE(journal, nullptr) << error;
    return journal;
  }

  test_files::TempDir scratch_;
  const std::string dir_ = scratch_.path();
};

// The file changed is the file read: a name that leads elsewhere since, or a
// file written to since, is left alone and said so, with no journal entry.
TEST_F(FileTimeTest, AFileThatIsNoLongerTheOneReadIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> meanwhile;
  };
  const Case cases[] = {
      {"saved by an editor that writes a new file and renames it over the old",
       [this](const std::string& path) {
         const std::string saved = Put("saved.tmp", "new content");
         ASSERT_EQ(rename(saved.c_str(), path.c_str()), 0);
       }},
      {"written in place to the same size, its last-write time put back",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out) << "ABCDEFGHIJK";
         test_files::SetFileTimes(path, kOld, kOld);
       }},
      {"replaced by a symbolic link to another file",
       [this](const std::string& path) {
         const std::string other = Put("other.jpg", "old content");
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Put("a.jpg", "old content");
    const struct stat read = test_files::StatOf(path);
    c.meanwhile(path);
    const struct stat before = test_files::StatOf(path);
    auto journal = StartJournal();
    const TimeChange change = ChangeLastWriteTime(path, kNew, journal.get(), nullptr, &read);
    EXPECT_TRUE(change.replaced);
    EXPECT_EQ(change.error, 0);
    EXPECT_EQ(test_files::StatOf(path).st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(journal->Count(), 0);
    EXPECT_EQ(journal->Finish(), 0);
    unlink(path.c_str());
  }
}

// The journal describes the file opened, and a second name of a file the run
// has just changed finds it done.
TEST_F(FileTimeTest, TheFileReadIsChangedAndJournalledOnce) {
  const std::string path = Put("a.jpg", "content");
  const std::string second = dir_ + "/b.jpg";
  ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
  const struct stat read = test_files::StatOf(path);
  auto journal = StartJournal();
  TimeChange change = ChangeLastWriteTime(path, kNew, journal.get(), nullptr, &read);
  EXPECT_EQ(change.error, 0);
  EXPECT_FALSE(change.replaced || change.unchanged);
  EXPECT_EQ(test_files::StatOf(path).st_mtim.tv_sec, kNew.tv_sec);
  EXPECT_EQ(test_files::StatOf(path).st_atim.tv_sec, kOld);  // access time left alone
  change = ChangeLastWriteTime(second, kNew, journal.get(), nullptr, &read);
  EXPECT_EQ(change.error, 0);
  EXPECT_TRUE(change.unchanged);
  EXPECT_EQ(journal->Count(), 1);
  const std::string file = journal->Path();
  ASSERT_EQ(journal->Finish(), 0);
  JournalContents contents;
  std::string message;
  ASSERT_TRUE(ReadJournal(file, contents, message)) << message;
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(contents.entries[0].inode, static_cast<std::uint64_t>(read.st_ino));
  EXPECT_EQ(contents.entries[0].oldTime.tv_sec, kOld);
}

// A name that leads to a pipe or a device, directly or through a link, is
// never opened (an undo reads its names from a journal anyone may have
// planted a link under): it fails without an open that file watchers, or
// the device, would see.
TEST_F(FileTimeTest, APipeOrADeviceIsNeverOpened) {
  const std::string fifo = dir_ + "/pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string link = dir_ + "/link.jpg";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  const std::string deviceLink = dir_ + "/null.jpg";
  ASSERT_EQ(symlink("/dev/null", deviceLink.c_str()), 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_OPEN), 0);
  const struct stat fifoStatus = test_files::StatOf(fifo);
  const FileExpectation expected{static_cast<std::uint64_t>(fifoStatus.st_dev),
                                 static_cast<std::uint64_t>(fifoStatus.st_ino),
                                 {kOld, 0}};
  for (const std::string& path : {fifo, link, deviceLink}) {
    SCOPED_TRACE(path);
    const TimeChange undo = ChangeLastWriteTime(path, kNew, nullptr, &expected);
    EXPECT_TRUE(undo.error != 0 || undo.replaced || undo.modified);
    const TimeChange run = ChangeLastWriteTime(path, kNew, nullptr);
    EXPECT_EQ(run.error, EINVAL);
  }
  EXPECT_EQ(test_files::InotifyNames(watch), std::set<std::string>());
  close(watch);
}

}  // namespace
}  // namespace dorvane
