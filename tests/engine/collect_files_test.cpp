#include "engine/collect_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

class CollectFilesTest : public ::testing::Test {
 protected:
  // Creates the file (and its directories) below the root.
  void File(const std::string& relative) { scratch_.Write(relative, "x"); }
  void Dir(const std::string& relative) { fs::create_directories(fs::path(root_) / relative); }

  // The collected paths relative to `dir` (which must prefix every one).
  std::vector<std::string> Collect(const std::string& extensions, bool recursive,
                                   const std::string& dir = "") {
    const std::string top = dir.empty() ? root_ : root_ + "/" + dir;
    std::vector<std::string> out;
    CollectFiles(top, extensions, recursive, out);
    for (std::string& p : out) {
      EXPECT_EQ(p.compare(0, top.size() + 1, top + "/"), 0) << p;
      p.erase(0, top.size() + 1);
    }
    return out;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  test_files::TempDir scratch_;
  const std::string root_ = scratch_.path();
};

// Each listed path carries what its folder's listing said of it: a regular
// file is opened later without a look at its name, anything else is looked
// at first (and a pipe or a device never opened).
TEST_F(CollectFilesTest, TheListingSaysWhichPathsAreRegularFiles) {
  File("plain.jpg");
  ASSERT_EQ(mkfifo((root_ + "/pipe.jpg").c_str(), 0644), 0);
  fs::create_symlink(root_ + "/plain.jpg", root_ + "/link.jpg");
  CollectOptions options;
  options.roots = {root_};
  PathStore out;
  CollectFiles(root_, ".jpg", options, out);
  std::vector<std::string> regular;
  std::vector<std::string> other;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::string name(out[i].substr(root_.size() + 1));
    (out.SeenAsRegularFile(i) ? regular : other).push_back(name);
  }
  EXPECT_EQ(regular, std::vector<std::string>{"plain.jpg"});
  EXPECT_EQ(Sorted(other), (std::vector<std::string>{"link.jpg", "pipe.jpg"}));
}

TEST_F(CollectFilesTest, ExtensionPiecesSelectNamesIgnoringCase) {
  for (const char* name : {"a.jpg", "D.JPG", ".hidden.jpg", "b.jpeg", "c.png", "noext", "f.jpg.bak",
                           "g.xjpg", "h.jpg~"}) {
    File(name);
  }
  Dir("dir.jpg");  // a directory is never listed as a file
  File("sub.x/q");
  struct Case {
    const char* extensions;
    std::vector<std::string> expected;  // sorted
  };
  const Case cases[] = {
      {"", {".hidden.jpg", "D.JPG", "a.jpg"}},
      {".jpg", {".hidden.jpg", "D.JPG", "a.jpg"}},
      {"jpg", {".hidden.jpg", "D.JPG", "a.jpg"}},
      {"jpg..png", {".hidden.jpg", "D.JPG", "a.jpg", "c.png"}},
      {".JPG.jpg", {".hidden.jpg", ".hidden.jpg", "D.JPG", "D.JPG", "a.jpg", "a.jpg"}},
      {".jp?", {".hidden.jpg", "D.JPG", "a.jpg"}},
      {".[jp][pn]g", {".hidden.jpg", "D.JPG", "a.jpg", "c.png"}},
      {".bak", {"f.jpg.bak"}},
      {"*",
       {".hidden.jpg", "D.JPG", "a.jpg", "b.jpeg", "c.png", "f.jpg.bak", "g.xjpg", "h.jpg~",
        "noext"}},
      {".", {}},
      {".gif", {}},
      {"*/q", {}},   // only entry names are matched, never a path below or outside
      {" jpg", {}},  // pieces are used exactly as typed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sorted(Collect(c.extensions, false)), c.expected) << '"' << c.extensions << '"';
  }
}

TEST_F(CollectFilesTest, PiecesComeInOrderEachOverTheWholeTree) {
  File("a.jpg");
  File("b.jpeg");
  File("sub/c.jpeg");
  File("sub/d.jpg");
  File("c.png");
  EXPECT_EQ(Collect(".jpg.JPEG", false), (std::vector<std::string>{"a.jpg", "b.jpeg"}));
  EXPECT_EQ(Collect(".jpeg.jpg", true),
            (std::vector<std::string>{"b.jpeg", "sub/c.jpeg", "a.jpg", "sub/d.jpg"}));
  // A first piece that finds nothing changes nothing of the order.
  EXPECT_EQ(Collect(".gif.jpeg.png.jpg", true),
            (std::vector<std::string>{"b.jpeg", "sub/c.jpeg", "c.png", "a.jpg", "sub/d.jpg"}));
  // A later collection appends after what is listed, piece by piece.
  std::vector<std::string> out = {"kept"};
  CollectFiles(root_, ".png", false, out);
  CollectFiles(root_ + "/sub", ".jpg.jpeg", false, out);
  EXPECT_EQ(out, (std::vector<std::string>{"kept", root_ + "/c.png", root_ + "/sub/d.jpg",
                                           root_ + "/sub/c.jpeg"}));
}

