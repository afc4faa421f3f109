// Offset variables and constraint families: the atoms they assert (read from the solver
// log) and what the solver answers about them.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.h"

using namespace mirelo;
using namespace mirelo_test;

namespace {

// Bundles fresh tables with the path of the solver log. log_seen counts the log bytes already
// returned, so each new_log gives only the atoms of the calls made since the previous one.
struct setup {
  tables_ptr t;
  std::string log;
  size_t log_seen = 0;

  // Reads the file into fresh tables, fixes the hop distances as the program does, opens a
  // context with its log, and declares the offsets of every frame.
  explicit setup(const std::string& text) : t(fresh_tables()) {
    std::string dir = temp_dir();
    write_file(dir + "/in.txt", text);
    log = dir + "/in.log";
    // The reader's echo on standard error is captured and dropped; the reader's status is checked
    // instead.
    testing::internal::CaptureStderr();
    int status = parse_input_file(t.get(), (dir + "/in.txt").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    options o;
    apply_options(&o, t.get());
    t->ctx = smt::mk_context();
    smt::enable_log_file(t->ctx, log.c_str());
    t->ynat = smt::mk_type(t->ctx, "int");
    // The declarations go to the log, so the tests call new_log once to skip them before the atoms
    // they check.
    load_config(t.get(), 1, t->max_number_frames);
  }

  // The log lines written since the last call.
  std::string new_log() {
    std::string all = read_file(log);
    // The log only grows between calls, so the bytes past log_seen are exactly what was written
    // since the last call.
    std::string fresh = all.substr(log_seen);
    log_seen = all.size();
    return fresh;
  }
};

// Frame 1 has two path rows that share links 1 and 4 and then branch to 7 and 8, with the split
// row 7;8. Frame 2 has one row, link 2 then link 4.
const char two_frames[] =
    "2;1000;10;1;4;100;0;0;0\n"
    "1;64;2;1\npaths:\n1;4;7;0;0\n1;4;8;0;0\nsplits:\n7;8;0;0;0\n"
    "2;128;1;0\npaths:\n2;4;0;0;0\nsplits:\n";

TEST(LoadConfig, DeclaresAndBoundsEveryUsedLink) {
  setup s(two_frames);
  // Only links that some frame uses get an offset, each bounded to 0..1000 from the second header
  // number, in order: frame 1's links, then frame 2's.
  std::string expected = "(set-logic QF_LIA)\n";
  for (const char* v : {"offset_1_1", "offset_1_4", "offset_1_7", "offset_1_8", "offset_2_2", "offset_2_4"})
    expected += std::string("(declare-fun ") + v + " () Int)\n(assert (>= " + v + " 0))\n(assert (<= " + v +
                " 1000))\n";
  EXPECT_EQ(s.new_log(), expected);
  // The number of frames using each link 0..10. Link 4 counts 2 because both frames use it,
  // although frame 1 names it in two rows; links 1, 2, 7 and 8 count 1.
  const int counts[] = {0, 1, 1, 0, 2, 0, 0, 1, 1, 0, 0};
  for (int j = 0; j <= 10; ++j) EXPECT_EQ(s.t->abs_utilization[j], counts[j]) << j;
  // A declared offset has a nonzero handle; the offsets of unused links stay 0.
  EXPECT_NE(s.t->y_offset_decl[1][7], 0);
  EXPECT_EQ(s.t->y_offset_decl[1][2], 0);
  EXPECT_EQ(s.t->y_offset_var[2][1], 0);
}

// Only frames at positions in the window 3..4 get atoms. Each is made positive and distinct from
// every frame before it on the link, so frame 4 is also kept apart from frame 3.
TEST(ContentionFree, AtomsAndTraceForOneLink) {
  // Four frames on link 1; the window 3..4 is paired with every earlier position.
  setup s(
      "4;50;2;1;4;0;0;0;0\n"
      "1;1;1;0\npaths:\n1\nsplits:\n2;1;1;0\npaths:\n1\nsplits:\n"
      "3;1;1;0\npaths:\n1\nsplits:\n4;1;1;0\npaths:\n1\nsplits:\n");
  s.new_log();
  testing::internal::CaptureStderr();
  mk_contention_free_link(s.t.get(), 3, 4, 1);
  mk_contention_free_link(s.t.get(), 3, 4, 2);  // used by no frame: nothing at all
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "mk_contention_free_link 3 4 1\nrand_msgs[current_frame] 3 3 1 \nbefore assert\nafter assert\n"
            "mk_contention_free_link 3 4 1\nrand_msgs[current_frame] 4 4 1 \nbefore assert\nafter assert\n");
  EXPECT_EQ(s.new_log(),
            "(assert (> offset_3_1 0))\n"
            "(assert (distinct offset_3_1 offset_1_1))\n"
            "(assert (distinct offset_3_1 offset_2_1))\n"
            "(assert (> offset_4_1 0))\n"
            "(assert (distinct offset_4_1 offset_1_1))\n"
            "(assert (distinct offset_4_1 offset_2_1))\n"
            "(assert (distinct offset_4_1 offset_3_1))\n");
}

TEST(PathAndSwitchMemory, HopPairsOfEveryRow) {
  setup s(two_frames);
  s.new_log();
  mk_path_dependent(s.t.get(), 1, 2);
  // Each pair of neighbours in a path row gives offset + 1 <= next offset. Frame 1's shared hop
  // from 1 to 4 is asserted once per row, so it appears twice.
  EXPECT_EQ(s.new_log(),
            "(assert (<= (+ offset_1_1 1) offset_1_4))\n"
            "(assert (<= (+ offset_1_4 1) offset_1_7))\n"
            "(assert (<= (+ offset_1_1 1) offset_1_4))\n"
            "(assert (<= (+ offset_1_4 1) offset_1_8))\n"
            "(assert (<= (+ offset_2_2 1) offset_2_4))\n");
  // The window 2..2 holds frame 2 only, whose next hop may lie at most 4 after the first.
  mk_switch_memory(s.t.get(), 2, 2);
  EXPECT_EQ(s.new_log(), "(assert (>= (+ offset_2_2 4) offset_2_4))\n");
  // Frame 1's split row 7;8 makes both branch offsets equal; frame 2 has no split row.
  mk_simultaneous_dispatch(s.t.get(), 1, 2);
  EXPECT_EQ(s.new_log(), "(assert (= offset_1_7 offset_1_8))\n");
}

TEST(PathAndSwitchMemory, OneLinkRowsAndOneLinkSplitsGiveNoAtom) {
  // A row or split row with one link before its 0 has no pair of neighbours, so all three families
  // stay silent.
  setup s("1;50;4;1;4;0;0;0;0\n1;1;1;1\npaths:\n3;0\nsplits:\n3;0\n");
  s.new_log();
  mk_path_dependent(s.t.get(), 1, 1);
  mk_switch_memory(s.t.get(), 1, 1);
  mk_simultaneous_dispatch(s.t.get(), 1, 1);
  EXPECT_EQ(s.new_log(), "");
}

TEST(PathAndSwitchMemory, RowUsingEveryPositionOfTheTable) {
  // 100 links give rows of 50 entries; the walk reads past them without leaving the table.
  std::string row;
  for (int q = 1; q <= 50; ++q) row += std::to_string(q) + (q < 50 ? ";" : "");
  setup s("1;400;100;1;4;0;0;0;0\n1;1;1;0\npaths:\n" + row + "\nsplits:\n");
  s.new_log();
  mk_path_dependent(s.t.get(), 1, 1);
  std::string log = s.new_log();
  // 50 entries give 49 pairs of neighbours, one atom per line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 49);
  EXPECT_NE(log.find("(assert (<= (+ offset_1_49 1) offset_1_50))\n"), std::string::npos);
}

// Each frame in the window gets the offset of every link it uses fixed to the value in t->offset.
// Frame 2 lies outside 1..1, so its 9 is never asserted.
TEST(PlaceHard, PinsTheWindowsUsedLinks) {
  setup s(two_frames);
  s.t->offset[1][1] = 1;
  s.t->offset[1][4] = 2;
  s.t->offset[1][7] = 3;
  s.t->offset[1][8] = 3;
  s.t->offset[2][2] = 9;  // outside the window
  s.new_log();
  place_hard(s.t.get(), 1, 1);
  EXPECT_EQ(s.new_log(),
            "(assert (= offset_1_1 1))\n(assert (= offset_1_4 2))\n(assert (= offset_1_7 3))\n"
            "(assert (= offset_1_8 3))\n");
}

TEST(Positions, FramesBeyondTheFileNameNoFrame) {
  // -n raised above the file's count: positions 2 and 3 hold frame 0, which has nothing.
  setup s("1;50;4;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n");
  s.t->max_number_frames = 3;
  s.new_log();
  testing::internal::CaptureStderr();
  for (int link = 1; link <= 4; ++link) mk_contention_free_link(s.t.get(), 2, 3, link);
  mk_path_dependent(s.t.get(), 2, 3);
  mk_switch_memory(s.t.get(), 2, 3);
  mk_simultaneous_dispatch(s.t.get(), 2, 3);
  place_hard(s.t.get(), 2, 3);
  // Frame 0 produces neither a trace line nor an atom.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.new_log(), "");
}

// Builds every family over the window for each link and drops the trace; user dependencies and
// place_hard are left out.
void generate(tables* t, int head, int tail) {
  testing::internal::CaptureStderr();
  for (int link = 1; link <= t->max_links; ++link) mk_contention_free_link(t, head, tail, link);
  mk_path_dependent(t, head, tail);
  mk_switch_memory(t, head, tail);
  mk_simultaneous_dispatch(t, head, tail);
  testing::internal::GetCapturedStderr();
}

// name becomes the test's name; result is what smt::check must return, 1 for satisfiable and -1
// for unsatisfiable as these tests use it.
struct answer_case {
  const char* name;
  const char* input;
  int result;
};

// Worked example: hops 1, 2 and 3 must be positive and each at least 1 after the one before, so
// the smallest fit is 1, 2, 3; a bound of 3 admits it and a bound of 2 does not. Two frames on one
// link need two distinct positive offsets, which a bound of 1 cannot give. In the last case the
// split row ties link 1 to link 4, which the row 1;3;4 puts at least 2 later.
const answer_case answer_cases[] = {
    {"three hops fit a period of 3", "1;3;6;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;2;3\nsplits:\n", 1},
    {"three hops cannot fit a period of 2", "1;2;6;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;2;3\nsplits:\n", -1},
    {"two frames on one link cannot fit a period of 1",
     "2;1;2;1;4;0;0;0;0\n1;1;1;0\npaths:\n1\nsplits:\n2;1;1;0\npaths:\n1\nsplits:\n", -1},
    {"two frames on one link fit a period of 2",
     "2;2;2;1;4;0;0;0;0\n1;1;1;0\npaths:\n1\nsplits:\n2;1;1;0\npaths:\n1\nsplits:\n", 1},
    // Split links must be equal, but the branches force 2 and 3 apart from link 1.
    {"a split row of unequal branches",
     "1;10;8;1;4;0;0;0;0\n1;1;2;1\npaths:\n1;2;0;0\n1;3;4;0\nsplits:\n2;4;0;0\n", 1},
    {"a split row that cannot hold",
     "1;3;8;1;4;0;0;0;0\n1;1;2;1\npaths:\n1;2;0;0\n1;3;4;0\nsplits:\n1;4;0;0\n", -1},
};

class SolverAnswer : public testing::TestWithParam<answer_case> {};

TEST_P(SolverAnswer, Check) {
  setup s(GetParam().input);
  generate(s.t.get(), 1, s.t->max_number_frames);
  EXPECT_EQ(smt::check(s.t->ctx), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Constraints, SolverAnswer, testing::ValuesIn(answer_cases),
                         [](const testing::TestParamInfo<answer_case>& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character of the case's name becomes an underscore.
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(SwitchMemory, HopDistanceBetweenOneAndFour) {
  setup s("1;20;4;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n");
  generate(s.t.get(), 1, 1);
  // Pins hop 1 at 10 and hop 2 at 10 + d, between push and pop, so each distance is tried on its
  // own. Path order demands d >= 1 and switch memory d <= 4. The bound of 20 admits 15, so d = 5
  // fails on switch memory alone.
  for (int d : {-1, 0, 1, 4, 5}) {
    smt::push(s.t->ctx);
    smt::assert_formula(s.t->ctx, smt::mk_eq(s.t->ctx, s.t->y_offset_var[1][1], smt::mk_num(s.t->ctx, 10)));
    smt::assert_formula(s.t->ctx,
                        smt::mk_eq(s.t->ctx, s.t->y_offset_var[1][2], smt::mk_num(s.t->ctx, 10 + d)));
    EXPECT_EQ(smt::check(s.t->ctx), d >= 1 && d <= 4 ? 1 : -1) << d;
    smt::pop(s.t->ctx);
  }
}

TEST(UserDependent, EmptyTableAssertsNothing) {
  setup s(two_frames);
  s.new_log();
  testing::internal::CaptureStderr();
  // With number_dependencies at 0, nothing is traced or asserted and the result is 0.
  EXPECT_EQ(mk_user_dependent(s.t.get()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(s.new_log(), "");
}

TEST(UserDependent, RecordsAssertTheirDelayModulo50) {
  setup s(two_frames);
  s.new_log();
  // Each record holds frame, link, frame, link and delay, stored from index 1. Its atom is: first
  // pair's offset + delay % 50 <= second pair's offset. C++'s % keeps the sign, so 73 gives 23,
  // -73 gives -23 and 50 gives 0.
  const int records[][5] = {{1, 1, 2, 2, 73}, {2, 4, 1, 7, -73}, {1, 8, 1, 4, 50}};
  for (int d = 0; d < 3; ++d)
    for (int f = 0; f < 5; ++f) s.t->dependencies[d + 1][f] = records[d][f];
  s.t->number_dependencies = 3;
  EXPECT_EQ(mk_user_dependent(s.t.get()), 0);
  EXPECT_EQ(s.new_log(),
            "(assert (<= (+ offset_1_1 23) offset_2_2))\n"
            "(assert (<= (+ offset_2_4 (- 23)) offset_1_7))\n"
            "(assert (<= (+ offset_1_8 0) offset_1_4))\n");
}

TEST(UserDependent, RecordNamingAnUnusedLinkEndsTheRun) {
  // Bad second records: frame 1 on link 3, which it does not use; frame 2 on link 7, which it does
  // not use; frame 0; frame 2001; and link 0.
  const int records[][5] = {
      {1, 3, 2, 2, 5}, {1, 1, 2, 7, 5}, {0, 1, 2, 2, 5}, {1, 1, 2001, 2, 5}, {1, 0, 2, 2, 1}};
  for (const auto& r : records) {
    setup s(two_frames);
    s.new_log();
    s.t->dependencies[1][0] = 1;  // a sound record first: it is asserted before the bad one
    s.t->dependencies[1][1] = 1;
    s.t->dependencies[1][2] = 2;
    s.t->dependencies[1][3] = 4;
    for (int f = 0; f < 5; ++f) s.t->dependencies[2][f] = r[f];
    s.t->number_dependencies = 2;
    testing::internal::CaptureStderr();
    // The run returns 1 and prints the bad record's index and first four fields on standard error,
    // while the sound record's atom is already in the log.
    EXPECT_EQ(mk_user_dependent(s.t.get()), 1);
    char line[200];
    std::snprintf(line, sizeof line, "dependency: 2, 0: %d, 1: %d, 2: %d, 3: %d \n", r[0], r[1], r[2], r[3]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_EQ(s.new_log(), "(assert (<= (+ offset_1_1 0) offset_2_4))\n");
  }
}

}  // namespace
