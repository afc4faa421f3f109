// The window loop against scripted check results, and the abort timeout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_util.h"

using namespace mirelo;
using namespace mirelo_test;

namespace {

// Results handed out by scripted_check in order, one per solver check; run_loop sets both before
// each run.
std::vector<int> script;
size_t script_pos = 0;

// Replaces the solver check: returns the next scripted result, where 1 counts as solved and both
// -1 and 0 count as failed, and fails the test with -1 once the script runs out.
int scripted_check(smt::context*) {
  if (script_pos >= script.size()) {
    ADD_FAILURE() << "more checks than scripted";
    return -1;
  }
  return script[script_pos++];
}

// Everything one run of the window loop leaves behind: its status, captured stdout and stderr, the
// solver's log and the window_loop state afterwards.
struct loop_run {
  int status;
  int timed_out = 0;
  std::string out, err, log;
  window_loop w;
};

// Frames without links: the loop's own lines are all that is printed.
tables_ptr frames(int n) {
  tables_ptr t = fresh_tables();
  t->max_number_frames = n;
  for (int k = 1; k <= n; ++k) t->rand_msgs[k] = k;
  return t;
}

// Runs the window loop on a fresh context whose log records every push and pop, with the solver
// check replaced by scripted_check; lines starting with It's are masked into start_line so the
// output can be compared exactly.
loop_run run_loop(tables* t, int feed_size, std::vector<int> results, bool dispatch = true) {
  script = std::move(results);
  script_pos = 0;
  std::string log = temp_dir() + "/loop.log";
  t->ctx = smt::mk_context();
  smt::enable_log_file(t->ctx, log.c_str());
  t->ynat = smt::mk_type(t->ctx, "int");
  loop_run r;
  r.w.feed_size = feed_size;
  r.w.dispatch = dispatch;
  r.w.check = scripted_check;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = run_window_loop(t, &r.w);
  r.out = mask_lines(testing::internal::GetCapturedStdout(), "It\u2019s ");
  r.err = testing::internal::GetCapturedStderr();
  r.log = read_file(log);
  // Every scripted result must have been used, so a loop that stops early fails here.
  EXPECT_EQ(script_pos, script.size()) << "checks left unused";
  return r;
}

const char start_line[] = "<It\u2019s ...>\n";

// Windows of four: 1-4, 5-8 and 9-12 are solved and pushed; 13-16 fails, so the loop goes back to
// the level of 9-12 and widens the window to 9-16 with bt_start 2, and that window is solved and
// takes level 2's slot again.
TEST(WindowLoop, WorkedExampleSixteenFramesFourthWindowFails) {
  tables_ptr t = frames(16);
  loop_run r = run_loop(t.get(), 4, {1, 1, 1, -1, 1});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(start_line) +
                       "==== head: 1, tail: 4 ====\n"
                       "(push) bt_start: 1, head: 1, tail: 4, bt_ptr: 1 stack: 4, bt_ptr new: 2\n"
                       "==== head: 5, tail: 8 ====\n"
                       "(push) bt_start: 1, head: 5, tail: 8, bt_ptr: 2 stack: 8, bt_ptr new: 3\n"
                       "==== head: 9, tail: 12 ====\n"
                       "(push) bt_start: 1, head: 9, tail: 12, bt_ptr: 3 stack: 12, bt_ptr new: 4\n"
                       "==== head: 13, tail: 16 ====\n"
                       "(pop) bt_start: 1, head: 9, tail: 16, bt_ptr: 2 stack: 8\n"
                       "==== head: 9, tail: 16 ====\n"
                       "(push) bt_start: 2, head: 9, tail: 16, bt_ptr: 2 stack: 16, bt_ptr new: 3\n" +
                       start_line);
  EXPECT_EQ(r.w.bt_count, 1);
  EXPECT_EQ(r.w.finished_code, 1);
  EXPECT_EQ(r.w.max_bt_ctr, 0);
  // Levels: three opened, the failed window's and the one before it closed, one reopened.
  EXPECT_EQ(r.log, "(set-logic QF_LIA)\n(push 1)\n(push 1)\n(push 1)\n(pop 1)\n(pop 1)\n(push 1)\n");
  // The retry overwrote slot 2, once 8, with 16, and slot 3, once 12, now holds 0.
  EXPECT_EQ(t->tail_stack[1], 4);
  EXPECT_EQ(t->tail_stack[2], 16);
  EXPECT_EQ(t->tail_stack[3], 0);
}

