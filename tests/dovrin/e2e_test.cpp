// End-to-end runs of the dovrin program on the fixtures: console streams, exit status and
// every output file compared exactly (timing lines masked); the scripts rendered by gnuplot
// and the solver log replayed by z3.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/file_systems.h"
#include "support/test_support.h"
#include "topologies.h"

using test_support::read_file;
using test_support::tool_present;

namespace {

const std::string fixtures = FIXTURE_DIR;

using result = test_support::run_result;

// A fresh directory holding copies of the named fixtures.
std::string work_dir(const std::vector<std::string>& inputs) {
  std::string dir = test_support::temp_dir();
  std::filesystem::create_directory(dir + "/run");
  for (auto& f : inputs) test_support::write_file(dir + "/run/" + f, read_file(fixtures + "/" + f));
  return dir;
}

// The same with copies of the named files of examples/.
std::string work_dir_with_examples(const std::vector<std::string>& inputs) {
  std::string dir = work_dir({});
  for (auto& f : inputs)
    test_support::write_file(dir + "/run/" + f, read_file(std::string(EXAMPLES_DIR) + "/" + f));
  return dir;
}

// Runs `program` (argv[0] = name) in dir/run.
result run_in(const std::string& dir, const std::string& program, const std::string& name,
              const std::vector<std::string>& args) {
  return test_support::run_in(dir + "/run", program, args, name);
}

result dovrin(const std::string& dir, const std::vector<std::string>& args) {
  return run_in(dir, DOVRIN_BIN, "dovrin", args);
}

using test_support::files_in;

// The clock lines as the golden files show them: the head, then "<time>".
std::string mask_times(const std::string& text) { return test_support::mask_clock_readings(text); }

void expect_golden(const std::string& actual, const std::string& golden) {
  test_support::expect_golden(mask_times(actual), fixtures + "/expected/" + golden);
}

const std::vector<std::string> net = {"net.topology", "net.messages"};
const char* output_suffixes[] = {".rlt",     ".mtx.lat", ".mtx.ass", ".mtx.buf",
                                 ".plt.lat", ".plt.ass", ".plt.buf"};

// What a file that cannot be opened or written gives in place of its progress or outcome line.
const std::string not_found = "Error, file not found \n";

// The output names of base name `base`, in the order they are written.
std::vector<std::string> outputs_of(const std::string& base) {
  std::vector<std::string> names;
  for (const char* suffix : output_suffixes) names.push_back(base + suffix);
  return names;
}

}  // namespace

// A satisfiable run with path bounds and path delays: every line and every file.
TEST(DovrinRun, SatisfiableRunWithPathDelays) {
  std::string dir = work_dir(net);
  result r = dovrin(dir, {"-u", "-e", "100", "net.topology", "net.messages"});
  EXPECT_EQ(r.status, 0);
  expect_golden(r.out, "sat.stdout");
  expect_golden(r.err, "sat.stderr");
  for (const char* suffix : output_suffixes)
    expect_golden(read_file(dir + "/run/net.messages" + suffix), std::string("sat") + suffix);
  EXPECT_EQ(files_in(dir + "/run").size(), 2u + 7u);  // no solver log without -l
}

// -s 0 leaves the fixture's loaded links no room: only the Results file is written.
TEST(DovrinRun, UnsatisfiableRunWritesOnlyTheResultsFile) {
  std::string dir = work_dir(net);
  result r = dovrin(dir, {"-u", "-s", "0", "-o", "out", "net.topology", "net.messages"});
  EXPECT_EQ(r.status, 0);
  expect_golden(r.out, "unsat.stdout");
  expect_golden(r.err, "unsat.stderr");
  EXPECT_EQ(read_file(dir + "/run/out.rlt"), "0\nunsat\n");
  EXPECT_EQ(files_in(dir + "/run"), (std::set<std::string>{"net.topology", "net.messages", "out.rlt"}));

  result plain = dovrin(dir, {"-s", "0", "-o", "out", "net.topology", "net.messages"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(read_file(dir + "/run/out.rlt"), "unsat\n");
}

TEST(DovrinRun, GnuplotRendersTheScripts) {
  if (!tool_present("gnuplot")) GTEST_SKIP() << "gnuplot is not installed";
  std::string dir = work_dir(net);
  ASSERT_EQ(dovrin(dir, {"-u", "net.topology", "net.messages"}).status, 0);
  struct {
    const char* script;
    const char* plot;
  } scripts[] = {{"net.messages.plt.lat", "plot-latency.ps"},
                 {"net.messages.plt.ass", "plot-assignment.ps"},
                 {"net.messages.plt.buf", "plot-buffer.ps"}};
  for (auto& s : scripts) {
    result g = run_in(dir, "gnuplot", "gnuplot", {s.script});
    EXPECT_EQ(g.status, 0) << s.script << ": " << g.err;
    EXPECT_EQ(g.err, "") << s.script;
    std::string ps = read_file(dir + "/run/" + s.plot);
    EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u) << s.plot;
    EXPECT_NE(ps.find("showpage"), std::string::npos) << s.plot;
  }
}

// Output names (-o) that gnuplot would read as a command or as no file of the run:
// backquotes inside double quotes (the double quote would end the name, the single quote
// shows the doubling), a leading '<', a line end, after which the next line runs once a
// file named like the first line plots, a quote at the start or after a line end, which
// gnuplot does not read doubled, a leading '$', which it reads as a data block, and a leading
// '~', which it reads as the home folder.
TEST(DovrinRun, GnuplotRunsNothingFromTheFileName) {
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
  struct {
    const char* suffix;
    const char* plot;
  } scripts[] = {
      {".plt.lat", "plot-latency.ps"}, {".plt.ass", "plot-assignment.ps"}, {".plt.buf", "plot-buffer.ps"}};
  for (const std::string name : hostile_names) {
    std::string dir = work_dir(net);  // each name in a fresh directory
    test_support::write_file(dir + "/run/b", "1;200\n2;300\n");
    std::filesystem::create_directory(dir + "/run/~");  // gnuplot would look for "~/run.mtx.lat" at home
    ASSERT_EQ(dovrin(dir, {"-u", "-o", name, "net.topology", "net.messages"}).status, 0) << name;
    for (auto& s : scripts) {
      // From "./": gnuplot would run a script name beginning with '<' too.
      result g = run_in(dir, "gnuplot", "gnuplot", {"./" + name + s.suffix});
      EXPECT_EQ(g.status, 0) << name << s.suffix << ": " << g.err;
      EXPECT_EQ(g.err, "") << name << s.suffix;
      std::string ps = read_file(dir + "/run/" + s.plot);
      EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u) << name << s.plot;
      EXPECT_NE(ps.find("showpage"), std::string::npos) << name << s.plot;
    }
    EXPECT_FALSE(test_support::file_exists(dir + "/run/pwned")) << name;
  }
}

