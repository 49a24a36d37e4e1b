#include "engine/call_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "test_files.h"

namespace dorvane {
namespace {

// Batched or made one by one, every call answers what its system call
// answers, failures included.
TEST(CallBatchTest, BatchedCallsAnswerAsTheirSystemCalls) {
  test_files::TempDir dir;
  const std::string file = dir.Write("a.bin", "0123456789");
  const std::string missing = dir.path() + "/missing";
  for (const bool batched : {true, false}) {
    CallBatch calls(4, batched);
    SCOPED_TRACE(calls.Batched() ? "batched" : "one by one");
    if (batched && !calls.Batched()) std::puts("io_uring is not available: calls made one by one");
    calls.Open(file.c_str(), O_RDONLY | O_CLOEXEC, 0);
    calls.Open(missing.c_str(), O_RDONLY | O_CLOEXEC, 1);
    calls.Open(file.c_str(), O_WRONLY | O_CLOEXEC, 2);
    calls.Complete();
    const int reading = calls.Result(0), writing = calls.Result(2);
    ASSERT_GE(reading, 0);
    EXPECT_EQ(calls.Result(1), -ENOENT);
    ASSERT_GE(writing, 0);
    char buffer[64] = {};
    calls.Read(reading, buffer, sizeof buffer, 3);
    calls.Read(writing, buffer + 32, 8, 1);  // not open for reading
    calls.Complete();
    EXPECT_EQ(calls.Result(3), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(calls.Result(1), -EBADF);
    calls.Close(reading, 0);
    calls.Close(writing, 1);
    calls.Complete();
    EXPECT_EQ(calls.Result(0), 0);
    EXPECT_EQ(calls.Result(1), 0);
    calls.Close(reading, 2);  // closed already
    calls.Complete();
    EXPECT_EQ(calls.Result(2), -EBADF);
    EXPECT_EQ(fcntl(reading, F_GETFD), -1);
    EXPECT_EQ(fcntl(writing, F_GETFD), -1);
  }
}

}  // namespace
}  // namespace dorvane
