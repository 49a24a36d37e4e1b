#include "support/path_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dorvane {
namespace {

// Paths of every length, a long one that gets a block of its own among short
// ones, enough of them to fill several blocks: each reads back as added, its
// bytes stay where they were as more are added, and each ends in a NUL.
TEST(PathStoreTest, PathsReadBackAsAddedAndStayInPlace) {
  std::vector<std::string> want;
  for (int i = 0; i < 60000; ++i) {
    std::string path = "/photos/";
    path.append(static_cast<std::size_t>(i % 40), 'd');
    path += '/';
    path += std::to_string(i);
    if (i == 30000) path.append(300000, 'x');
    want.push_back(std::move(path));
  }
  PathStore store;
  std::vector<const char*> first;
  for (const std::string& path : want) {
    store.push_back(path);
    first.push_back(store.CString(store.size() - 1));
  }
  ASSERT_EQ(store.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(store[i], want[i]) << i;
    ASSERT_EQ(store.CString(i), first[i]) << i;
    ASSERT_EQ(std::strlen(store.CString(i)), want[i].size()) << i;
  }
  EXPECT_EQ(store.Strings(), want);
  // The bytes held are the paths' and their pointers', with at most one
  // block's slack, far below a std::string each.
  std::size_t bytes = 0;
  for (const std::string& path : want) bytes += path.size() + 1 + sizeof(const char*);
  EXPECT_LT(store.HeldBytes(), bytes + 2 * 1024 * 1024 + want.size() * sizeof(const char*));

  // Moved whole, the paths keep their places.
  PathStore moved = std::move(store);
  EXPECT_EQ(moved.CString(12345), first[12345]);
}

TEST(PathStoreTest, AppendDropAndAPathThatHoldsANul) {
  PathStore store(std::vector<std::string>{"a", "", "b/c"});
  PathStore more;
  more.push_back(std::string("d\0e", 3));  // a system call would read "d"
  more.push_back("f", true);               // listed as a regular file
  store.Append(more);
  EXPECT_EQ(store.Strings(), (std::vector<std::string>{"a", "", "b/c", "d", "f"}));
  // Dropping "" and "d": the others move down, each with its word of the
  // listing.
  store.MoveDown(2, 1);
  store.MoveDown(4, 2);
  store.Truncate(3);
  std::vector<std::string> seen;
  for (const std::string_view path : store) seen.emplace_back(path);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b/c", "f"}));
  EXPECT_FALSE(store.SeenAsRegularFile(0));
  EXPECT_FALSE(store.SeenAsRegularFile(1));
  EXPECT_TRUE(store.SeenAsRegularFile(2));
  store.clear();
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.HeldBytes(), 0u);
}

}  // namespace
}  // namespace dorvane