// After 13-16 and 9-16 fail, the loop reaches one more level back to 5-16; when that fails too, it
// prints the failure line and returns 1, and two pops in a row still leave bt_count at 1.
TEST(WindowLoop, FurtherFailuresReachOneLevelBackEach) {
  tables_ptr t = frames(16);
  loop_run r = run_loop(t.get(), 4, {1, 1, 1, -1, -1, -1});
  EXPECT_EQ(r.status, 1);
  const std::string out = r.out;
  const std::string tail_part =
      "(pop) bt_start: 1, head: 9, tail: 16, bt_ptr: 2 stack: 8\n"
      "==== head: 9, tail: 16 ====\n"
      "(pop) bt_start: 2, head: 5, tail: 16, bt_ptr: 1 stack: 4\n"
      "==== head: 5, tail: 16 ====\n"
      "TT schedule unsuccessful\n";
  ASSERT_GE(out.size(), tail_part.size());
  EXPECT_EQ(out.substr(out.size() - tail_part.size()), tail_part);
  EXPECT_EQ(r.w.bt_count, 1);
}

// With 20 frames, 9-16 is solved as one widened window at level 2; when 17-20 fails, that level is
// closed whole and the window restarts at head 5, not 9, with bt_start back at 1.
TEST(WindowLoop, LevelHoldingTwoWindowsIsClosedWhole) {
  tables_ptr t = frames(20);
  loop_run r = run_loop(t.get(), 4, {1, 1, 1, -1, 1, -1, 1});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("==== head: 17, tail: 20 ====\n"
                       "(pop) bt_start: 1, head: 5, tail: 20, bt_ptr: 1 stack: 4\n"
                       "==== head: 5, tail: 20 ====\n"
                       "(push) bt_start: 2, head: 5, tail: 20, bt_ptr: 1 stack: 20, bt_ptr new: 2\n"),
            std::string::npos)
      << r.out;
  // Two separate failures, each followed by a solved retry, give bt_count 2.
  EXPECT_EQ(r.w.bt_count, 2);
}

// One row of the parameterized table: frame count, window size, scripted results and the expected
// status.
struct limit_case {
  const char* name;
  int frames;
  int feed_size;
  std::vector<int> results;
  int status;
  std::string out;  // stdout between the two timing lines (or after the first)
};

