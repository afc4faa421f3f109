// The helpers' promises that the other tests lean on wherever the checkout lives: scratch
// folders with short names outside the build tree, removed by the process that made them, and
// preloaded libraries that reach the program whatever their path holds.
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
  const std::string library = test_support::temp_dir() + "/shim.so";
  fs::copy_file(CALL_SHIM, library);
  EXPECT_EQ(test_support::preload_path(library), library);
  EXPECT_EQ(test_support::preload_variable(library), "LD_PRELOAD=" + library);
}

// Opens a file of its own: with the call shim preloaded to fail that open (as the next test
// runs it), the open fails with the shim's error; else it succeeds.
TEST(PreloadPath, OpenMeetsTheShimWhenPreloaded) {
  const std::string name = test_support::temp_dir() + "/shimmed";
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
  const int error = errno;
  if (const char* expected = std::getenv("CALL_SHIM_ERRNO")) {
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, std::atoi(expected));
  } else {
    EXPECT_GE(fd, 0) << std::strerror(error);
  }
  if (fd >= 0) close(fd);
}

// The call shim under names that the loader would split, preloaded into this test program (a
// program of the build, so built with the same sanitizers) to fail the open of the test above:
// that test passes only if the shim reached it.
TEST(PreloadPath, ReachesTheProgramThroughBlanksAndColons) {
  const std::string dir = test_support::temp_dir();
  for (const std::string folder : {"a b", "a\tb", "a:b"}) {
    fs::create_directory(dir + "/" + folder);
    const std::string library = dir + "/" + folder + "/lib shim.so";
    fs::copy_file(CALL_SHIM, library);
    const std::string path = test_support::preload_path(library);
    EXPECT_EQ(path.find_first_of(" \t\n:"), std::string::npos) << path;
    EXPECT_TRUE(fs::equivalent(path, library)) << path;
    const test_support::run_result r =
        test_support::run_in(dir, fs::canonical("/proc/self/exe"),
                             {"--gtest_filter=PreloadPath.OpenMeetsTheShimWhenPreloaded"}, "", 0,
                             test_support::call_shim_environment(
                                 library, "open", "shimmed", "CALL_SHIM_ERRNO=" + std::to_string(EACCES)));
    EXPECT_EQ(r.status, 0) << folder << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << folder << "\n" << r.out;
  }
}

}  // namespace
