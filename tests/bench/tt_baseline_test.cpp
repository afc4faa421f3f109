// The speed baseline runs mirelo's own loop: where the schedule is unique it gives mirelo's
// streams and files byte for byte, and a failing window widens and stops as mirelo's does.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Fixture directory fixed at build time. The tests only read from it, so each run works on a copy.
const std::string fixtures = MIRELO_FIXTURE_DIR;

// Copies one fixture into a fresh temporary directory and returns that directory. The binary's
// output files then land beside the copy, and the fixture tree is left as it was.
std::string dir_with(const std::string& fixture) {
  std::string dir = test_support::temp_dir();
  test_support::write_file(dir + "/" + fixture, test_support::read_file(fixtures + "/" + fixture));
  return dir;
}

// mirelo's golden files, read only: a deliberate change of them is mirelo's to make.
std::string golden(const std::string& name) {
  // Reads a golden file kept under the unique fixture's expected directory.
  return test_support::read_file(fixtures + "/unique.expected/" + name);
}

// With -o run, the four output files take the stem run. Standard output and the files hold clock
// lines, so those are masked before comparing; standard error must match exactly.
TEST(TtBaseline, UniqueScheduleGivesMirelosStreamsAndFiles) {
  std::string dir = dir_with("unique.txt");
  test_support::run_result r =
      test_support::run_in(dir, TT_BASELINE_BIN, {"-f", "2", "-o", "run", "unique.txt"}, "tt_baseline");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test_support::mask_clock_lines(r.out), golden("stdout"));
  EXPECT_EQ(r.err, golden("stderr"));
  // The file name is streamed into each failure, so a mismatch names the file that differs.
  for (const char* f : {"run.off", "run.mtx", "run.plt", "run.rlt"})
    EXPECT_EQ(test_support::mask_clock_lines(test_support::read_file(dir + "/" + f)), golden(f)) << f;
}

TEST(TtBaseline, FailingWindowWidensThenStops) {
  std::string dir = dir_with("unschedulable.txt");
  test_support::run_result r =
      test_support::run_in(dir, TT_BASELINE_BIN, {"-f", "1", "-l", "unschedulable.txt"}, "tt_baseline");
  EXPECT_EQ(r.status, 1);
  // The trace shows head and tail rising together to 3 through two pushes. A pop then takes head
  // back to 2 while tail stays at 3, and the run reports failure with status 1.
  EXPECT_EQ(
      test_support::mask_clock_lines(r.out),
      "parse_input_file \nload_config \n<It\u2019s ...>\n"
      "==== head: 1, tail: 1 ====\n(push) bt_start: 1, head: 1, tail: 1, bt_ptr: 1 stack: 1, bt_ptr new: 2\n"
      "==== head: 2, tail: 2 ====\n(push) bt_start: 1, head: 2, tail: 2, bt_ptr: 2 stack: 2, bt_ptr new: 3\n"
      "==== head: 3, tail: 3 ====\n(pop) bt_start: 1, head: 2, tail: 3, bt_ptr: 1 stack: 1\n"
      "==== head: 2, tail: 3 ====\nTT schedule unsuccessful\n");
  // A failed schedule writes no .off file.
  EXPECT_FALSE(test_support::file_exists(dir + "/unschedulable.txt.off"));
  if (!test_support::tool_present("z3")) GTEST_SKIP() << "z3 is not installed";
  // The log the run wrote is replayed in z3, and it must give two sat results and then two unsat.
  test_support::run_result z = test_support::run_in(dir, "z3", {"-smt2", "unschedulable.txt.log"});
  EXPECT_EQ(z.out, "sat\nsat\nunsat\nunsat\n");
}

TEST(TtBaseline, AbortTimeoutIsRefused) {
  std::string dir = dir_with("unique.txt");
  test_support::run_result r =
      test_support::run_in(dir, TT_BASELINE_BIN, {"-a", "5", "unique.txt"}, "tt_baseline");
  // The option is refused before anything runs: status 1, empty standard output and a single error
  // line.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tt_baseline: -a is not supported\n");
}

}  // namespace