// The 61 and 62 rows bracket where widening stops: a failed 123-183 widens to 62-183, while a
// failed 125-186 ends the run with no pop at all, and the widened 62-183 failing again also ends
// it.
const limit_case limit_cases[] = {
    {"two windows both solved",
     8,
     4,
     {1, 1},
     0,
     "==== head: 1, tail: 4 ====\n(push) bt_start: 1, head: 1, tail: 4, bt_ptr: 1 stack: 4, bt_ptr new: 2\n"
     "==== head: 5, tail: 8 ====\n(push) bt_start: 1, head: 5, tail: 8, bt_ptr: 2 stack: 8, bt_ptr new: 3\n"},
    {"first window fails", 8, 4, {-1}, 1, "==== head: 1, tail: 4 ====\nTT schedule unsuccessful\n"},
    {"undecided counts as failed", 8, 4, {0}, 1, "==== head: 1, tail: 4 ====\nTT schedule unsuccessful\n"},
    {"failure right after the first window",
     8,
     4,
     {1, -1},
     1,
     "==== head: 1, tail: 4 ====\n(push) bt_start: 1, head: 1, tail: 4, bt_ptr: 1 stack: 4, bt_ptr new: 2\n"
     "==== head: 5, tail: 8 ====\nTT schedule unsuccessful\n"},
    {"failure right after the first window of one frame",
     3,
     1,
     {1, -1},
     1,
     "==== head: 1, tail: 1 ====\n(push) bt_start: 1, head: 1, tail: 1, bt_ptr: 1 stack: 1, bt_ptr new: 2\n"
     "==== head: 2, tail: 2 ====\nTT schedule unsuccessful\n"},
    {"window of 61 positions is widened",
     183,
     61,
     {1, 1, -1, 1},
     0,
     "==== head: 1, tail: 61 ====\n(push) bt_start: 1, head: 1, tail: 61, bt_ptr: 1 stack: 61, bt_ptr new: "
     "2\n"
     "==== head: 62, tail: 122 ====\n"
     "(push) bt_start: 1, head: 62, tail: 122, bt_ptr: 2 stack: 122, bt_ptr new: 3\n"
     "==== head: 123, tail: 183 ====\n(pop) bt_start: 1, head: 62, tail: 183, bt_ptr: 1 stack: 61\n"
     "==== head: 62, tail: 183 ====\n"
     "(push) bt_start: 2, head: 62, tail: 183, bt_ptr: 1 stack: 183, bt_ptr new: 2\n"},
    {"window of 62 positions stops",
     186,
     62,
     {1, 1, -1},
     1,
     "==== head: 1, tail: 62 ====\n(push) bt_start: 1, head: 1, tail: 62, bt_ptr: 1 stack: 62, bt_ptr new: "
     "2\n"
     "==== head: 63, tail: 124 ====\n"
     "(push) bt_start: 1, head: 63, tail: 124, bt_ptr: 2 stack: 124, bt_ptr new: 3\n"
     "==== head: 125, tail: 186 ====\nTT schedule unsuccessful\n"},
    {"widened window beyond 61 positions stops",
     183,
     61,
     {1, 1, -1, -1},
     1,
     "==== head: 1, tail: 61 ====\n(push) bt_start: 1, head: 1, tail: 61, bt_ptr: 1 stack: 61, bt_ptr new: "
     "2\n"
     "==== head: 62, tail: 122 ====\n"
     "(push) bt_start: 1, head: 62, tail: 122, bt_ptr: 2 stack: 122, bt_ptr new: 3\n"
     "==== head: 123, tail: 183 ====\n(pop) bt_start: 1, head: 62, tail: 183, bt_ptr: 1 stack: 61\n"
     "==== head: 62, tail: 183 ====\nTT schedule unsuccessful\n"},
    {"last shorter window",
     10,
     4,
     {1, 1, 1},
     0,
     "==== head: 1, tail: 4 ====\n(push) bt_start: 1, head: 1, tail: 4, bt_ptr: 1 stack: 4, bt_ptr new: 2\n"
     "==== head: 5, tail: 8 ====\n(push) bt_start: 1, head: 5, tail: 8, bt_ptr: 2 stack: 8, bt_ptr new: 3\n"
     "==== head: 9, tail: 10 ====\n(push) bt_start: 1, head: 9, tail: 10, bt_ptr: 3 stack: 10, bt_ptr new: "
     "4\n"},
    {"last shorter window widened",
     10,
     4,
     {1, 1, -1, 1},
     0,
     "==== head: 1, tail: 4 ====\n(push) bt_start: 1, head: 1, tail: 4, bt_ptr: 1 stack: 4, bt_ptr new: 2\n"
     "==== head: 5, tail: 8 ====\n(push) bt_start: 1, head: 5, tail: 8, bt_ptr: 2 stack: 8, bt_ptr new: 3\n"
     "==== head: 9, tail: 10 ====\n(pop) bt_start: 1, head: 5, tail: 10, bt_ptr: 1 stack: 4\n"
     "==== head: 5, tail: 10 ====\n(push) bt_start: 2, head: 5, tail: 10, bt_ptr: 1 stack: 10, bt_ptr new: "
     "2\n"},
    {"fewer frames than the window",
     3,
     4,
     {1},
     0,
     "==== head: 1, tail: 3 ====\n(push) bt_start: 1, head: 1, tail: 3, bt_ptr: 1 stack: 3, bt_ptr new: 2\n"},
    {"huge window",
     3,
     2147483647,
     {1},
     0,
     "==== head: 1, tail: 3 ====\n(push) bt_start: 1, head: 1, tail: 3, bt_ptr: 1 stack: 3, bt_ptr new: 2\n"},
    {"no frame", 0, 4, {}, 0, ""},
};

