// End-to-end runs of the built mirelo on small networks: console streams, exit status and
// output files, the schedule checked against its constraints, and the files read back by
// the real z3 and gnuplot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "support/file_systems.h"
#include "test_util.h"

using namespace mirelo_test;
using test_support::ends_with;
using test_support::tool_present;

namespace {

const std::string fixtures = FIXTURE_DIR;
const std::string examples = EXAMPLES_DIR;

using result = test_support::run_result;
using test_support::run_in;
using test_support::spawn_in;

result run_mirelo(const std::string& dir, const std::vector<std::string>& args) {
  return run_in(dir, MIRELO_BIN, args, "mirelo");
}

// A fresh directory holding a copy of the fixture.
std::string dir_with(const std::string& fixture) {
  std::string dir = temp_dir();
  write_file(dir + "/" + fixture, read_file(fixtures + "/" + fixture));
  return dir;
}

// The clock lines as the golden files show them.
std::string mask_times(const std::string& text) { return test_support::mask_clock_lines(text); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

// ---- a run whose schedule is unique, compared byte for byte ----

TEST(EndToEnd, UniqueScheduleEveryStreamAndFile) {
  std::string dir = dir_with("unique.txt");
  result r = run_mirelo(dir, {"-f", "2", "-o", "run", "unique.txt"});
  const std::string expected = fixtures + "/unique.expected/";
  EXPECT_EQ(r.status, 0);
  test_support::expect_golden(mask_times(r.out), expected + "stdout");
  test_support::expect_golden(r.err, expected + "stderr");
  for (const char* f : {"run.off", "run.mtx", "run.plt", "run.rlt"})
    test_support::expect_golden(mask_times(read_file(dir + "/" + f)), expected + f);
  EXPECT_FALSE(file_exists(dir + "/run.log"));
}

TEST(EndToEnd, SmallRunStaysSmallInMemory) {
#ifdef MIRELO_SANITIZED
  GTEST_SKIP() << "resident memory is not meaningful under the sanitizers";
#endif
  std::string dir = dir_with("unique.txt");
  result r = run_mirelo(dir, {"unique.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(r.max_rss_kb, 64 * 1024) << "resident set in KiB";
}

// ---- refused command lines and input: exit status 1, nothing asked of the solver ----

struct refused_run {
  const char* name;
  std::vector<std::string> args;
  std::string input;    // written as in.txt when not empty
  std::string out;      // whole standard output
  std::string err_end;  // end of standard error
};

const std::string file_echo_end =
    "  --> finished \n\ninput file: \nmax_number_frames: 3\nmax_time: 3\nmax_links: 8\nhop_delay: 1\n"
    "switch_mem: 4\nmax_end_to_end: 100\n\nbreakpoint \nbreakpoint 2 \n";
const char usage_text[] =
    "Invalid Arguments: \n -n: number of frames to be scheduled \n -t: period \n -s: max allowed duration "
    "within "
    "switch \n -e: max allowed end-to-end latency \n -o: outputfile \n -l  enable YICES log file \n -a: "
    "abort "
    "timeout \n -d  diable simultaneous dispatch constraints \n -u: generate user implied constraints \n -f "
    "SMT-feed size\n";

const refused_run refused_runs[] = {
    {"no operand", {"-l"}, "", "parse_input_file \n", "Error, file not found \n"},
    {"input file missing", {"-l", "absent.txt"}, "", "parse_input_file \n", "Error, file not found \n"},
    {"unknown option", {"-l", "-x", "unique.txt"}, "", "", usage_text},
    {"option without value", {"unique.txt", "-f"}, "", "", usage_text},
    {"frame count above 2000",
     {"-l", "-n", "2001", "unique.txt"},
     "",
     "parse_input_file \n",
     file_echo_end + "mirelo : EXIT_FAILURE, max_number_frames must be <= 2000\n"},
    {"period above 40000",
     {"-l", "-t", "40001", "unique.txt"},
     "",
     "parse_input_file \n",
     file_echo_end + "mirelo : EXIT_FAILURE, max_time must be <= 40000\n"},
    {"switch memory above 100",
     {"-l", "-s", "101", "unique.txt"},
     "",
     "parse_input_file \n",
     file_echo_end + "mirelo : EXIT_FAILURE, max_switch_mem must be <= 100\n"},
    {"end to end below 0",
     {"-l", "-e", "-1", "unique.txt"},
     "",
     "parse_input_file \n",
     file_echo_end + "mirelo : EXIT_FAILURE, max_end_to_end must be <= 5000\n"},
    {"feed size 0",
     {"-l", "-f", "0", "unique.txt"},
     "",
     "parse_input_file \n",
     file_echo_end + "mirelo : EXIT_FAILURE, feed_size must be >= 1\n"},
    {"base name too long",
     {"-l", "-o", std::string(196, 'o'), "unique.txt"},
     "",
     "parse_input_file \n",
     "max_end_to_end: 100\n\nmirelo : EXIT_FAILURE, output base name must be <= 195 characters\n"},
    {"file with fewer records than announced",
     {"-l", "in.txt"},
     "2;9;4;1;4;0;0;0;0\n1;1;0;0\npaths:\nsplits:\n",
     "parse_input_file \n",
     "read >> splits: match\nError, frame 2: record cannot be read\n"},
    {"negative link count",
     {"-l", "in.txt"},
     "1;9;-4;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n",
     "parse_input_file \n",
     "Process file \n  --> start\nError, max_links -4 is negative\n"},
    // Read on, the split row would be read as frame 2's record, frame 2's swallowed.
    {"negative split count",
     {"-l", "in.txt"},
     "2;1000;10;1;4;100;0;0;0\n1;64;2;-1\npaths:\n1;4;7;0;0\n1;4;8;0;0\nsplits:\n4;5;0;0;0\n"
     "2;128;1;0\npaths:\n2;4;0;0;0\nsplits:\n",
     "parse_input_file \n",
     "read >> current_frame: 1; length: 64; number_paths: 2; number_splits: -1\n"
     "Error, frame 1: number_splits -1 is negative\n"},
    {"entry beyond the links",
     {"-l", "in.txt"},
     "1;9;4;1;4;0;0;0;0\n1;1;1;0\npaths:\n1;9\nsplits:\n",
     "parse_input_file \n",
     "Error, frame 1: path row 1 entry 2 is 9, outside 0..4\n"},
    {"link beyond the row length",
     {"-l", "in.txt"},
     "1;9;1;1;4;0;0;0;0\n1;1;1;0\npaths:\n1\nsplits:\n",
     "parse_input_file \n",
     "Error, frame 1: path row 1 entry 1 is 1, beyond the row length 0\n"},
    {"endless input of NUL bytes",
     {"-l", "/dev/zero"},
     "",
     "parse_input_file \n",
     "Process file \n  --> start\nError, network parameter line cannot be read\n"},
};

class Refused : public testing::TestWithParam<refused_run> {};

TEST_P(Refused, ExitStatusAndMessages) {
  const refused_run& c = GetParam();
  std::string dir = dir_with("unique.txt");
  if (!c.input.empty()) write_file(dir + "/in.txt", c.input);
  result r = run_mirelo(dir, c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, c.out);
  EXPECT_TRUE(ends_with(r.err, c.err_end)) << r.err;
  // No solver context was made: -l would have opened its log.
  for (const char* f : {"unique.txt.log", "in.txt.log", "absent.txt.log", ".log"})
    EXPECT_FALSE(file_exists(dir + "/" + f)) << f;
  // Nor any other output file.
  const std::set<std::string> files = test_support::files_in(dir);
  std::set<std::string> inputs = {"unique.txt"};
  if (!c.input.empty()) inputs.insert("in.txt");
  EXPECT_EQ(files, inputs);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Refused, testing::ValuesIn(refused_runs), case_name<refused_run>);

// Under any address-space limit a run ends with its files as without a limit, or with exit
// status 1, one line that says what the memory was for, and no output file but the log.
TEST(EndToEnd, LowMemoryEndsWithAMessage) {
#ifdef MIRELO_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
  const auto seen =
      test_support::sweep_memory_limits(MIRELO_BIN, "mirelo", {"-l", "-o", "run", "network.txt"},
                                        {{"network.txt", read_file(fixtures + "/network.txt")}}, "run.log");
  EXPECT_GT(seen.count("mirelo: not enough memory for the tables"), 0u);
  EXPECT_GT(seen.count("mirelo: not enough memory for the solver"), 0u);
  EXPECT_GT(seen.count("ok"), 0u);
}

// ---- outputs that cannot be written: the run goes on, and ends with status 1 ----

const std::string not_found = "Error, file not found \n";
const std::string counters = "max_bt_ctr: 0\nbt_count: 0\nenable_user_dependent_flag: 0\nmax_util: 0\n";

TEST(EndToEnd, OutputFolderThatDoesNotExist) {
  std::string dir = dir_with("unique.txt");
  result r = run_mirelo(dir, {"-l", "-f", "2", "-o", "absent/run", "unique.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.out, "VL 3, Frame Length: 32\n\n" + counters)) << r.out;
  EXPECT_TRUE(ends_with(r.err, not_found + not_found + not_found + not_found)) << r.err;
  // The log is reported as soon as it cannot be opened, and the run goes on without it.
  EXPECT_NE(r.err.find("max_end_to_end: 100\n\nError, cannot write solver log absent/run.log\nbreakpoint \n"),
            std::string::npos)
      << r.err;
}

// A full disk: every output name leads to /dev/full, so each write fails on the way out.
TEST(EndToEnd, OutputsOnAFullDisk) {
  std::string dir = dir_with("unique.txt");
  for (const char* suffix : {".off", ".mtx", ".plt", ".rlt", ".log"})
    std::filesystem::create_symlink("/dev/full", dir + "/run" + suffix);
  result r = run_mirelo(dir, {"-l", "-f", "2", "-o", "run", "unique.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      ends_with(r.out,
                "Generate Offset File run.off\n  --> start\nGenerate Matrix File run.mtx\n  --> start\n"
                "Generate GNUplot file run.plt \n  --> start\nGenerate Results file run.rlt \n  --> start\n" +
                    counters))
      << r.out;
  EXPECT_TRUE(ends_with(
      r.err, not_found + not_found + not_found + not_found + "Error, cannot write solver log run.log\n"))
      << r.err;

  // A run that stops early still says that its log could not be written.
  write_file(dir + "/unschedulable.txt", read_file(fixtures + "/unschedulable.txt"));
  std::filesystem::create_symlink("/dev/full", dir + "/unschedulable.txt.log");
  result stop = run_mirelo(dir, {"-l", "-f", "1", "unschedulable.txt"});
  EXPECT_EQ(stop.status, 1);
  EXPECT_TRUE(ends_with(stop.out, "TT schedule unsuccessful\n"));
  EXPECT_TRUE(ends_with(stop.err, "Error, cannot write solver log unschedulable.txt.log\n")) << stop.err;
}

// A file-size limit on every file of the run, its console's included (as `ulimit -f` sets it),
// beyond the console and the other files and within the log: at the end of a line of the log
// (the next write starts at the limit, which raises SIGXFSZ), a byte past it (the next line
// comes short) and a byte short of the whole log. With SIGXFSZ at its default and ignored, the
// log keeps the whole lines that fit, and the run goes on as without the limit and ends as for
// a log that cannot be written.
TEST(EndToEnd, SolverLogAtAFileSizeLimit) {
  const std::vector<std::string> args = {"-l", "-o", "run", "network.txt"};
  const char* files[] = {"run.off", "run.mtx", "run.plt", "run.rlt"};
  const std::string message = "Error, cannot write solver log run.log\n";
  const std::string whole_dir = dir_with("network.txt");
  const result whole = run_mirelo(whole_dir, args);
  ASSERT_EQ(whole.status, 0);
  const std::string log = read_file(whole_dir + "/run.log");
  size_t others = std::max(whole.out.size(), whole.err.size() + message.size());
  for (const char* f : files) others = std::max(others, read_file(whole_dir + "/" + f).size());
  const size_t line_end = log.find('\n', others) + 1;
  ASSERT_LT(line_end + 1, log.size());
  for (size_t limit : {line_end, line_end + 1, log.size() - 1})
    for (bool ignored : {false, true}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + (ignored ? ", SIGXFSZ ignored" : ""));
      const std::string dir = dir_with("network.txt");
      const result r = test_support::run_with_file_size_limit(dir, MIRELO_BIN, args, "mirelo",
                                                              static_cast<long>(limit), ignored);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(mask_times(r.out), mask_times(whole.out));
      EXPECT_EQ(r.err, whole.err + message);
      for (const char* f : files)
        EXPECT_EQ(mask_times(read_file(dir + "/" + f)), mask_times(read_file(whole_dir + "/" + f))) << f;
      EXPECT_EQ(read_file(dir + "/run.log"), test_support::whole_lines_within(log, limit));
    }
}

// ---- a schedule that cannot be found ----

TEST(EndToEnd, UnschedulableWindowWidensThenStops) {
  std::string dir = dir_with("unschedulable.txt");
  result r = run_mirelo(dir, {"-f", "1", "-l", "unschedulable.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      mask_times(r.out),
      "parse_input_file \nload_config \n<It\u2019s ...>\n"
      "==== head: 1, tail: 1 ====\n(push) bt_start: 1, head: 1, tail: 1, bt_ptr: 1 stack: 1, bt_ptr new: 2\n"
      "==== head: 2, tail: 2 ====\n(push) bt_start: 1, head: 2, tail: 2, bt_ptr: 2 stack: 2, bt_ptr new: 3\n"
      "==== head: 3, tail: 3 ====\n(pop) bt_start: 1, head: 2, tail: 3, bt_ptr: 1 stack: 1\n"
      "==== head: 2, tail: 3 ====\nTT schedule unsuccessful\n");
  for (const char* f : {".off", ".mtx", ".plt", ".rlt"})
    EXPECT_FALSE(file_exists(dir + "/unschedulable.txt" + f)) << f;
  if (!tool_present("z3")) GTEST_SKIP() << "z3 is not installed";
  result z = run_in(dir, "z3", {"-smt2", "unschedulable.txt.log"});
  EXPECT_EQ(z.out, "sat\nsat\nunsat\nunsat\n");
}

// Eleven frames that must pairwise differ in ten offsets, without two of them sharing more
// than one link: each pair of frames has a link of its own, and a split row gives all links
// of a frame one offset. No link holds more frames than offsets, so only Z3's search (a
// pigeonhole problem, far beyond a second) can refute the window.
std::string hidden_pigeonhole() {
  const int frames = 11, links = frames * (frames - 1) / 2, row = links / 2;
  std::vector<std::vector<int>> of(frames + 1);
  for (int a = 1, link = 1; a <= frames; ++a)
    for (int b = a + 1; b <= frames; ++b, ++link) of[a].push_back(link), of[b].push_back(link);
  auto padded = [&](const std::vector<int>& ls) {
    std::string t;
    for (int i = 0; i < row; ++i)
      t += (i ? ";" : "") + std::to_string(i < static_cast<int>(ls.size()) ? ls[i] : 0);
    return t + "\n";
  };
  std::string text = std::to_string(frames) + ";" + std::to_string(frames - 1) + ";" + std::to_string(links) +
                     ";1;4;0;0;0;0\n";
  for (int k = 1; k <= frames; ++k) {
    text += std::to_string(k) + ";64;" + std::to_string(of[k].size()) + ";1\npaths:\n";
    for (int link : of[k]) text += padded({link});
    text += "splits:\n" + padded(of[k]);
  }
  return text;
}

TEST(EndToEnd, AbortTimeoutOnAHardWindow) {
  std::string dir = temp_dir();
  write_file(dir + "/hard.txt", hidden_pigeonhole());
  result r = run_mirelo(dir, {"-f", "11", "-a", "1", "hard.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(ends_with(r.err, "  --> finished \n\naborted after 1 seconds\n"))
      << r.err.substr(r.err.size() - 200);
  EXPECT_TRUE(ends_with(mask_times(r.out), "==== head: 1, tail: 11 ====\n")) << r.out;
  // Soon after the alarm, in the run's own time, which no load on the machine stretches (the
  // alarm strikes a second on the wall into the check, and the search uses no more than that);
  // the time on the wall has a margin that no load reaches.
  EXPECT_LT(r.cpu_seconds, 10.0);
  EXPECT_LT(r.seconds, 120.0);
  EXPECT_FALSE(file_exists(dir + "/hard.txt.rlt"));
}

// More frames on a link than it has offsets: known by counting, so the run ends at once,
// whether the windows grow back to the first one or the first window already holds them all.
struct overloaded_run {
  const char* name;
  std::string input;
  std::vector<std::string> args;
  std::string out;  // standard output, clock lines masked
};

std::string frames_on_one_link(int frames, int period) {
  std::string text = std::to_string(frames) + ";" + std::to_string(period) + ";2;1;4;0;0;0;0\n";
  for (int k = 1; k <= frames; ++k) text += std::to_string(k) + ";64;1;0\npaths:\n1\nsplits:\n";
  return text;
}

const std::string start_lines = "parse_input_file \nload_config \n<It\u2019s ...>\n";

const overloaded_run overloaded_runs[] = {
    {"thirty frames in windows of four",
     "",
     {"overloaded.txt"},
     start_lines +
         "==== head: 1, tail: 4 ====\n(push) bt_start: 1, head: 1, tail: 4, bt_ptr: 1 stack: 4, bt_ptr new: "
         "2\n"
         "==== head: 5, tail: 8 ====\n(push) bt_start: 1, head: 5, tail: 8, bt_ptr: 2 stack: 8, bt_ptr new: "
         "3\n"
         "==== head: 9, tail: 12 ====\n(push) bt_start: 1, head: 9, tail: 12, bt_ptr: 3 stack: 12, bt_ptr "
         "new: 4\n"
         "==== head: 13, tail: 16 ====\n(push) bt_start: 1, head: 13, tail: 16, bt_ptr: 4 stack: 16, bt_ptr "
         "new: 5\n"
         "==== head: 17, tail: 20 ====\n(pop) bt_start: 1, head: 13, tail: 20, bt_ptr: 3 stack: 12\n"
         "==== head: 13, tail: 20 ====\n(pop) bt_start: 2, head: 9, tail: 20, bt_ptr: 2 stack: 8\n"
         "==== head: 9, tail: 20 ====\n(pop) bt_start: 3, head: 5, tail: 20, bt_ptr: 1 stack: 4\n"
         "==== head: 5, tail: 20 ====\nTT schedule unsuccessful\n"},
    {"thirty frames in one window",
     "",
     {"-f", "30", "overloaded.txt"},
     start_lines + "==== head: 1, tail: 30 ====\nTT schedule unsuccessful\n"},
    // The alarm only ends a search that the counting would miss: five minutes, which no load
    // brings the run near.
    {"twenty frames on a link of nineteen offsets",
     frames_on_one_link(20, 19),
     {"-f", "20", "-a", "300", "in.txt"},
     start_lines + "==== head: 1, tail: 20 ====\nTT schedule unsuccessful\n"},
};

class Overloaded : public testing::TestWithParam<overloaded_run> {};

TEST_P(Overloaded, EndsAtOnceUnsuccessful) {
  const overloaded_run& c = GetParam();
  std::string dir = dir_with("overloaded.txt");
  if (!c.input.empty()) write_file(dir + "/in.txt", c.input);
  result r = run_mirelo(dir, c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(mask_times(r.out), c.out);
  // Without the counting, Z3's search runs for hours here: the run's own time, which no load
  // stretches, tells; the time on the wall has a margin that no load reaches.
  EXPECT_LT(r.cpu_seconds, 20.0);
  EXPECT_LT(r.seconds, 300.0);
  for (const char* f : {".off", ".mtx", ".plt", ".rlt"})
    EXPECT_FALSE(file_exists(dir + "/" + c.args.back() + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Overloaded, testing::ValuesIn(overloaded_runs), case_name<overloaded_run>);

// ---- Ctrl-C ----

// Twelve frames cross link 1 then link 2 and twelve the other way, in a period of 24: every
// link is exactly full, so no count of values rules the window out, and Z3 searches it for
// minutes. SIGINT during that check ends the run by the signal, with no verdict. The waits on
// the wall only guard a hang: no load on the machine stretches them that long.
TEST(EndToEnd, CtrlCDuringACheckEndsTheRun) {
  std::string dir = dir_with("crossing.txt");
  const test_support::process p = spawn_in(dir, MIRELO_BIN, {"-f", "24", "crossing.txt"}, "mirelo");
  const pid_t pid = p.pid;
  ASSERT_GT(pid, 0);
  // The last constraints of the window are built: only its check is left.
  const std::string built =
      "generating simultaneous-dispatch head: 1 tail:24\n  --> start \n  --> finished \n";
  auto waited = [start = std::chrono::steady_clock::now()] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int status = 0;
  bool ended = false, seen = false;
  while (!ended && !(seen = read_file(p.err_path).find(built) != std::string::npos) && waited() < 120) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    usleep(20 * 1000);
  }
  ASSERT_FALSE(ended) << "the run ended before its check";
  // Half a second of the run's own time after that is inside Z3's search, however loaded the
  // machine: the layer's part of the check takes milliseconds.
  const double cpu_built = test_support::cpu_seconds(pid);
  EXPECT_GE(cpu_built, 0) << "no CPU time of the run";
  while (!ended && cpu_built >= 0 && test_support::cpu_seconds(pid) < cpu_built + 0.5 && waited() < 120) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    usleep(20 * 1000);
  }
  ASSERT_FALSE(ended) << "the check ended before the signal";
  kill(pid, SIGINT);
  const double sent = waited();
  while (!ended && waited() < sent + 120) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(20 * 1000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the run went on after SIGINT";
  EXPECT_TRUE(seen) << "the constraints were not built in " << waited() << " s";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_EQ(read_file(p.out_path).find("TT schedule unsuccessful"), std::string::npos);
  EXPECT_FALSE(file_exists(dir + "/crossing.txt.rlt"));
}

// ---- the end of a run ----

// A signal sent by the preloaded call shim at one step of the write phase: as a file's
// temporary is made, as it is renamed, or between two files (the next file's lookup); see
// test_support::expect_signal_cuts_no_file. The Offset File of 300 frames is 43 KB, many
// buffers; the files are written in the order .off, .mtx, .plt, .rlt.
using test_support::write_phase_signal;

const write_phase_signal write_phase_signals[] = {
    {"CtrlCWhileTheOffsetFileIsPutInPlace", "rename", "m.off", SIGINT, 1},
    {"CtrlCBetweenTheOffsetAndMatrixFiles", "lstat", "m.mtx", SIGINT, 1},
    {"CtrlCAsTheMatrixFileIsBegun", "mkstemp", "m.mtx", SIGINT, 2},
    {"TerminateWhileTheScriptIsPutInPlace", "rename", "m.plt", SIGTERM, 3},
    {"HangUpBetweenTheScriptAndResultsFiles", "lstat", "m.rlt", SIGHUP, 3},
    {"CtrlCWhileTheResultsFileIsPutInPlace", "rename", "m.rlt", SIGINT, 4},
};

class CtrlCWhileTheFilesAreWritten : public testing::TestWithParam<write_phase_signal> {};

TEST_P(CtrlCWhileTheFilesAreWritten, CutsNone) {
  std::string dir = temp_dir();
  write_file(dir + "/tt.txt", read_file(examples + "/tt-2000.txt"));
  test_support::expect_signal_cuts_no_file(CALL_SHIM, MIRELO_BIN, "mirelo", dir,
                                           {"-n", "300", "-o", "m", "tt.txt"},
                                           {"m.off", "m.mtx", "m.plt", "m.rlt"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, CtrlCWhileTheFilesAreWritten, testing::ValuesIn(write_phase_signals),
                         case_name<write_phase_signal>);

// A temporary that cannot be made or renamed, as the shim fails its call as the system does.
// Names whose file a temporary cannot replace, or where a folder takes none, are written in
// place: the run ends as without the fault, with the same files and no temporary (a file
// mounted over the name: EBUSY; another file system: EXDEV; a folder that refuses new names:
// EACCES; names too long: ENAMETOOLONG). A temporary without room (no free inode: ENOSPC; a
// quota: EDQUOT) is not followed by an open in place, which would cut the earlier file on the
// same full disk: the file is refused, the earlier one kept, and the run ends with 1.
TEST(EndToEnd, TemporaryThatCannotBeMadeOrRenamed) {
  struct {
    const char* function;
    const char* file;
    int error;
    bool refused;
  } rows[] = {{"rename", "run.off", EBUSY, false},   {"rename", "run.rlt", EXDEV, false},
              {"mkstemp", "run.mtx", EACCES, false}, {"mkstemp", "run.plt", ENAMETOOLONG, false},
              {"mkstemp", "run.mtx", ENOSPC, true},  {"mkstemp", "run.rlt", EDQUOT, true}};
  const std::vector<std::string> args = {"-f", "2", "-o", "run", "unique.txt"};
  const std::vector<std::string> outputs = {"run.off", "run.mtx", "run.plt", "run.rlt"};
  std::string written = dir_with("unique.txt");
  const result reference = run_mirelo(written, args);
  ASSERT_EQ(reference.status, 0);
  const std::string earlier_text = "an earlier run's file, longer than some\n";
  for (const auto& row : rows) {
    for (bool earlier : {false, true}) {
      std::string dir = dir_with("unique.txt");
      if (earlier)
        for (const std::string& f : outputs) write_file(dir + "/" + f, earlier_text);
      const result r =
          run_in(dir, MIRELO_BIN, args, "mirelo", 0,
                 test_support::call_shim_environment(CALL_SHIM, row.function, row.file,
                                                     "CALL_SHIM_ERRNO=" + std::to_string(row.error)));
      const std::string where = std::string(row.function) + " " + row.file + " " + std::strerror(row.error) +
                                (earlier ? " over a file" : "");
      std::string out = mask_times(reference.out);
      std::set<std::string> names = {"unique.txt", "run.off", "run.mtx", "run.plt", "run.rlt"};
      if (row.refused) {
        // The refused file's progress lines, through its "  --> finished", are left out.
        const size_t from = out.rfind('\n', out.find(std::string(" ") + row.file)) + 1;
        const std::string finished = "  --> finished\n";
        out.erase(from, out.find(finished, from) + finished.size() - from);
        if (!earlier) names.erase(row.file);
      }
      EXPECT_EQ(r.status, row.refused ? 1 : 0) << where;
      EXPECT_EQ(mask_times(r.out), out) << where;
      EXPECT_EQ(r.err, reference.err + (row.refused ? not_found : "")) << where;
      EXPECT_EQ(test_support::files_in(dir), names) << where;
      for (const std::string& f : outputs) {
        if (row.refused && f == row.file)
          EXPECT_EQ(read_file(dir + "/" + f), earlier ? earlier_text : "") << where;
        else
          EXPECT_EQ(mask_times(read_file(dir + "/" + f)), mask_times(read_file(written + "/" + f)))
              << where << " " << f;
      }
    }
  }
}

// The same on a real full disk, which an earlier run left with no free block, and no free inode
// either: every earlier file stands as it was, and no temporary is left.
TEST(EndToEnd, EarlierFilesOnAFullDiskStandWhole) {
  if (!test_support::mount_namespace_allowed()) GTEST_SKIP() << "no mount namespace for this user";
  for (bool inodes_too : {false, true}) {
    SCOPED_TRACE(inodes_too ? "no free block nor inode" : "no free block");
    std::string dir = temp_dir();
    write_file(dir + "/tt.txt", read_file(examples + "/tt-2000.txt"));
    const auto r = test_support::run_on_a_full_disk(dir, MIRELO_BIN, {"-n", "100", "-o", "m", "../tt.txt"},
                                                    {"-n", "300", "-o", "m", "../tt.txt"}, inodes_too);
    EXPECT_EQ(r.second.status, 1) << r.second.err;
    EXPECT_TRUE(ends_with(r.second.err, not_found + not_found + not_found + not_found)) << r.second.err;
    EXPECT_EQ(r.after, r.before);
    EXPECT_EQ(r.names_after, (std::set<std::string>{"m.off", "m.mtx", "m.plt", "m.rlt"}));
  }
}

// The same for real, where the system lets the test mount (as root, in a mount namespace of its
// own): a file mounted over an output name receives the run's file.
TEST(EndToEnd, FileMountedOverAnOutputNameIsWritten) {
  std::string dir = dir_with("unique.txt");
  if (run_in(dir, "unshare", {"-m", "true"}).status != 0) GTEST_SKIP() << "no mount namespace for this user";
  const std::vector<std::string> args = {"-f", "2", "-o", "run", "unique.txt"};
  std::string written = dir_with("unique.txt");
  ASSERT_EQ(run_mirelo(written, args).status, 0);
  write_file(dir + "/volume.off", "the volume's earlier content\n");
  write_file(dir + "/run.off", "the file under the mount\n");
  std::vector<std::string> mounted = {"-m", "sh", "-c",
                                      "mount --bind volume.off run.off && exec \"$0\" \"$@\"", MIRELO_BIN};
  mounted.insert(mounted.end(), args.begin(), args.end());
  const result r = run_in(dir, "unshare", mounted);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/volume.off"), read_file(written + "/run.off"));
  EXPECT_EQ(read_file(dir + "/run.off"), "the file under the mount\n");
  EXPECT_EQ(test_support::files_in(dir),
            (std::set<std::string>{"unique.txt", "volume.off", "run.off", "run.mtx", "run.plt", "run.rlt"}));
}

// A file mounted over an output name, on a file system without room for the run's file: room
// is reserved before the copy, so the earlier content stays whole. The other files are written.
TEST(EndToEnd, FileMountedOverAnOutputNameOnAFullDisk) {
  if (!test_support::mount_namespace_allowed()) GTEST_SKIP() << "no mount namespace for this user";
  std::string dir = temp_dir();
  write_file(dir + "/tt.txt", read_file(examples + "/tt-2000.txt"));
  const std::vector<std::string> args = {"-n", "300", "-o", "run", "tt.txt"};
  std::string written = temp_dir();
  write_file(written + "/tt.txt", read_file(examples + "/tt-2000.txt"));
  ASSERT_EQ(run_mirelo(written, args).status, 0);
  const std::string earlier(5000, 'e');
  const auto r =
      test_support::run_over_a_mounted_file_on_a_full_disk(dir, "run.off", earlier, MIRELO_BIN, args);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_TRUE(ends_with(r.run.err, not_found)) << r.run.err;
  EXPECT_EQ(r.volume_after, earlier);
  for (const char* f : {"run.mtx", "run.plt", "run.rlt"})
    EXPECT_EQ(mask_times(read_file(dir + "/" + f)), mask_times(read_file(written + "/" + f))) << f;
  EXPECT_EQ(test_support::files_in(dir),
            (std::set<std::string>{"tt.txt", "run.off", "run.mtx", "run.plt", "run.rlt"}));
}

// Signals are held only while a regular file is written: an output name that is a fifo whose
// reader reads nothing leaves the run waiting in its write, and SIGTERM ends it there. The
// fifo's buffer is one page, so the Offset File fills it; the test waits for the full buffer,
// not for a time (the limit only ends a run that hangs).
TEST(EndToEnd, TerminateWhileAFifoIsWritten) {
  std::string dir = temp_dir();
  write_file(dir + "/tt.txt", read_file(examples + "/tt-2000.txt"));
  const std::string fifo = dir + "/f.off";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const test_support::process p = spawn_in(dir, MIRELO_BIN, {"-n", "300", "-o", "f", "tt.txt"}, "mirelo");
  ASSERT_GT(p.pid, 0);
  const auto start = std::chrono::steady_clock::now();
  auto waited = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  int buffered = 0;
  while ((ioctl(reader, FIONREAD, &buffered) != 0 || buffered < capacity) && waited() < 600)
    usleep(10 * 1000);
  EXPECT_EQ(buffered, capacity) << "the run never filled the fifo";
  kill(p.pid, SIGTERM);
  int status = 0;
  bool ended = false;
  const double sent = waited();
  while (!(ended = waitpid(p.pid, &status, WNOHANG) == p.pid) && waited() < sent + 600) usleep(10 * 1000);
  if (!ended) {
    kill(p.pid, SIGKILL);
    waitpid(p.pid, &status, 0);
  }
  close(reader);
  EXPECT_TRUE(ended) << "SIGTERM did not end a run that waits on a fifo";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

// A console that is a pipe, full and not read, when SIGTERM arrives while the first file is put
// in place: the console's lines stay buffered, and the held signal ends the run once the file
// stands whole (test_support::expect_full_console_holds_no_signal_off).
TEST(EndToEnd, FullConsolePipeHoldsNoSignalOff) {
  std::string dir = temp_dir();
  write_file(dir + "/tt-small.txt", read_file(examples + "/tt-small.txt"));
  test_support::expect_full_console_holds_no_signal_off(
      CALL_SHIM, MIRELO_BIN, "mirelo", dir, {"-o", "out", "tt-small.txt"}, "out.off", "Generate Offset File");
}

// A run stopped while it opens a fifo (an open that waits for the fifo's reader) has told its
// console everything up to that file.
TEST(EndToEnd, StoppedAtAFifosOpenKeepsItsConsole) {
  std::string dir = dir_with("unique.txt");
  const std::vector<std::string> args = {"-f", "2", "-o", "run", "unique.txt"};
  std::string written = dir_with("unique.txt");
  const result reference = run_mirelo(written, args);
  ASSERT_EQ(reference.status, 0);
  ASSERT_EQ(mkfifo((dir + "/run.off").c_str(), 0644), 0);
  const result r = run_in(dir, MIRELO_BIN, args, "mirelo", 0,
                          test_support::call_shim_environment(CALL_SHIM, "open", "run.off",
                                                              "CALL_SHIM_SIGNAL=" + std::to_string(SIGTERM)));
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string out = mask_times(reference.out);
  EXPECT_EQ(mask_times(r.out), out.substr(0, out.find("Generate Offset File")));
}

// A symbolic link to a file that does not exist yet: the signals are held before the open
// creates the file, so Ctrl-C at that open leaves the whole file behind the link.
TEST(EndToEnd, CtrlCAsALinkToAMissingFileIsOpened) {
  std::string dir = dir_with("unique.txt");
  const std::vector<std::string> args = {"-f", "2", "-o", "run", "unique.txt"};
  std::string written = dir_with("unique.txt");
  ASSERT_EQ(run_mirelo(written, args).status, 0);
  std::filesystem::create_symlink("target.off", dir + "/run.off");
  const result r = run_in(dir, MIRELO_BIN, args, "mirelo", 0,
                          test_support::call_shim_environment(CALL_SHIM, "open", "run.off",
                                                              "CALL_SHIM_SIGNAL=" + std::to_string(SIGINT)));
  EXPECT_EQ(r.status, 128 + SIGINT);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/run.off"));
  EXPECT_EQ(read_file(dir + "/target.off"), read_file(written + "/run.off"));
  EXPECT_FALSE(file_exists(dir + "/run.mtx"));
}

// A console that cannot be written fails the run with one line at its end; the files, the
// log and standard error are those of a run with a console.
TEST(EndToEnd, ConsoleThatCannotBeWritten) {
  const int left = test_support::pipe_without_reader();
  ASSERT_GT(left, 2);
  const auto rows = test_support::unwritable_consoles(left);
  const std::vector<std::string> args = {"-l", "-f", "2", "-o", "run", "unique.txt"};
  const std::vector<std::string> outputs = {"run.off", "run.mtx", "run.plt", "run.rlt", "run.log"};
  std::string written = dir_with("unique.txt");
  const result reference = run_mirelo(written, args);
  ASSERT_EQ(reference.status, 0);
  for (const auto& row : rows) {
    std::string dir = dir_with("unique.txt");
    std::vector<std::string> shell = {"-c", std::string("exec \"$0\" \"$@\" ") + row.redirect, MIRELO_BIN};
    shell.insert(shell.end(), args.begin(), args.end());
    const result r = run_in(dir, "sh", shell);
    EXPECT_EQ(r.status, 1) << row.redirect;
    EXPECT_EQ(r.err, reference.err + "mirelo: cannot write the console report: " + row.reason + "\n");
    for (const std::string& f : outputs)
      EXPECT_EQ(mask_times(read_file(dir + "/" + f)), mask_times(read_file(written + "/" + f)))
          << row.redirect << " " << f;
  }
  close(left);
}

// Allocations failing from each count of the end of a run on: the run ends with its files, or
// with one memory line and each file whole or absent; never by a crash in the solver's
// teardown, nor with an output file reported as not found.
TEST(EndToEnd, AllocationFailuresAtTheEndOfARun) {
#ifdef MIRELO_SANITIZED
  GTEST_SKIP() << "the sanitizers bring their own malloc";
#endif
  const auto seen = test_support::sweep_allocation_failures(
      FAILING_MALLOC, MIRELO_BIN, "mirelo", {"-l", "-o", "run", "network.txt"},
      {{"network.txt", read_file(fixtures + "/network.txt")}}, "run.log", 48);
  EXPECT_GT(seen.count("mirelo: not enough memory for the output files"), 0u);
  EXPECT_GT(seen.count("mirelo: not enough memory for the solver"), 0u);
  EXPECT_GT(seen.count("ok"), 0u);
}

// ---- a small network scheduled for real ----

struct network {
  int frames = 0, period = 0, links = 0;
  std::vector<std::vector<std::vector<int>>> paths, splits;  // [frame][row] = links
};

std::vector<int> row_links(const std::string& token) {
  std::vector<int> v;
  std::istringstream in(token);
  for (std::string piece; std::getline(in, piece, ';');)
    if (!piece.empty() && std::stoi(piece) > 0) v.push_back(std::stoi(piece));
  return v;
}

// Reads the fixture's simple layout back (one item per line, full rows).
network read_network(const std::string& text) {
  network n;
  std::vector<std::string> l = lines_of(text);
  std::sscanf(l[0].c_str(), "%d;%d;%d", &n.frames, &n.period, &n.links);
  n.paths.resize(n.frames + 1);
  n.splits.resize(n.frames + 1);
  size_t at = 1;
  for (int k = 1; k <= n.frames; ++k) {
    int id, len, np, ns;
    std::sscanf(l[at++].c_str(), "%d;%d;%d;%d", &id, &len, &np, &ns);
    ++at;  // paths:
    for (int p = 0; p < np; ++p) n.paths[k].push_back(row_links(l[at++]));
    ++at;  // splits:
    for (int s = 0; s < ns; ++s) n.splits[k].push_back(row_links(l[at++]));
  }
  return n;
}

// offset[link][frame] from the Offset File.
std::map<int, std::vector<long>> read_offsets(const std::string& text, int frames) {
  std::map<int, std::vector<long>> off;
  for (const std::string& line : lines_of(text)) {
    std::vector<long> v;
    std::istringstream in(line);
    for (std::string piece; std::getline(in, piece, ';');) v.push_back(std::stol(piece));
    EXPECT_EQ(static_cast<int>(v.size()), frames + 1) << line;
    off[static_cast<int>(v[0])] = std::vector<long>(v.begin(), v.end());
  }
  return off;
}

TEST(EndToEnd, SmallNetworkScheduledForReal) {
  std::string dir = dir_with("network.txt");
  result r = run_mirelo(dir, {"-l", "-o", "run1", "network.txt"});
  ASSERT_EQ(r.status, 0) << r.out;
  network n = read_network(read_file(fixtures + "/network.txt"));
  auto off = read_offsets(read_file(dir + "/run1.off"), n.frames);
  ASSERT_EQ(static_cast<int>(off.size()), n.links);

  std::map<int, std::set<long>> taken;  // per link, the offsets in use
  std::string mtx;
  for (int k = 1; k <= n.frames; ++k) {
    std::set<int> used;
    long latency = 0;
    for (size_t p = 0; p < n.paths[k].size(); ++p) {
      const std::vector<int>& row = n.paths[k][p];
      for (size_t q = 0; q < row.size(); ++q) {
        used.insert(row[q]);
        if (q > 0) {
          long d = off[row[q]][k] - off[row[q - 1]][k];
          EXPECT_TRUE(d >= 1 && d <= 4) << "frame " << k << " hop to link " << row[q] << ": " << d;
        }
      }
      long row_latency = (off[row.back()][k] - off[row.front()][k]) * 100;
      if (p == 0 || row_latency > latency) latency = row_latency;
    }
    for (int j = 1; j <= n.links; ++j) {
      long o = off[j][k];
      if (used.count(j)) {
        EXPECT_TRUE(o >= 1 && o <= n.period) << "frame " << k << " link " << j << ": " << o;
        EXPECT_TRUE(taken[j].insert(o).second) << "frame " << k << " shares offset " << o << " on link " << j;
      } else {
        EXPECT_EQ(o, 0) << "frame " << k << " link " << j;
      }
    }
    for (const std::vector<int>& row : n.splits[k])
      for (int link : row) EXPECT_EQ(off[link][k], off[row[0]][k]) << "frame " << k << " split link " << link;
    mtx += std::to_string(k) + ";" + std::to_string(latency) + "\n";
  }
  EXPECT_EQ(read_file(dir + "/run1.mtx"), mtx);

  std::string plt =
      "set terminal postscript;\nset output \"plot.ps\"; \nset datafile separator\";\"; \nplot ";
  for (int c = 2; c <= n.frames; ++c)
    plt += "\"run1.off\" using 1:" + std::to_string(c) + ":(\"" + std::to_string(c - 1) +
           "\") with labels notitle, \\\n ";
  plt += "\"run1.off\" using 1:13:(\"12\") with labels notitle \n ";
  EXPECT_EQ(read_file(dir + "/run1.plt"), plt);

  std::string rlt =
      "sat\n<YICES Schedule Synthesis Time: ...>\nConstraints Generation Time: 0.000000\n"
      "frames: 12, time: 12, switch_mem: 4, end_to_end: 200\n";
  std::vector<int> use(n.links + 1, 0);
  for (int k = 1; k <= n.frames; ++k) {
    std::set<int> used;
    for (const std::vector<int>& row : n.paths[k]) used.insert(row.begin(), row.end());
    for (int j : used) use[j] += 1;
  }
  for (int j = 1; j <= n.links; ++j)
    rlt += " absolute utiliztion link_" + std::to_string(j) + ": " + std::to_string(use[j]) + " \n";
  rlt += "\n<" + std::string(" Check Start Time: ...>\n<") + " Check End Time: ...>\nmax_bt_ctr: 0\n";
  const std::vector<std::string> out = lines_of(r.out);
  std::string bt_line;
  for (const std::string& line : out)
    if (line.rfind("bt_count: ", 0) == 0) bt_line = line;
  rlt += bt_line + "\n";
  EXPECT_EQ(mask_times(read_file(dir + "/run1.rlt")), rlt);

  // The solver log replays to the same answers as the run's windows.
  if (!tool_present("z3")) GTEST_SKIP() << "z3 is not installed";
  std::string answers;
  for (const std::string& line : out) {
    if (line.rfind("(push)", 0) == 0) answers += "sat\n";
    if (line.rfind("(pop)", 0) == 0) answers += "unsat\n";
  }
  result z = run_in(dir, "z3", {"-smt2", "run1.log"});
  EXPECT_EQ(z.out, answers);
}

TEST(EndToEnd, GnuplotRendersTheScript) {
  if (!tool_present("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  std::string dir = dir_with("network.txt");
  ASSERT_EQ(run_mirelo(dir, {"network.txt"}).status, 0);
  result g = run_in(dir, "gnuplot", {"network.txt.plt"});
  EXPECT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err, "");
  std::string ps = read_file(dir + "/plot.ps");
  EXPECT_EQ(ps.substr(0, 4), "%!PS");
  EXPECT_NE(ps.find("(12)"), std::string::npos);  // the label of frame 12 is drawn
}

// Output names (-o) that gnuplot would read as a command or as no file of the run:
// backquotes inside double quotes (the double quote would end the name, the single quote
// shows the doubling), a leading '<', a line end, after which the next line runs once a
// file named like the first line plots, a quote at the start or after a line end, which
// gnuplot does not read doubled, a leading '$', which it reads as a data block, and a leading
// '~', which it reads as the home folder.
TEST(EndToEnd, GnuplotRunsNothingFromTheFileName) {
  if (!tool_present("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  const char* const hostile_names[] = {"a`touch pwned`\"b'c",
                                       "<touch pwned;x",
                                       "b\nsystem \"touch pwned\"\n#",
                                       "'a\\b",
                                       "'a\"b",
                                       "'a`touch pwned`b",
                                       "a\n'b`",
                                       "$x",
                                       "$x`touch pwned`",
                                       "~/run"};
  for (const std::string name : hostile_names) {
    const std::string dir = dir_with("network.txt");  // each name in a fresh directory
    write_file(dir + "/b", "1;200\n2;300\n");
    std::filesystem::create_directory(dir + "/~");  // gnuplot would look for "~/run.off" at home
    ASSERT_EQ(run_mirelo(dir, {"-o", name, "network.txt"}).status, 0) << name;
    // From "./": gnuplot would run a script name beginning with '<' too.
    result g = run_in(dir, "gnuplot", {"./" + name + ".plt"});
    EXPECT_EQ(g.status, 0) << name << ": " << g.err;
    EXPECT_EQ(g.err, "") << name;
    std::string ps = read_file(dir + "/plot.ps");
    EXPECT_EQ(ps.substr(0, 4), "%!PS") << name;
    EXPECT_NE(ps.find("(12)"), std::string::npos) << name;  // the label of frame 12 is drawn
    EXPECT_FALSE(file_exists(dir + "/pwned")) << name;
  }
}

TEST(EndToEnd, FrameCountOptionLimitsTheRun) {
  std::string dir = dir_with("unique.txt");
  result r = run_mirelo(dir, {"-n", "1", "unique.txt"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir + "/unique.txt.off"), "1;1;\n2;2;\n3;3;\n4;0;\n5;0;\n6;0;\n7;0;\n8;0;\n");
  EXPECT_EQ(read_file(dir + "/unique.txt.mtx"), "1;200\n");
  // Raised above the file's count: the extra frames have no offsets.
  result up = run_mirelo(dir, {"-n", "5", "-f", "3", "unique.txt"});
  ASSERT_EQ(up.status, 0);
  EXPECT_EQ(read_file(dir + "/unique.txt.mtx"), "1;200\n2;200\n3;0\n4;0\n5;0\n");
  EXPECT_NE(up.out.find("==== head: 4, tail: 5 ====\n"), std::string::npos);
}

}  // namespace