TEST(DovrinRun, SolverLogReplaysWithZ3) {
  if (!tool_present("z3")) GTEST_SKIP() << "z3 is not installed";
  struct {
    std::vector<std::string> args;
    const char* verdict;
  } rows[] = {
      {{"-l", "-u", "-e", "100", "net.topology", "net.messages"}, "sat\n"},
      {{"-l", "-u", "-e", "39", "net.topology", "net.messages"}, "unsat\n"},
      {{"-l", "-s", "24", "net.topology", "net.messages"}, "unsat\n"},
  };
  for (auto& row : rows) {
    std::string dir = work_dir(net);
    result r = dovrin(dir, row.args);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string(" --> ") + row.verdict), std::string::npos);
    // z3 would take a ".log" file for its own trace format.
    result z = run_in(dir, "z3", "z3", {"-smt2", "net.messages.log"});
    EXPECT_EQ(z.out, row.verdict) << z.err;
  }
}

// -d is accepted without effect.
TEST(DovrinRun, DisableFlagChangesNothing) {
  std::string dir = work_dir(net);
  result with = dovrin(dir, {"-d", "-u", "net.topology", "net.messages"});
  std::vector<std::string> files_with;
  for (const char* suffix : output_suffixes)
    files_with.push_back(read_file(dir + "/run/net.messages" + suffix));
  result without = dovrin(dir, {"-u", "net.topology", "net.messages"});
  EXPECT_EQ(with.status, without.status);
  EXPECT_EQ(mask_times(with.out), mask_times(without.out));
  EXPECT_EQ(with.err, without.err);
  for (size_t i = 0; i < files_with.size(); ++i)
    EXPECT_EQ(mask_times(files_with[i]),
              mask_times(read_file(dir + "/run/net.messages" + output_suffixes[i])));
}