class LoopLimit : public testing::TestWithParam<limit_case> {};

// start_line is printed again only on success, and finished_code is 1 only when the last check
// answered 1; the no-frame row runs no check and leaves it at 0.
TEST_P(LoopLimit, Lines) {
  const limit_case& c = GetParam();
  tables_ptr t = frames(c.frames);
  loop_run r = run_loop(t.get(), c.feed_size, c.results);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, std::string(start_line) + c.out + (c.status == 0 ? start_line : ""));
  EXPECT_EQ(r.w.finished_code, c.results.empty() ? 0 : c.results.back() == 1 ? 1 : 0);
}

// Turns each row's name into a test name of letters, digits and underscores, so first window fails
// becomes first_window_fails.
INSTANTIATE_TEST_SUITE_P(WindowLoop, LoopLimit, testing::ValuesIn(limit_cases),
                         [](const testing::TestParamInfo<limit_case>& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Stderr shows the families in order, with one link line per link under contention-free; with
// dispatch false, the simultaneous-dispatch family is missing, and that run, whose check fails,
// has no done line.
TEST(WindowLoop, FamiliesInOrderAndDispatchLeftOutWithD) {
  tables_ptr t = frames(2);
  t->max_links = 2;
  loop_run r = run_loop(t.get(), 2, {1});
  EXPECT_EQ(r.err,
            "generating contention-free head: 1 tail: 2\n  --> start \nlink 1\nlink 2\n  --> finished \n\n"
            "generating path-dependent head: 1 tail: 2\n  --> start \n  --> finished \n\n"
            "generating switch-memory head: 1 tail: 2\n  --> start \n  --> finished \n\n"
            "generating simultaneous-dispatch head: 1 tail:2\n  --> start \n  --> finished \n\n"
            " --> done\n");
  tables_ptr u = frames(2);
  u->max_links = 1;
  loop_run d = run_loop(u.get(), 2, {-1}, false);
  EXPECT_EQ(d.err,
            "generating contention-free head: 1 tail: 2\n  --> start \nlink 1\n  --> finished \n\n"
            "generating path-dependent head: 1 tail: 2\n  --> start \n  --> finished \n\n"
            "generating switch-memory head: 1 tail: 2\n  --> start \n  --> finished \n\n");
}

// Runs the real solver check with windows of one frame, so frame 2's window is solved after frame
// 1's offsets have been read back into t->offset.
TEST(WindowLoop, RealChecksReadBackAndPin) {
  // Frame 1 has the single schedule 1, 2, 3; frame 2 must then avoid 3 on link 3.
  tables_ptr t = fresh_tables();
  std::string dir = temp_dir();
  write_file(dir + "/in.txt",
             "2;3;6;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;2;3\nsplits:\n2;1;1;0\npaths:\n4;3;0\nsplits:\n");
  testing::internal::CaptureStderr();
  ASSERT_EQ(parse_input_file(t.get(), (dir + "/in.txt").c_str()), 0);
  testing::internal::GetCapturedStderr();
  options o;
  apply_options(&o, t.get());
  t->ctx = smt::mk_context();
  t->ynat = smt::mk_type(t->ctx, "int");
  load_config(t.get(), 1, 2);
  window_loop w;
  w.feed_size = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_window_loop(t.get(), &w), 0);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(t->offset[1][1], 1);
  EXPECT_EQ(t->offset[1][2], 2);
  EXPECT_EQ(t->offset[1][3], 3);
  EXPECT_EQ(t->offset[2][4], 1);
  // Link 3 is at 3 for frame 1, so frame 2 takes 1 on link 4 and 2 on link 3.
  EXPECT_EQ(t->offset[2][3], 2);
  // The pins hold: frame 1 cannot move any more.
  smt::assert_formula(t->ctx, smt::mk_eq(t->ctx, t->y_offset_var[1][3], smt::mk_num(t->ctx, 2)));
  // Forcing frame 1's link 3 offset to 2 contradicts the pinned 3, so the check answers -1.
  EXPECT_EQ(smt::check(t->ctx), -1);
}

// ---- abort timeout ----

int raising_check(smt::context*) {
  // The signal goes straight to the handler that run_armed installed, and the run afterwards reads
  // run::timeout as 1.
  std::raise(SIGALRM);
  return 1;  // even a satisfiable answer does not count once the alarm has struck
}

// Waits for the real alarm, then lets the interrupted solver answer. The two minutes only guard
// a hang: the alarm of a second strikes long before, however loaded the machine.
int waiting_check(smt::context* ctx) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!run::timeout && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // smt::check runs on the context that run::make_context built, after the alarm has struck; the
  // test below requires its answer not to be 1.
  return smt::check(ctx);
}

