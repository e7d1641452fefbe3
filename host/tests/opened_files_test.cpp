/*
 * Checks how command-line arguments become document paths, and how the records of opened and saved
 * files answer membership questions. A fixture lays out real files, a folder and symbolic links in
 * a temporary folder. One test gives argument lists to collectPaths directly; the next sends such
 * lists through OpenedFiles::receive and then looks at what is queued and what is allowed. Paths
 * are compared as text, so the expected values are built from the same folder string as the
 * arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/opened_files.h"
#include "test_support.h"

namespace nivra {
namespace {

using test::TempDir;
using test::writeFile;
using Paths = std::vector<std::string>;

class CollectPaths : public testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "a.pdf", "%PDF-1.7");
    writeFile(dir / "b.txt", "text");
    std::filesystem::create_directory(dir / "sub");
    writeFile(dir / "sub/c.pdf", "%PDF");
    ASSERT_EQ(::symlink((dir / "a.pdf").c_str(), (dir / "link.pdf").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "dirlink").c_str()), 0);
    // symlink() does not need its target to exist. gone.pdf is never created, so this link
    // resolves to nothing, while dirlink above resolves to a folder.
    ASSERT_EQ(::symlink((dir / "gone.pdf").c_str(), (dir / "dangling.pdf").c_str()), 0);
  }
  TempDir dir;
};

TEST_F(CollectPaths, KeepsExistingFilesInOrder) {
  const std::string& d = dir.path();
  struct Case {
    std::string name;
    std::string cwd;
    Paths args;  // after the program path
    Paths want;
  };
  const std::vector<Case> cases = {
      {"files and a switch", d, {"a.pdf", "-x", "b.txt"}, {d + "/a.pdf", d + "/b.txt"}},
      {"switches of any shape", d, {"--flag", "-", "--open=a.pdf", "a.pdf"}, {d + "/a.pdf"}},
      {"missing and folders dropped", d, {"missing.pdf", "sub", "dirlink", "dangling.pdf", "sub/c.pdf"},
       {d + "/sub/c.pdf"}},
      {"absolute replaces cwd", "/nonexistent-cwd", {d + "/a.pdf"}, {d + "/a.pdf"}},
      {"cwd with trailing slash", d + "/", {"a.pdf"}, {d + "/a.pdf"}},
      {"empty argument is the folder", d, {""}, {}},
      {"links followed", d, {"link.pdf"}, {d + "/link.pdf"}},
      {"duplicates kept", d, {"a.pdf", "a.pdf"}, {d + "/a.pdf", d + "/a.pdf"}},
      {"relative in a missing cwd", "/nonexistent-cwd", {"a.pdf"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Element 0 is skipped as the program path, so without this entry the first argument of a case
    // would be lost.
    Paths argv = {"/usr/bin/nivra-pdf-reader"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(collectPaths(c.cwd, argv), c.want);
  }
  // The program path itself is never a document, even when it names one.
  EXPECT_EQ(collectPaths(d, {"a.pdf"}), Paths{});
  EXPECT_EQ(collectPaths(d, {}), Paths{});
}

TEST_F(CollectPaths, ReceiveFeedsPendingAndAllowed) {
  OpenedFiles opened;
  const std::string a = dir / "a.pdf", b = dir / "b.txt";
  EXPECT_EQ(opened.receive(dir.path(), {"prog", "a.pdf", "-x", "b.txt"}), (Paths{a, b}));
  // a.pdf is returned and queued again although the first call already allowed it; nope.pdf does
  // not exist, so it is neither returned nor allowed.
  EXPECT_EQ(opened.receive(dir.path(), {"prog", "a.pdf", "nope.pdf"}), Paths{a});
  // The queue joins both calls in arrival order, repeats included. Taking it empties it, so the
  // second take finds nothing.
  EXPECT_EQ(opened.takePending(), (Paths{a, b, a}));
  EXPECT_EQ(opened.takePending(), Paths{});

  // Taking pending leaves the permission to overwrite.
  EXPECT_TRUE(opened.isAllowed(a));
  EXPECT_TRUE(opened.isAllowed(b));
  // Membership is exact text, not the same file.
  for (const std::string& other : {dir / "A.pdf", dir / "./a.pdf", dir.path() + "//a.pdf", std::string("a.pdf"),
                                   dir / "nope.pdf"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(opened.isAllowed(other));
  }
  // Permission goes to the spelling given: the "./" form refused in the loop above passes from
  // here on.
  opened.allow(dir / "./a.pdf");
  EXPECT_TRUE(opened.isAllowed(dir / "./a.pdf"));
  EXPECT_EQ(opened.takePending(), Paths{});  // allow() does not queue a file
}

TEST(SavedFiles, ExactMembership) {
  SavedFiles saved;
  saved.add("/tmp/Báo cáo.pdf");
  EXPECT_TRUE(saved.contains("/tmp/Báo cáo.pdf"));
  // Differs from the saved path only in the case of one letter; the path after it reaches the same
  // name through "./". Neither counts as saved.
  EXPECT_FALSE(saved.contains("/tmp/báo cáo.pdf"));
  EXPECT_FALSE(saved.contains("/tmp/./Báo cáo.pdf"));
}

}  // namespace
}  // namespace nivra
