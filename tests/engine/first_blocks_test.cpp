#include "engine/first_blocks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/timestamp_run.h"
#include "exif_jpeg.h"
#include "test_files.h"

namespace dorvane {
namespace {

// A JPEG whose Exif segment starts behind an APP0 segment of `app0Bytes`, so
// that its date lies beyond the first block read ahead.
std::string JpegBehindApp0(std::size_t app0Bytes, const std::string& date) {
  const std::string exif = test_files::ExifJpeg(date);
  std::string jpeg = "\xFF\xD8\xFF\xE0";
  jpeg += char((app0Bytes + 2) >> 8);
  jpeg += char((app0Bytes + 2) & 0xFF);
  jpeg.append("JFIF\0", 5);
  jpeg.append(app0Bytes - 5, '\0');
  jpeg += exif.substr(2);  // without its SOI
  return jpeg;
}

int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 4096; ++fd) count += fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
  return count;
}

// Every kind of list entry the reader meets, read from the batch's open file
// and first block, decides exactly as a read that opens the file itself; a
// file the batch could not open is left to the reader.
TEST(FirstBlocksTest, ReadsFromTheBatchDecideAsReadsOnTheirOwn) {
  FirstBlocks blocks(8);
  if (!blocks.Available()) GTEST_SKIP() << "io_uring is not available to this process";
  test_files::TempDir dir;
  const std::string fifo = dir.path() + "/pipe.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string big = JpegBehindApp0(12000, "2021:03:04 05:06:08");
  ASSERT_GT(big.size(), static_cast<std::size_t>(ImageStream::kFirstBlock));
  struct Case {
    std::string path;
    bool handed;  // the batch has an open file for it
  };
  const std::vector<Case> cases = {
      {dir.Write("small.jpg", test_files::ExifJpeg("2023:01:15 10:20:31")), true},
      {dir.Write("big.jpg", big), true},
      {dir.Write("text.jpg", "no image here"), true},
      {dir.Write("empty.jpg", ""), true},
      {dir.path() + "/missing.jpg", false},
      {dir.path(), false},  // a directory
      {fifo, false},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  const int before = OpenDescriptors();
  TagList tags;
  for (int round = 0; round < 2; ++round) {  // the batch is used again
    blocks.Load(paths, 0, paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      SCOPED_TRACE(paths[k]);
      ImageStream stream;
      EXPECT_EQ(blocks.HandOver(k, stream), cases[k].handed);
      const FileDecision batched = DecideFile(paths[k], stream, tags, ReadMode::kWide);
      const FileDecision alone = DecideFile(paths[k], tags, ReadMode::kWide);
      EXPECT_EQ(batched.outcome, alone.outcome);
      EXPECT_EQ(batched.date, alone.date);
      EXPECT_EQ(batched.when, alone.when);
      EXPECT_EQ(batched.status.st_ino, alone.status.st_ino);
      // The second time round the descriptors go back to the batch, which
      // closes them with its next load.
      if (round == 1) blocks.GiveBack(stream.Release());
    }
  }
  ImageStream stream;
  blocks.Load(paths, 0, 2);
  ASSERT_TRUE(blocks.HandOver(1, stream));
  EXPECT_EQ(DecideFile(paths[1], stream, tags, ReadMode::kStrict).date, "2021/03/04 05:06:08");
  stream.Close();
  // Files loaded but never handed over, and those given back, are closed by
  // the next load.
  blocks.Load(paths, 0, 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace dorvane