// The expected depth-first pre-order listing, built with the standard
// library's own directory iteration (which lists entries in the same order
// the file system gives them).
void PreOrder(const fs::path& dir, const std::string& prefix, std::vector<std::string>& out) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = prefix + e.path().filename().string();
    if (e.is_directory()) {
      PreOrder(e.path(), name + "/", out);
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) {
      out.push_back(name);
    }
  }
}

TEST_F(CollectFilesTest, RecursiveListingIsDepthFirstPreOrder) {
  for (const char* name :
       {"a1.jpg", "a2.jpg", "s1/b1.jpg", "s1/b2.jpg", "s1/t/c1.jpg", "s1/t/c2.jpg", "s1/u/d.jpg",
        "s2/e.jpg", "s2/x.png", "z.jpg", ".hidden/h.jpg"}) {
    File(name);
  }
  Dir("empty");
  std::vector<std::string> expected;
  PreOrder(root_, "", expected);
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(Collect("jpg", true), expected);

  // Without recursion, only the top directory's own files.
  EXPECT_EQ(Sorted(Collect("jpg", false)), (std::vector<std::string>{"a1.jpg", "a2.jpg", "z.jpg"}));
}

TEST_F(CollectFilesTest, ADirectoryThatCannotBeOpenedAddsNothingAndSaysWhy) {
  File("a.jpg");
  std::vector<std::string> out = {"kept"};
  std::vector<CollectError> errors;
  CollectFiles(root_ + "/missing", ".jpg", true, out, &errors);
  CollectFiles("", ".jpg", true, out, &errors);
  CollectFiles(root_ + "/a.jpg", ".jpg", true, out, &errors);  // a file, not a directory
  CollectFiles(root_ + "/missing", ".jpg", true, out);         // no one asks for the reasons
  CollectFiles(root_, std::string_view("jpg.p\0g.jpg", 11), true, out, &errors);  // NUL ends it
  EXPECT_EQ(out, (std::vector<std::string>{"kept", root_ + "/a.jpg"}));
  std::vector<std::string> reasons;
  for (const CollectError& e : errors) reasons.push_back(e.path + ": " + e.reason.message());
  EXPECT_EQ(reasons, (std::vector<std::string>{root_ + "/missing: No such file or directory",
                                               ": No such file or directory",
                                               root_ + "/a.jpg: Not a directory"}));
}

TEST_F(CollectFilesTest, SeparatorOnlyWhenMissingAndLongPathsWork) {
  File("a.jpg");
  std::vector<std::string> out;
  CollectFiles(root_ + "/", ".jpg", false, out);
  EXPECT_EQ(out, (std::vector<std::string>{root_ + "/a.jpg"}));

  // Paths far beyond the old 260-character limit are listed.
  const std::string longDir = std::string(200, 'd') + "/" + std::string(200, 'e');
  const std::string longName = std::string(200, 'f') + ".jpg";
  File(longDir + "/" + longName);
  EXPECT_EQ(Collect("jpg", true, longDir.substr(0, 200)),
            (std::vector<std::string>{std::string(200, 'e') + "/" + longName}));
}

TEST_F(CollectFilesTest, NamesDifferingInCaseAreTwoFiles) {
  File("IMG_1.JPG");
  File("img_1.jpg");
  EXPECT_EQ(Sorted(Collect("jpg", false)), (std::vector<std::string>{"IMG_1.JPG", "img_1.jpg"}));
}

// What a search of "tree" finds and leaves out, as sorted "path" and
// "path: reason" lines relative to the scratch directory.
struct Found {
  std::vector<std::string> listed;
  std::vector<std::string> skipped;
};