// Arms the loop's abort alarm for the given seconds over eight frames in windows of four; the
// handler is installed before the context is made.
loop_run run_armed(int (*check)(smt::context*), int seconds) {
  tables_ptr t = frames(8);
  run::install_alarm_handler();
  t->ctx = run::make_context();
  t->ynat = smt::mk_type(t->ctx, "int");
  loop_run r;
  r.w.feed_size = 4;
  r.w.abort_armed = true;
  r.w.abort_seconds = seconds;
  r.w.check = check;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = run_window_loop(t.get(), &r.w);
  // alarm(0) cancels any alarm still pending, such as the seven seconds that the raised signal
  // made unneeded, before the handler goes back to default.
  alarm(0);
  r.out = mask_lines(testing::internal::GetCapturedStdout(), "It\u2019s ");
  r.err = testing::internal::GetCapturedStderr();
  // run::timeout is read before SIGALRM's action is reset to default.
  r.timed_out = run::timeout;
  signal(SIGALRM, SIG_DFL);
  return r;
}

TEST(AbortTimeout, SignalDuringTheCheckEndsTheRun) {
  loop_run r = run_armed(raising_check, 7);
  EXPECT_EQ(r.status, 1);
  // Output stops after the first window's header, with no push line and no failure line.
  EXPECT_EQ(r.out, std::string(start_line) + "==== head: 1, tail: 4 ====\n");
  const std::string tail_part = " --> done\naborted after 7 seconds\n";
  ASSERT_GE(r.err.size(), tail_part.size());
  // The seconds printed are abort_seconds, 7, though the signal came at once.
  EXPECT_EQ(r.err.substr(r.err.size() - tail_part.size()), tail_part);
  EXPECT_EQ(r.timed_out, 1);
}

TEST(AbortTimeout, RealAlarmInterruptsTheSolver) {
  // A one-second alarm strikes while waiting_check sleeps, and the solver it then calls is
  // interrupted.
  loop_run r = run_armed(waiting_check, 1);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.timed_out, 1);
  EXPECT_EQ(r.out, std::string(start_line) + "==== head: 1, tail: 4 ====\n");  // not "unsuccessful"
  EXPECT_EQ(r.w.finished_code, 0);  // the interrupted check did not answer 1
  const std::string tail_part = "  --> finished \n\naborted after 1 seconds\n";
  ASSERT_GE(r.err.size(), tail_part.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail_part.size()), tail_part);
}

}  // namespace
