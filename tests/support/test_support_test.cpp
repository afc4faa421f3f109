// The helpers' promises that the other tests lean on wherever the checkout lives: scratch
// folders with short names outside the build tree, removed by the process that made them, and
// preloaded libraries that reach the program whatever their path holds.
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Where the scratch folders go: $TMPDIR when it is usable there, else /tmp.
std::string expected_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir ? tmpdir : "";
  return !dir.empty() && dir[0] == '/' && dir.size() <= 64 && dir.find_first_of(" \t\n:") == std::string::npos
             ? dir
             : "/tmp";
}

TEST(ScratchFolders, AreShortAndOutsideTheBuildTree) {
  const std::string dir = test_support::temp_dir();
  EXPECT_EQ(dir.rfind(expected_folder() + "/rtnet-", 0), 0u) << dir;
  EXPECT_EQ(dir.find_first_of(" \t\n:"), std::string::npos) << dir;
  const std::string build = fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
  EXPECT_EQ(fs::weakly_canonical(dir).string().rfind(build, 0), std::string::npos) << dir;
  // One root for the process: a second folder is its sibling.
  EXPECT_EQ(fs::path(test_support::temp_dir()).parent_path(), fs::path(dir).parent_path());
}

// A child of fork() that exits, as a death test does, leaves its parent's folders alone.
TEST(ScratchFolders, OutliveAForkedChildsExit) {
  const std::string dir = test_support::temp_dir();
  EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::is_directory(dir)) << dir;
}

// A test process of its own, its scratch root under a folder of this test (through $TMPDIR):
// while it runs its folders are there, and once it has ended nothing is left of them.
TEST(ScratchFolders, AreRemovedWhenTheProcessEnds) {
  const std::string tmpdir = test_support::temp_dir();
  const test_support::run_result r =
      test_support::run_in(tmpdir, fs::canonical("/proc/self/exe"),
                           {"--gtest_filter=ScratchFolders.AreShortAndOutsideTheBuildTree:"
                            "ScratchFolders.OutliveAForkedChildsExit"},
                           "", 0, {"TMPDIR=" + tmpdir});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 2 tests."), std::string::npos) << r.out;
  EXPECT_TRUE(test_support::files_in(tmpdir).empty());
}

TEST(PreloadPath, KeepsAPathWithoutBlanks) {
  EXPECT_EQ(test_support::preload_path(CALL_SHIM), CALL_SHIM);
  EXPECT_EQ(test_support::preload_variable("/lib/a.so"), "LD_PRELOAD=/lib/a.so");
}

// The call shim under names that the loader would split, each time in place of the open that
// cat makes of its file: the shim fails it, so it reached cat.
TEST(PreloadPath, ReachesTheProgramThroughBlanksAndColons) {
  const std::string dir = test_support::temp_dir();
  test_support::write_file(dir + "/x", "text\n");
  const test_support::run_result plain = test_support::run_in(dir, "cat", {"x"});
  ASSERT_EQ(plain.out, "text\n");
  for (const std::string folder : {"a b", "a\tb", "a:b"}) {
    fs::create_directory(dir + "/" + folder);
    const std::string library = dir + "/" + folder + "/lib shim.so";
    fs::copy_file(CALL_SHIM, library);
    const std::string path = test_support::preload_path(library);
    EXPECT_EQ(path.find_first_of(" \t\n:"), std::string::npos) << path;
    EXPECT_TRUE(fs::equivalent(path, library)) << path;
    const test_support::run_result r =
        test_support::run_in(dir, "cat", {"x"}, "", 0,
                             test_support::call_shim_environment(
                                 library, "open", "x", "CALL_SHIM_ERRNO=" + std::to_string(EACCES)));
    EXPECT_EQ(r.status, 1) << folder;
    EXPECT_EQ(r.out, "") << folder;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << folder << ": " << r.err;
  }
}

}  // namespace