TEST_F(CollectFilesTest, LinksStayInTheTree) {
  File("tree/a.jpg");
  File("tree/sub/b.jpg");
  File("outside/c.jpg");
  File("other/d.jpg");
  const auto link = [this](const std::string& target, const std::string& name) {
    fs::create_symlink(target, root_ + "/" + name);
  };
  link("/", "tree/everything");                       // the whole system
  link(root_ + "/outside", "tree/out");               // a folder outside the tree
  link("../../outside/c.jpg", "tree/sub/c.jpg");      // a file outside the tree
  link(root_ + "/other", "tree/to-other");            // a folder under another root
  link(root_ + "/other/d.jpg", "tree/sub/d.jpg");     // a file under another root
  link("a.jpg", "tree/alias.jpg");                    // a file inside
  link("..", "tree/sub/up");                          // back to the tree
  link(root_ + "/nowhere.jpg", "tree/dangling.jpg");  // to nothing
  link("/proc", "tree/processes");                    // the kernel's own folders

  struct Case {
    const char* name;
    bool recursive;
    bool follow;
    bool otherRoot;  // "other" is given too
    Found expected;
  };
  const std::string outside = ": link leads outside the given folders";
  const std::string notFollowed = ": link to a folder, not followed";
  const Case cases[] = {
      {"not recursive",
       false,
       false,
       false,
       {{"tree/a.jpg", "tree/alias.jpg"}, {"tree/dangling.jpg: No such file or directory"}}},
      {"recursive",
       true,
       false,
       false,
       {{"tree/a.jpg", "tree/alias.jpg", "tree/sub/b.jpg"},
        {"tree/dangling.jpg: No such file or directory", "tree/everything" + notFollowed,
         "tree/out" + notFollowed, "tree/processes" + notFollowed, "tree/sub/c.jpg" + outside,
         "tree/sub/d.jpg" + outside, "tree/sub/up" + notFollowed, "tree/to-other" + notFollowed}}},
      {"recursive, another root",
       true,
       false,
       true,
       {{"tree/a.jpg", "tree/alias.jpg", "tree/sub/b.jpg", "tree/sub/d.jpg"},
        {"tree/dangling.jpg: No such file or directory", "tree/everything" + notFollowed,
         "tree/out" + notFollowed, "tree/processes" + notFollowed, "tree/sub/c.jpg" + outside,
         "tree/sub/up" + notFollowed, "tree/to-other" + notFollowed}}},
      // Followed, but only into the roots, and the tree itself not twice.
      {"following links",
       true,
       true,
       true,
       {{"tree/a.jpg", "tree/alias.jpg", "tree/sub/b.jpg", "tree/sub/d.jpg", "tree/to-other/d.jpg"},
        {"tree/dangling.jpg: No such file or directory", "tree/everything" + outside,
         "tree/out" + outside, "tree/processes" + outside, "tree/sub/c.jpg" + outside}}},
  };
  for (const Case& c : cases) {
    CollectOptions options;
    options.recursive = c.recursive;
    options.followLinks = c.follow;
    std::vector<CollectError> skipped;
    options.skipped = &skipped;
    if (c.otherRoot) options.roots = {root_ + "/tree", root_ + "/other"};
    std::vector<std::string> out;
    std::vector<CollectError> errors;
    CollectFiles(root_ + "/tree", "jpg", options, out, &errors);
    Found got;
    for (const std::string& p : out) got.listed.push_back(p.substr(root_.size() + 1));
    for (const CollectError& e : skipped) {
      got.skipped.push_back(e.path.substr(root_.size() + 1) + ": " + e.reason.message());
    }
    EXPECT_EQ(Sorted(got.listed), c.expected.listed) << c.name;
    EXPECT_EQ(Sorted(got.skipped), c.expected.skipped) << c.name;
    EXPECT_TRUE(errors.empty()) << c.name;
  }
}

TEST_F(CollectFilesTest, TheKernelsFoldersAreNeverSearched) {
  // Only where the kernel's own file systems are mounted (a bare chroot has
  // neither).
  std::vector<std::string> kernels;
  for (const auto& [folder, magic] : {std::pair<const char*, long>{"/proc", 0x9FA0},
                                      std::pair<const char*, long>{"/sys", 0x62656572}}) {
    struct statfs st {};
    if (statfs(folder, &st) == 0 && static_cast<long>(st.f_type) == magic)
      kernels.push_back(folder);
  }
  if (kernels.empty()) GTEST_SKIP() << "neither /proc nor /sys is mounted";
  File("tree/a.jpg");
  CollectOptions options;
  options.recursive = true;
  options.followLinks = true;
  options.roots = {"/"};  // nothing is outside
  std::vector<CollectError> skipped;
  options.skipped = &skipped;
  std::vector<std::string> expected;
  for (const std::string& folder : kernels) {
    const std::string link = root_ + "/tree/link" + folder.substr(1);
    fs::create_symlink(folder, link);
    expected.push_back(link + ": system folder, not searched");
    expected.push_back(folder + ": system folder, not searched");
  }
  std::vector<std::string> out;
  CollectFiles(root_ + "/tree", "*", options, out);
  for (const std::string& folder : kernels) CollectFiles(folder, "*", options, out);
  EXPECT_EQ(out, (std::vector<std::string>{root_ + "/tree/a.jpg"}));
  std::vector<std::string> reasons;
  for (const CollectError& e : skipped) reasons.push_back(e.path + ": " + e.reason.message());
  EXPECT_EQ(Sorted(reasons), Sorted(expected));
  // Without recursion a folder is only listed, wherever it is.
  out.clear();
  CollectFiles(kernels.front(), "*", false, out);
  EXPECT_FALSE(out.empty());
}