// -n below the file's count: all frames are read, only the first n take part.
TEST(DovrinRun, FrameCountOverride) {
  std::string dir = work_dir(net);
  result r = dovrin(dir, {"-n", "2", "-t", "40000", "net.topology", "net.messages"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("max_number_frames: 4\n"), std::string::npos);  // the echo shows the file's value
  EXPECT_NE(r.out.find("load_config_rc_alt \n1: length = 10 -- 2: length = 20 -- \nmk_burst_link \n"),
            std::string::npos);
  EXPECT_NE(r.out.find("\n number of frames: 2 \n available bandwidth: 40000\n"), std::string::npos);
  EXPECT_EQ(read_file(dir + "/run/net.messages.mtx.lat"), "1;30\n2;60\n");
  EXPECT_NE(read_file(dir + "/run/net.messages.rlt")
                .find("frames: 2, time: 40000, switch_mem: 4, end_to_end: 100\n"),
            std::string::npos);

  // -n above it: the frames beyond carry nothing.
  r = dovrin(dir, {"-n", "5", "net.topology", "net.messages"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("5;0;0;0;0;0;0;\n"), std::string::npos);
  EXPECT_NE(r.out.find("VL 5, Frame Length: 0\nVL 5 E2E Latency = 0 \n\n"), std::string::npos);
}

// The run goes on past a file that cannot be opened, and ends with status 1.
TEST(DovrinRun, OutputFilesThatCannotBeOpened) {
  std::string dir = work_dir(net);
  result r = dovrin(dir, {"-l", "-o", "missing/out", "net.topology", "net.messages"});
  EXPECT_EQ(r.status, 1);
  std::string out = r.out.substr(r.out.find("VL 4 E2E Latency"));
  EXPECT_EQ(out, "VL 4 E2E Latency = 15 \n\n" + not_found + not_found + not_found + not_found + "sat \n");
  EXPECT_EQ(r.err.substr(r.err.size() - 3 * not_found.size()), not_found + not_found + not_found);
  // The log is reported as soon as it cannot be opened, before the builders' traces.
  EXPECT_NE(
      r.err.find("read >> splits: match\nmax_links: 6 \nError, cannot write solver log missing/out.log\n"),
      std::string::npos)
      << r.err;
}

// A full disk: every output name leads to /dev/full, so each write fails on the way out and
// is reported on the stream of that file's failed open.
TEST(DovrinRun, OutputFilesOnAFullDisk) {
  std::string dir = work_dir(net);
  for (const char* suffix : output_suffixes)
    std::filesystem::create_symlink("/dev/full", dir + "/run/out" + suffix);
  std::filesystem::create_symlink("/dev/full", dir + "/run/out.log");
  result r = dovrin(dir, {"-l", "-o", "out", "net.topology", "net.messages"});
  EXPECT_EQ(r.status, 1);
  std::string out = r.out.substr(r.out.find("VL 4 E2E Latency"));
  EXPECT_EQ(out, "VL 4 E2E Latency = 15 \n\nGenerate Results file out.rlt \n  --> start\n" + not_found +
                     "Generate Matrix file out.mtx.lat \n  --> start\n" + not_found +
                     "Generate Matrix file out.mtx.ass \n  --> start\n" + not_found +
                     "Generate Matrix file out.mtx.buf \n  --> start\n" + not_found +
                     "Generate GNUplot file (latency) out.plt.lat \n  --> start\n"
                     "Generate GNUplot file (assignments)out.plt.ass \n  --> start\n"
                     "Generate GNUplot file (assignments)out.plt.buf \n  --> start\nsat \n");
  EXPECT_TRUE(r.err.size() > 100 &&
              r.err.substr(r.err.size() - 3 * not_found.size() - 39) ==
                  not_found + not_found + not_found + "Error, cannot write solver log out.log\n")
      << r.err;
}

// A temporary without room (no free inode, a quota) is not followed by an open in place, which
// would cut the earlier file on the same full disk: that file is refused, the earlier one kept,
// the others are written, and the run ends with 1. A script's failure goes to standard error.
TEST(DovrinRun, TemporaryWithoutRoomIsRefused) {
  struct {
    const char* file;
    int error;
    const char* progress;
    bool on_stdout;
  } rows[] = {
      {"out.mtx.ass", ENOSPC, "Generate Matrix file out.mtx.ass \n  --> start\n  --> finished\n", true},
      {"out.plt.lat", EDQUOT, "Generate GNUplot file (latency) out.plt.lat \n  --> start\n  --> finished\n",
       false}};
  const std::vector<std::string> args = {"-u", "-o", "out", "net.topology", "net.messages"};
  const std::vector<std::string> outputs = outputs_of("out");
  const std::string written = work_dir(net);
  const result reference = dovrin(written, args);
  ASSERT_EQ(reference.status, 0);
  for (const auto& row : rows) {
    for (bool earlier : {false, true}) {
      const std::string where = std::string(row.file) + (earlier ? " over a file" : "");
      const std::string dir = work_dir(net);
      const std::string earlier_text = "an earlier run's file\n";
      if (earlier)
        for (const std::string& f : outputs) test_support::write_file(dir + "/run/" + f, earlier_text);
      const result r = test_support::run_in(
          dir + "/run", DOVRIN_BIN, args, "dovrin", 0,
          test_support::call_shim_environment(CALL_SHIM, "mkstemp", row.file,
                                              "CALL_SHIM_ERRNO=" + std::to_string(row.error)));
      EXPECT_EQ(r.status, 1) << where;
      std::string out = mask_times(reference.out);
      const size_t at = out.find(row.progress);
      ASSERT_NE(at, std::string::npos) << row.progress;
      out.replace(at, std::strlen(row.progress), row.on_stdout ? not_found : "");
      EXPECT_EQ(mask_times(r.out), out) << where;
      EXPECT_EQ(r.err, reference.err + (row.on_stdout ? "" : not_found)) << where;
      std::set<std::string> names(net.begin(), net.end());
      for (const std::string& f : outputs)
        if (earlier || f != row.file) names.insert(f);
      EXPECT_EQ(files_in(dir + "/run"), names) << where;
      for (const std::string& f : outputs) {
        if (f == row.file) {
          if (earlier) {
            EXPECT_EQ(read_file(dir + "/run/" + f), earlier_text) << where;
          }
        } else {
          EXPECT_EQ(mask_times(read_file(dir + "/run/" + f)), mask_times(read_file(written + "/run/" + f)))
              << where << " " << f;
        }
      }
    }
  }
}

// The same on a real full disk, which an earlier run left with no free block, and no free inode
// either: every earlier file stands as it was, and no temporary is left. The earlier run is the
// small example and the second the one at dovrin's limits, so that each of its files differs
// from the earlier one and needs room that the disk no longer has.
TEST(DovrinRun, EarlierFilesOnAFullDiskStandWhole) {
  if (!test_support::mount_namespace_allowed()) GTEST_SKIP() << "no mount namespace for this user";
  const std::vector<std::string> inputs = {"rc-small.topology", "rc-small.messages", "rc-limits.topology",
                                           "rc-limits.messages"};
  const std::vector<std::string> first = {"-o", "m", "../rc-small.topology", "../rc-small.messages"};
  const std::vector<std::string> second = {"-u", "-o", "m", "../rc-limits.topology", "../rc-limits.messages"};
  const std::vector<std::string> outputs = outputs_of("m");
  // Both runs in a folder of their own beside the inputs, as on the small disk.
  std::map<std::string, std::string> first_files, second_files;
  for (auto [args, files] : {std::pair{&first, &first_files}, std::pair{&second, &second_files}}) {
    const std::string ref = work_dir_with_examples(inputs);
    std::filesystem::create_directory(ref + "/run/mnt");
    ASSERT_EQ(test_support::run_in(ref + "/run/mnt", DOVRIN_BIN, *args, "dovrin").status, 0);
    for (const std::string& f : outputs) (*files)[f] = mask_times(read_file(ref + "/run/mnt/" + f));
  }
  for (const std::string& f : outputs) {
    EXPECT_FALSE(second_files[f].empty()) << f;
    EXPECT_NE(second_files[f], first_files[f]) << f;
  }
  for (bool inodes_too : {false, true}) {
    SCOPED_TRACE(inodes_too ? "no free block nor inode" : "no free block");
    const std::string dir = work_dir_with_examples(inputs);
    const auto r = test_support::run_on_a_full_disk(dir + "/run", DOVRIN_BIN, first, second, inodes_too);
    // The earlier run fits on the small disk: its seven files are whole.
    ASSERT_EQ(r.before.size(), outputs.size());
    for (const std::string& f : outputs)
      EXPECT_EQ(r.before.count(f) ? mask_times(r.before.at(f)) : "", first_files[f]) << f;
    EXPECT_EQ(r.second.status, 1) << r.second.err;
    size_t failures = 0;
    for (size_t at = r.second.out.find(not_found); at != std::string::npos;
         at = r.second.out.find(not_found, at + 1))
      ++failures;
    EXPECT_EQ(failures, 4u) << "the Results file and the matrices";
    EXPECT_TRUE(test_support::ends_with(r.second.err, not_found + not_found + not_found)) << r.second.err;
    EXPECT_EQ(r.after, r.before);
    EXPECT_EQ(r.names_after, std::set<std::string>(outputs.begin(), outputs.end()));
  }
}

// A file mounted over an output name, on a file system without room for the run's file: room
// is reserved before the copy, so the earlier content stays whole. The other files are written.
TEST(DovrinRun, FileMountedOverAnOutputNameOnAFullDisk) {
  if (!test_support::mount_namespace_allowed()) GTEST_SKIP() << "no mount namespace for this user";
  const std::vector<std::string> inputs = {"rc-limits.topology", "rc-limits.messages"};
  const std::vector<std::string> args = {"-u", "-o", "out", "rc-limits.topology", "rc-limits.messages"};
  const std::string written = work_dir_with_examples(inputs);
  const result reference = dovrin(written, args);
  ASSERT_EQ(reference.status, 0);
  const std::string earlier(5000, 'e');
  // The run's file needs more pages than the earlier content holds.
  ASSERT_GT(read_file(written + "/run/out.mtx.ass").size(), 4 * earlier.size());
  const std::string dir = work_dir_with_examples(inputs);
  const auto r = test_support::run_over_a_mounted_file_on_a_full_disk(dir + "/run", "out.mtx.ass", earlier,
                                                                      DOVRIN_BIN, args);
  EXPECT_EQ(r.run.status, 1);
  EXPECT_EQ(r.volume_after, earlier);
  const std::string progress = "Generate Matrix file out.mtx.ass \n  --> start\n";
  std::string out = mask_times(reference.out);
  const size_t at = out.find(progress);
  ASSERT_NE(at, std::string::npos);
  out.replace(at + progress.size(), std::strlen("  --> finished\n"), not_found);
  EXPECT_EQ(mask_times(r.run.out), out);
  EXPECT_EQ(r.run.err, reference.err);
  for (const std::string& f : outputs_of("out")) {
    if (f != "out.mtx.ass") {
      EXPECT_EQ(mask_times(read_file(dir + "/run/" + f)), mask_times(read_file(written + "/run/" + f))) << f;
    }
  }
  std::set<std::string> names = {"rc-limits.topology", "rc-limits.messages"};
  for (const std::string& f : outputs_of("out")) names.insert(f);
  EXPECT_EQ(files_in(dir + "/run"), names);
}

// A file-size limit on every file of the run, its console's included (as `ulimit -f` sets it),
// beyond the console and the other files and within the log: at the end of a line of the log
// (the next write starts at the limit, which raises SIGXFSZ), a byte past it (the next line
// comes short) and a byte short of the whole log. With SIGXFSZ at its default and ignored, the
// log keeps the whole lines that fit, and the run goes on as without the limit and ends as for
// a log that cannot be written.
TEST(DovrinRun, SolverLogAtAFileSizeLimit) {
  const std::vector<std::string> args = {"-l", "-u",  "-e",           "100",
                                         "-o", "out", "net.topology", "net.messages"};
  const std::string message = "Error, cannot write solver log out.log\n";
  const std::string whole_dir = work_dir(net);
  const result whole = dovrin(whole_dir, args);
  ASSERT_EQ(whole.status, 0);
  const std::string log = read_file(whole_dir + "/run/out.log");
  size_t others = std::max(whole.out.size(), whole.err.size() + message.size());
  for (const char* suffix : output_suffixes)
    others = std::max(others, read_file(whole_dir + "/run/out" + suffix).size());
  const size_t line_end = log.find('\n', others) + 1;
  ASSERT_LT(line_end + 1, log.size());
  for (size_t limit : {line_end, line_end + 1, log.size() - 1})
    for (bool ignored : {false, true}) {
      SCOPED_TRACE("limit " + std::to_string(limit) + (ignored ? ", SIGXFSZ ignored" : ""));
      const std::string dir = work_dir(net);
      const result r = test_support::run_with_file_size_limit(dir + "/run", DOVRIN_BIN, args, "dovrin",
                                                              static_cast<long>(limit), ignored);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(mask_times(r.out), mask_times(whole.out));
      EXPECT_EQ(r.err, whole.err + message);
      for (const char* suffix : output_suffixes)
        EXPECT_EQ(mask_times(read_file(dir + "/run/out" + suffix)),
                  mask_times(read_file(whole_dir + "/run/out" + suffix)))
            << suffix;
      EXPECT_EQ(read_file(dir + "/run/out.log"), test_support::whole_lines_within(log, limit));
    }
}

// /dev/zero gives NUL bytes without end: read as a topology it is a token that never ends,
// as a message file a header without a number. Both are refused, well within a minute of the
// run's own time (prlimit(1) ends it by SIGXCPU after that; a limit on the wall would count the
// machine's other work too).
TEST(DovrinRun, EndlessInputIsRefused) {
  struct {
    std::vector<std::string> files;
    std::string out, err_tail;
  } rows[] = {
      {{"/dev/zero", "net.messages"},
       "Process file \n  --> start\n",
       "EXIT_FAILURE in the topology header: token of 200 characters or more\n"},
      {{"net.topology", "/dev/zero"},
       "<any>",
       "EXIT_FAILURE in the message header: field 1 cannot be read\n"},
  };
  for (auto& r : rows) {
    std::string dir = work_dir(net);
    std::vector<std::string> args = {"--cpu=60", DOVRIN_BIN};
    args.insert(args.end(), r.files.begin(), r.files.end());
    result got = run_in(dir, "prlimit", "prlimit", args);
    EXPECT_EQ(got.status, 1) << r.files[0];
    if (r.out != "<any>") {
      EXPECT_EQ(got.out, r.out);
    }
    ASSERT_GE(got.err.size(), r.err_tail.size()) << r.files[0];
    EXPECT_EQ(got.err.substr(got.err.size() - r.err_tail.size()), r.err_tail) << got.err;
  }
}

// Refused runs: exit status 1, the message on its stream, no output file and no solver call.
TEST(DovrinRun, RefusedRuns) {
  const std::string topology_echo =
      "Process file \n  --> start\nread >> first_list: match\n1 2 5 \nread >> last_list: match\n4 6 6 \n";
  const std::string any = "<any>";
  struct row {
    std::vector<std::string> inputs, args;
    std::string out, err_tail;
  } rows[] = {
      {net,
       {"-n", "0", "absent.topology", "absent.messages"},
       "",
       "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      {net,
       {"-t", "40001", "net.topology", "net.messages"},
       "",
       "dovrin : EXIT_FAILURE, max_time must be <= 40000\n"},
      {net, {"-h", "3", "net.topology", "net.messages"}, "", " -u: generate user implied constraints\n"},
      {net, {"net.messages"}, "", " -u: generate user implied constraints\n"},
      {net,
       {"-o", std::string(192, 'o'), "net.topology", "net.messages"},
       "",
       "dovrin : EXIT_FAILURE, output file base name must be <= 191 characters\n"},
      {net, {"absent.topology", "net.messages"}, "Error, file not found \n", ""},
      {net, {"net.topology", "absent.messages"}, topology_echo + "Error, file not found \n", ""},
      {{"sequence.topology", "net.messages"},
       {"sequence.topology", "net.messages"},
       "Process file \n  --> start\n",
       "EXIT_FAILURE at link 2\n"},
      {{"net.topology", "narrow.messages"},
       {"net.topology", "narrow.messages"},
       any,
       "EXIT_FAILURE at link 3: successor 4 is not a link of 1..3\n"},
  };
  for (auto& r : rows) {
    std::string dir = work_dir(r.inputs);
    result got = dovrin(dir, r.args);
    std::string what = r.args.back();
    EXPECT_EQ(got.status, 1) << what;
    if (r.out != any) {
      EXPECT_EQ(got.out, r.out) << what;
    }
    ASSERT_GE(got.err.size(), r.err_tail.size()) << what;
    EXPECT_EQ(got.err.substr(got.err.size() - r.err_tail.size()), r.err_tail) << what << "\n" << got.err;
    EXPECT_EQ(files_in(dir + "/run").size(), r.inputs.size()) << what;
    EXPECT_EQ(got.out.find("load_config_rc_alt"), std::string::npos) << what;
  }
}

// A negative count is refused before the solver or any output file, the solver log included.
TEST(DovrinRun, NegativeCountsAreRefusedWithoutOutput) {
  struct row {
    std::string file, from, to, err_tail;
  } rows[] = {
      {"net.topology", "6;3\n", "6;-3\n", "EXIT_FAILURE in the topology header: list count -3 is negative\n"},
      {"net.topology", "3;2;2\n", "3;-2;2\n", "EXIT_FAILURE at link 3: predecessor count -2 is negative\n"},
      {"net.topology", "5;0;2\n", "5;0;-2\n", "EXIT_FAILURE at link 5: successor count -2 is negative\n"},
      {"net.messages", "3;30;2;1;0\n", "3;30;2;-1;0\n",
       "EXIT_FAILURE at frame 3: split row count -1 is negative\n"},
  };
  for (auto& r : rows) {
    std::string dir = work_dir(net);
    const std::string path = dir + "/run/" + r.file;
    std::string text = read_file(path);
    ASSERT_NE(text.find(r.from), std::string::npos) << r.from;
    test_support::write_file(path, text.replace(text.find(r.from), r.from.size(), r.to));
    result got = dovrin(dir, {"-l", "-u", "net.topology", "net.messages"});
    EXPECT_EQ(got.status, 1) << r.to;
    ASSERT_GE(got.err.size(), r.err_tail.size()) << r.to;
    EXPECT_EQ(got.err.substr(got.err.size() - r.err_tail.size()), r.err_tail) << r.to << "\n" << got.err;
    EXPECT_EQ(files_in(dir + "/run"), std::set<std::string>(net.begin(), net.end())) << r.to;
    EXPECT_EQ(got.out.find("load_config_rc_alt"), std::string::npos) << r.to;
  }
}

// A message file cut after a line: the last line on standard error names the frame and what
// is missing; no output file is written, and no solver log with -l.
TEST(DovrinRun, CutMessageFilesAreRefusedWithoutOutput) {
  struct row {
    int lines;
    std::string err_line;
  } rows[] = {
      {15, "EXIT_FAILURE at frame 4: the frame record cannot be read"},
      {16, "EXIT_FAILURE at frame 4: the file ends before \"paths:\""},
      {18, "EXIT_FAILURE at frame 4: the file ends before \"splits:\""},
      {13, "EXIT_FAILURE at frame 3: the file ends before \"splits:\""},
      {12, "EXIT_FAILURE at frame 3: path row 2 cannot be read"},
      {14, "EXIT_FAILURE at frame 3: split row 1 cannot be read"},
  };
  const std::string whole = read_file(fixtures + "/net.messages");
  for (auto& r : rows) {
    std::string dir = work_dir({"net.topology"});
    size_t end = 0;
    for (int i = 0; i < r.lines; ++i) end = whole.find('\n', end) + 1;
    test_support::write_file(dir + "/run/cut.messages", whole.substr(0, end));
    result got = dovrin(dir, {"-l", "-u", "-o", "b", "net.topology", "cut.messages"});
    EXPECT_EQ(got.status, 1) << r.lines;
    const size_t last = got.err.rfind('\n', got.err.size() - 2) + 1;
    EXPECT_EQ(got.err.substr(last), r.err_line + "\n") << r.lines << "\n" << got.err;
    EXPECT_EQ(files_in(dir + "/run"), (std::set<std::string>{"net.topology", "cut.messages"})) << r.lines;
    EXPECT_EQ(got.out.find("load_config_rc_alt"), std::string::npos) << r.lines;
  }
}

// Under any address-space limit a run ends with its files as without a limit, or with exit
// status 1, one line that says what the memory was for, and no output file but the log.
TEST(DovrinRun, LowMemoryEndsWithAMessage) {
#ifdef DOVRIN_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
  std::map<std::string, std::string> inputs;
  for (const std::string& f : net) inputs[f] = read_file(fixtures + "/" + f);
  const auto seen = test_support::sweep_memory_limits(
      DOVRIN_BIN, "dovrin", {"-l", "-u", "-o", "run", net[0], net[1]}, inputs, "run.log");
  EXPECT_GT(seen.count("dovrin: not enough memory for the tables"), 0u);
  EXPECT_GT(seen.count("dovrin: not enough memory for the solver"), 0u);
  EXPECT_GT(seen.count("ok"), 0u);
}

// A signal sent by the preloaded call shim at one step of the write phase of a run at
// dovrin's limits; see test_support::expect_signal_cuts_no_file. The files are written in the
// order of output_suffixes.
using test_support::write_phase_signal;

const write_phase_signal write_phase_signals[] = {
    {"CtrlCWhileTheResultsFileIsPutInPlace", "rename", "d.rlt", SIGINT, 1},
    {"CtrlCBetweenTheResultsAndLatencyFiles", "lstat", "d.mtx.lat", SIGINT, 1},
    {"CtrlCAsTheLatencyMatrixIsBegun", "mkstemp", "d.mtx.lat", SIGINT, 2},
    {"TerminateWhileTheBacklogMatrixIsPutInPlace", "rename", "d.mtx.buf", SIGTERM, 4},
    {"CtrlCWhileTheLastScriptIsPutInPlace", "rename", "d.plt.buf", SIGINT, 7},
};

class CtrlCWhileTheFilesAreWritten : public testing::TestWithParam<write_phase_signal> {};

TEST_P(CtrlCWhileTheFilesAreWritten, CutsNone) {
  std::string dir = test_support::temp_dir();
  for (const char* f : {"rc-limits.topology", "rc-limits.messages"})
    test_support::write_file(dir + "/" + f, read_file(std::string(EXAMPLES_DIR) + "/" + f));
  std::vector<std::string> outputs;
  for (const char* suffix : output_suffixes) outputs.push_back(std::string("d") + suffix);
  test_support::expect_signal_cuts_no_file(CALL_SHIM, DOVRIN_BIN, "dovrin", dir,
                                           {"-u", "-o", "d", "rc-limits.topology", "rc-limits.messages"},
                                           outputs, GetParam());
}

INSTANTIATE_TEST_SUITE_P(DovrinRun, CtrlCWhileTheFilesAreWritten, testing::ValuesIn(write_phase_signals),
                         [](const testing::TestParamInfo<write_phase_signal>& info) {
                           return std::string(info.param.name);
                         });

// A console that is a pipe, full and not read, when SIGTERM arrives while the Results file is put
// in place: the console's lines stay buffered, and the held signal ends the run once the file
// stands whole (test_support::expect_full_console_holds_no_signal_off).
TEST(DovrinRun, FullConsolePipeHoldsNoSignalOff) {
  const std::string dir = work_dir(net);
  test_support::expect_full_console_holds_no_signal_off(CALL_SHIM, DOVRIN_BIN, "dovrin", dir + "/run",
                                                        {"-o", "out", "net.topology", "net.messages"},
                                                        "out.rlt", "Generate Results file");
}

// A run stopped while it opens a fifo (an open that waits for the fifo's reader) has told its
// console everything up to that file.
TEST(DovrinRun, StoppedAtAFifosOpenKeepsItsConsole) {
  const std::vector<std::string> args = {"-o", "out", "net.topology", "net.messages"};
  const std::string written = work_dir(net);
  const result reference = dovrin(written, args);
  ASSERT_EQ(reference.status, 0);
  const std::string dir = work_dir(net);
  ASSERT_EQ(mkfifo((dir + "/run/out.rlt").c_str(), 0644), 0);
  const result r =
      test_support::run_in(dir + "/run", DOVRIN_BIN, args, "dovrin", 0,
                           test_support::call_shim_environment(
                               CALL_SHIM, "open", "out.rlt", "CALL_SHIM_SIGNAL=" + std::to_string(SIGTERM)));
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string out = mask_times(reference.out);
  EXPECT_EQ(mask_times(r.out), out.substr(0, out.find("Generate Results file")));
  EXPECT_EQ(r.err, reference.err);
  EXPECT_EQ(files_in(dir + "/run"), (std::set<std::string>{"net.topology", "net.messages", "out.rlt"}));
}

// A console that cannot be written fails the run with one line at its end; the files, the
// log and standard error are those of a run with a console.
TEST(DovrinRun, ConsoleThatCannotBeWritten) {
  const int left = test_support::pipe_without_reader();
  ASSERT_GT(left, 2);
  const auto rows = test_support::unwritable_consoles(left);
  const std::vector<std::string> args = {"-l", "-o", "out", "net.topology", "net.messages"};
  std::string written = work_dir(net);
  const result reference = dovrin(written, args);
  ASSERT_EQ(reference.status, 0);
  for (const auto& row : rows) {
    std::string dir = work_dir(net);
    std::vector<std::string> shell = {"-c", std::string("exec \"$0\" \"$@\" ") + row.redirect, DOVRIN_BIN};
    shell.insert(shell.end(), args.begin(), args.end());
    const result r = run_in(dir, "sh", "sh", shell);
    EXPECT_EQ(r.status, 1) << row.redirect;
    EXPECT_EQ(r.err, reference.err + "dovrin: cannot write the console report: " + row.reason + "\n");
    EXPECT_EQ(files_in(dir + "/run"), files_in(written + "/run")) << row.redirect;
    for (const std::string& f : files_in(written + "/run"))
      EXPECT_EQ(mask_times(read_file(dir + "/run/" + f)), mask_times(read_file(written + "/run/" + f)))
          << row.redirect << " " << f;
  }
  close(left);
}

// Allocations failing from each count of the end of a run on: the run ends with its files, or
// with one memory line and each file whole or absent; never by a crash in the solver's
// teardown, nor with an output file reported as not found.
TEST(DovrinRun, AllocationFailuresAtTheEndOfARun) {
#ifdef DOVRIN_SANITIZED
  GTEST_SKIP() << "the sanitizers bring their own malloc";
#endif
  std::map<std::string, std::string> inputs;
  for (const std::string& f : net) inputs[f] = read_file(fixtures + "/" + f);
  const auto seen = test_support::sweep_allocation_failures(
      FAILING_MALLOC, DOVRIN_BIN, "dovrin", {"-l", "-u", "-o", "run", net[0], net[1]}, inputs, "run.log", 48);
  EXPECT_GT(seen.count("dovrin: not enough memory for the output files"), 0u);
  EXPECT_GT(seen.count("dovrin: not enough memory for the solver"), 0u);
  EXPECT_GT(seen.count("ok"), 0u);
}

namespace {

// A dense cyclic topology of `links` links: links 1..core each list every link 2..core but
// themselves, link 1 is the only first link and link `links` the only last link. With `way_in`
// 0 the last link cannot be reached (core = links - 1); else only the core's last link leads
// to it, over a chain of `way_in` links.
std::string dense_topology(int links, int way_in) {
  const int core = way_in > 0 ? links - way_in : links - 1;
  auto list = [](const std::vector<int>& l) {
    std::string t;
    for (int x : l) t += std::to_string(x) + " ";
    return t;
  };
  std::string t = "topology: " + std::to_string(links) + ";1\n";
  for (int j = 1; j <= links; ++j) {
    std::vector<int> pre, post;
    for (int c = 1; c <= core; ++c) {
      if (j >= 2 && j <= core && c != j) pre.push_back(c);
      if (j <= core && c >= 2 && c != j) post.push_back(c);
    }
    if (way_in > 0 && j > core) pre.push_back(j - 1);
    if (way_in > 0 && j >= core && j < links) post.push_back(j + 1);
    t += "next_link " + std::to_string(j) + ";" + std::to_string(pre.size()) + ";" +
         std::to_string(post.size()) + " predecessors " + list(pre) + "successors " + list(post) + "\n";
  }
  return t + "first_list: 1 last_list: " + std::to_string(links) + " \n";
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) ADD_FAILURE() << path;
}

}  // namespace

// Searched without a bound, each would run for minutes to hours: the target unreachable, and
// a way in of 8 links off the core's last link, so that the route is link 1, the way in and the
// target, found only after every earlier branch of link 1.
TEST(DovrinRun, DenseCyclicTopologiesEnd) {
  struct {
    int links, way_in;
    std::string sum;
  } rows[] = {
      {24, 0, "(+ 0 0 0 0 0 0 0 0 0 0 0)"},
      {26, 8,
       "(+ queue_out_link_18 queue_out_link_19 queue_out_link_20 queue_out_link_21 queue_out_link_22 "
       "queue_out_link_23 queue_out_link_24 queue_out_link_25 queue_out_link_26 0 0)"},
  };
  for (auto& row : rows) {
    std::string dir = work_dir({});
    const std::string links = std::to_string(row.links);
    write_file(dir + "/run/dense.topology", dense_topology(row.links, row.way_in));
    write_file(dir + "/run/dense.messages", "0;1000;" + links + ";1;4;100;0;0;0\n");
    // prlimit(1) ends it by SIGXCPU should it search for more than a minute of its own time.
    result r = run_in(dir, "prlimit", "prlimit",
                      {"--cpu=60", DOVRIN_BIN, "-e", "5", "-u", "dense.topology", "dense.messages"});
    EXPECT_EQ(r.status, 0) << links;
    EXPECT_NE(r.out.find("mk_latency_bound \n(<= " + row.sum + " 5)\n(= " + row.sum + " path_delay_1_" +
                         links + ")\nIt\u2019s "),
              std::string::npos)
        << links;
  }
}

// The only way to the target passes a link already on the route, so that a search that cannot
// see the route walks every simple path of the clique behind it, for hours at these sizes.
TEST(DovrinRun, BlockedTopologiesEnd) {
  struct {
    const char* shape;
    int links;
    std::string delays;
  } rows[] = {
      {"clique", 40, "(= (+ queue_out_link_40 0 0 0 0 0 0 0 0 0 0) path_delay_1_40)\n"},
      {"hub", 80,
       "(= (+ queue_out_link_3 queue_out_link_80 0 0 0 0 0 0 0 0 0) path_delay_1_80)\n"
       "(= (+ queue_out_link_3 queue_out_link_80 0 0 0 0 0 0 0 0 0) path_delay_2_80)\n"},
  };
  for (auto& row : rows) {
    std::string dir = work_dir({});
    const std::string links = std::to_string(row.links);
    const std::vector<int> first =
        std::string(row.shape) == "hub" ? std::vector<int>{1, 2} : std::vector<int>{1};
    write_file(dir + "/run/blocked.topology",
               dovrin_test::topology_text(row.links, dovrin_test::blocked_shape(row.shape, row.links), first,
                                          {row.links}));
    write_file(dir + "/run/blocked.messages", "0;1000;" + links + ";1;4;100;0;0;0\n");
    // prlimit(1) ends it by SIGXCPU should it search for more than a minute of its own time.
    result r = run_in(dir, "prlimit", "prlimit",
                      {"--cpu=60", DOVRIN_BIN, "-u", "blocked.topology", "blocked.messages"});
    EXPECT_EQ(r.status, 0) << row.shape;
    EXPECT_NE(r.out.find("mk_latency_bound \n" + row.delays + "It\u2019s "), std::string::npos)
        << row.shape << r.out;
  }
}

namespace {

// Link 1 leads along a chain to the only last link `last`; first link 13 joins the chain at link
// 2. Frames of 50 and 70 along the chain from each first link leave a backlog of 50 on link 2.
// 24 links give path rows of 12 entries.
void write_chain(const std::string& dir, int last) {
  auto successors = dovrin_test::chain(last);
  successors[13] = {2};
  write_file(dir + "/run/chain.topology", dovrin_test::topology_text(24, successors, {1, 13}, {last}));
  std::string messages = "2;1000;24;1;4;100;0;0;0\n";
  for (auto [frame, from, length] : {std::tuple{1, 1, 50}, {2, 13, 70}}) {
    messages +=
        std::to_string(frame) + ";" + std::to_string(length) + ";1;0;0\npaths:\n" + std::to_string(from);
    for (int l = 2; l <= 12; ++l) messages += ";" + std::to_string(l <= last ? l : 0);
    messages += "\nsplits:\n";
  }
  write_file(dir + "/run/chain.messages", messages);
}

}  // namespace

// A route of 10 links is analysed; beyond 10 links the run is refused before the solver is set
// up, with no output file, the solver log included, and nothing on the console after the
// readers' echo.
TEST(DovrinRun, RoutesBeyondTenLinksAreRefused) {
  for (int last : {10, 11, 12}) {
    // The same network without -e and -u, for the console up to the refusal.
    std::string plain_dir = work_dir({});
    write_chain(plain_dir, last);
    result plain = dovrin(plain_dir, {"chain.topology", "chain.messages"});
    ASSERT_EQ(plain.status, 0) << last;
    std::string dir = work_dir({});
    write_chain(dir, last);
    const std::set<std::string> inputs = {"chain.topology", "chain.messages"};
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-u"}, {"-e", "0"}}) {
      std::vector<std::string> args = {"-l"};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {"chain.topology", "chain.messages"});
      result r = dovrin(dir, args);
      const std::string what = std::to_string(last) + " links, " + options[0];
      if (last == 10) {
        EXPECT_EQ(r.status, 0) << what;
        if (options[0] == "-u") {
          EXPECT_NE(r.out.find("Path Delay: 1 -> 10 = 50\nPath Delay: 13 -> 10 = 50\n"), std::string::npos)
              << r.out;
          EXPECT_EQ(read_file(dir + "/run/chain.messages.rlt").substr(0, 3), "50\n");
        } else {
          EXPECT_NE(r.out.find("\n --> unsat\n"), std::string::npos) << what;
        }
        continue;
      }
      const std::string message = "EXIT_FAILURE: the route from link 1 to link " + std::to_string(last) +
                                  " needs " + std::to_string(last) + " links, more than 10\n";
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_EQ(r.out, plain.out.substr(0, plain.out.find("load_config_rc_alt \n"))) << what;
      ASSERT_TRUE(test_support::ends_with(r.err, message)) << what << "\n" << r.err;
      EXPECT_EQ(plain.err.rfind(r.err.substr(0, r.err.size() - message.size()), 0), 0u) << what;
      EXPECT_EQ(files_in(dir + "/run"), inputs) << what;
    }
  }
}