TEST_F(CollectFilesTest, UnlistableDirectoriesAreReportedWithTheirReason) {
  File("a.jpg");
  File("locked/b.jpg");
  File("open/c.jpg");
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ + "/open",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ + "/locked", fs::perms::none);
  // Root lists every directory, so the walk runs as the unprivileged
  // "nobody" user.
  const std::optional<std::string> text = test_files::RunAsNobody([this] {
    std::vector<std::string> out;
    std::vector<CollectError> errors;
    CollectFiles(root_, "jpg", true, out, &errors);
    CollectFiles(root_ + "/locked", "jpg", true, out, &errors);
    std::sort(out.begin(), out.end());
    std::string lines;
    for (const std::string& p : out) lines += p.substr(root_.size() + 1) + "\n";
    for (const CollectError& e : errors) {
      lines += "error " + e.path.substr(root_.size()) + ": " + e.reason.message() + "\n";
    }
    return lines;
  });
  fs::permissions(root_ + "/locked", fs::perms::owner_all);
  if (!text) GTEST_SKIP() << "needs root to act as another user";
  // The rest of the tree is still collected.
  EXPECT_EQ(*text,
            "a.jpg\nopen/c.jpg\nerror /locked: Permission denied\n"
            "error /locked: Permission denied\n");
}

TEST(TargetPathListTest, MergeKeepsOrderAndSkipsListedPaths) {
  TargetPathList list;
  EXPECT_EQ(list.Merge({"/p/b.jpg", "/p/a.jpg", "/p/b.jpg"}), 2);
  EXPECT_EQ(list.Merge({"/p/A.jpg", "/p/a.jpg", "/p/c.jpg"}), 2);  // byte-equal only
  EXPECT_EQ(list.Paths().Strings(),
            (std::vector<std::string>{"/p/b.jpg", "/p/a.jpg", "/p/A.jpg", "/p/c.jpg"}));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list[2], "/p/A.jpg");
  EXPECT_EQ(list.Merge({"/p/b.jpg"}), 0);  // adding the same again adds nothing
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Merge({"/p/b.jpg"}), 1);
  // Candidates taken over: duplicates among them and of the list are dropped
  // in place.
  std::vector<std::string> more = {"/p/c.jpg", "/p/d.jpg", "/p/d.jpg", "/p/b.jpg", "/p/e.jpg"};
  EXPECT_EQ(list.Merge(std::move(more)), 3);
  EXPECT_EQ(list.Paths().Strings(),
            (std::vector<std::string>{"/p/b.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}));
  EXPECT_EQ(list.Merge({"/p/e.jpg", "/p/f.jpg", "/p/b.jpg", "/p/f.jpg", "/p/g.jpg"}), 2);
  EXPECT_EQ(list[4], "/p/f.jpg");
  EXPECT_EQ(list[5], "/p/g.jpg");
  // An index released is built again by the next merge.
  list.ReleaseIndex();
  EXPECT_EQ(list.Merge({"/p/g.jpg", "/p/h.jpg", "/p/b.jpg"}), 1);
  EXPECT_EQ(list.Count(), 7);
}

TEST(TargetPathListTest, LargeMergeMatchesALinearScan) {
  std::vector<std::string> candidates;
  for (int i = 0; i < 100000; ++i) candidates.push_back("/d/" + std::to_string(i % 70000) + ".jpg");
  TargetPathList list;
  EXPECT_EQ(list.Merge(candidates), 70000);
  for (int i = 0; i < 70000; ++i) ASSERT_EQ(list[i], "/d/" + std::to_string(i) + ".jpg");
}

}  // namespace
}  // namespace dorvane
