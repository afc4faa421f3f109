/*
 * Tests the command-line handling, run through parse, which calls read_options, check_ranges and
 * set_output_names in that order on an argument vector built like a real argv. It captures the
 * exit status and both output streams. The tests cover refused lines with their exact messages,
 * accepted values at each limit, the stored values and flags, the output names built from a base
 * name, and apply_overrides replacing values in a state. The options keep pointers into the
 * argument strings, so parse retains every argument vector for the whole run.
 */
#include <deque>
#include <string>
#include <vector>

#include "test_util.h"

using namespace dovrin;
using dovrin_test::capture;

namespace {

// What the program prints on a command line it refuses, byte for byte.
const std::string invalid =
    "Invalid Arguments: \n"
    " -n: number of frames to be scheduled \n"
    " -t: period \n"
    " -s: max allowed duration within switch \n"
    " -e: max allowed end-to-end latency \n"
    " -o: outputfile \n"
    " -l  enable YICES log file \n"
    " -a: abort timeout \n"
    " -d  diable simultaneous dispatch constraints \n"
    " -u: generate user implied constraints\n";

// The command-line steps of a run, in their order.
// The options point into the argument vector, so every vector stays alive for the test run.
dovrin_test::streams parse(std::vector<std::string> arguments, options* opt) {
  // A deque never relocates its elements as it grows, so every earlier argument string keeps its
  // address, including short ones stored inside the string object.
  static std::deque<std::vector<std::string>> kept;
  std::vector<std::string>& args = kept.emplace_back(std::move(arguments));
  // The program name fills argv[0] as in a real call, and check_ranges takes it as the prefix of
  // its messages ("dovrin : EXIT_FAILURE, ...").
  args.insert(args.begin(), "dovrin");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The null entry ends argv as the standard requires, and argc below does not count it.
  argv.push_back(nullptr);
  // The count includes the program name: {"t", "m"} gives argc 3.
  int argc = static_cast<int>(args.size());
  return capture([&] {
    // Each step returns nonzero when it refuses, and the first nonzero status ends the chain. So
    // ranges are checked only on a line that parsed, and output names are built only when the
    // ranges pass.
    if (int st = read_options(argc, argv.data(), opt)) return st;
    if (int st = check_ranges(argv[0], *opt)) return st;
    return set_output_names(argc, argv.data(), opt);
  });
}

}  // namespace

// Every refused line must end with status 1, print exactly its message on stderr and print nothing
// on stdout.
TEST(Options, RefusedCommandLines) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"-n", "0", "t", "m"}, "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      {{"-n", "201", "t", "m"}, "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      {{"-n", "abc", "t", "m"}, "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      // A value beyond int must not wrap into range.
      {{"-n", "4294967297", "t", "m"}, "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      {{"-t", "0", "t", "m"}, "dovrin : EXIT_FAILURE, max_time must be <= 40000\n"},
      {{"-t", "40001", "t", "m"}, "dovrin : EXIT_FAILURE, max_time must be <= 40000\n"},
      {{"-s", "-1", "t", "m"}, "dovrin : EXIT_FAILURE, max_switch_mem must be <= 10000\n"},
      {{"-s", "10001", "t", "m"}, "dovrin : EXIT_FAILURE, max_switch_mem must be <= 10000\n"},
      {{"-e", "50001", "t", "m"}, "dovrin : EXIT_FAILURE, max_end_to_end must be <= 50000\n"},
      {{"-e", "-1", "t", "m"}, "dovrin : EXIT_FAILURE, max_end_to_end must be <= 50000\n"},
      // Checked in the order -n, -t, -s, -e: only the first failure is reported.
      {{"-e", "-1", "-n", "0", "t", "m"}, "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      {{"-s", "-1", "-t", "0", "t", "m"}, "dovrin : EXIT_FAILURE, max_time must be <= 40000\n"},
      // The last occurrence counts.
      {{"-n", "5", "-n", "0", "t", "m"}, "dovrin : EXIT_FAILURE, max_number_frames must be <= 200\n"},
      {{"-f", "4", "t", "m"}, invalid},
      {{"-h", "t", "m"}, invalid},
      {{"-x", "t", "m"}, invalid},
      {{"t", "m", "-n"}, invalid},
      {{"-o"}, invalid},
      {{}, invalid},
      {{"t"}, invalid},
      {{"-u", "-n", "3", "t"}, invalid},
      {{"-o", std::string(192, 'b'), "t", "m"},
       "dovrin : EXIT_FAILURE, output file base name must be <= 191 characters\n"},
      {{"t", std::string(192, 'm')},
       "dovrin : EXIT_FAILURE, output file base name must be <= 191 characters\n"},
  };
  for (auto& r : rows) {
    // A fresh options per row, so values from an earlier row cannot satisfy a later one.
    options opt;
    auto s = parse(r.args, &opt);
    std::string line;
    // The joined arguments name the failing row in each assertion message.
    for (auto& a : r.args) line += a + " ";
    EXPECT_EQ(s.status, 1) << line;
    EXPECT_EQ(s.err, r.err) << line;
    EXPECT_EQ(s.out, "") << line;
  }
}

// Each range is tried at both ends, and the base name at 191 characters, one below the refused
// 192.
TEST(Options, AcceptedValuesAtTheLimits) {
  struct row {
    std::vector<std::string> args;
  } rows[] = {
      {{"-n", "200", "t", "m"}}, {{"-n", "1", "t", "m"}},     {{"-t", "40000", "t", "m"}},
      {{"-t", "1", "t", "m"}},   {{"-s", "0", "t", "m"}},     {{"-s", "10000", "t", "m"}},
      {{"-e", "0", "t", "m"}},   {{"-e", "50000", "t", "m"}}, {{"-o", std::string(191, 'b'), "t", "m"}},
  };
  for (auto& r : rows) {
    options opt;
    auto s = parse(r.args, &opt);
    EXPECT_EQ(s.status, 0) << r.args[0] << " " << r.args[1];
    // An accepted line prints nothing on either stream.
    EXPECT_EQ(s.err + s.out, "");
  }
}

TEST(Options, ValuesFlagsAndOperands) {
  options opt;
  // The third operand "extra" is accepted: the first two operands become the topology and message
  // files.
  auto s = parse(
      {"-n", "7", "-t", "500", "-s", "30", "-e", "90", "-a", "4", "-l", "-d", "-u", "topo", "msgs", "extra"},
      &opt);
  // The assertion stops the test before fields of a failed parse are read, and shows the error
  // text.
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_TRUE(opt.n_given && opt.t_given && opt.s_given && opt.e_given);
  EXPECT_EQ(opt.n_value, 7);
  EXPECT_EQ(opt.t_value, 500);
  EXPECT_EQ(opt.s_value, 30);
  EXPECT_EQ(opt.e_value, 90);
  EXPECT_TRUE(opt.timeout_armed);
  EXPECT_EQ(opt.abort_timeout, 4);
  EXPECT_TRUE(opt.l_given && opt.d_given && opt.u_given);
  // Without -o, o_given stays false even though output names are still built.
  EXPECT_FALSE(opt.o_given);
  EXPECT_STREQ(opt.topology_file, "topo");
  EXPECT_STREQ(opt.message_file, "msgs");

  // Operands alone leave every option at its default.
  options none;
  ASSERT_EQ(parse({"topo", "msgs"}, &none).status, 0);
  EXPECT_FALSE(none.s_given);
  EXPECT_EQ(none.s_value, 10000);  // the bound handed on without -s
  EXPECT_FALSE(none.timeout_armed);
}

TEST(Options, AbortTimeoutArmsOnlyWhenPositive) {
  // Zero, a negative number and a non-number are all accepted (status 0), but none of them arms
  // the timeout; 1, the least positive value, does.
  for (const char* value : {"0", "-5", "x"}) {
    options opt;
    ASSERT_EQ(parse({"-a", value, "t", "m"}, &opt).status, 0);
    EXPECT_FALSE(opt.timeout_armed) << value;
  }
  options opt;
  ASSERT_EQ(parse({"-a", "1", "t", "m"}, &opt).status, 0);
  EXPECT_TRUE(opt.timeout_armed);
}

// Without -o, each output name is the message file operand, directory and dots kept, with its
// suffix appended. With -o, the -o value takes its place.
TEST(Options, OutputNamesFollowTheBaseName) {
  options opt;
  ASSERT_EQ(parse({"dir/net.topology", "dir/net.messages"}, &opt).status, 0);
  EXPECT_STREQ(opt.rlt_file, "dir/net.messages.rlt");
  EXPECT_STREQ(opt.log_file, "dir/net.messages.log");
  EXPECT_STREQ(opt.mtx_lat_file, "dir/net.messages.mtx.lat");
  EXPECT_STREQ(opt.mtx_buf_file, "dir/net.messages.mtx.buf");
  EXPECT_STREQ(opt.mtx_ass_file, "dir/net.messages.mtx.ass");
  EXPECT_STREQ(opt.plt_lat_file, "dir/net.messages.plt.lat");
  EXPECT_STREQ(opt.plt_buf_file, "dir/net.messages.plt.buf");
  EXPECT_STREQ(opt.plt_ass_file, "dir/net.messages.plt.ass");

  options with_o;
  ASSERT_EQ(parse({"-o", "out/run.1", "t", "m"}, &with_o).status, 0);
  EXPECT_STREQ(with_o.rlt_file, "out/run.1.rlt");
  EXPECT_STREQ(with_o.plt_ass_file, "out/run.1.plt.ass");
}

TEST(Options, OverridesReplaceTheFileValues) {
  state_ptr st = new_state();
  st->max_number_frames = 4;
  st->max_time = 1000;
  st->switch_mem = 4;
  st->max_end_to_end = 100;
  options opt;
  ASSERT_EQ(parse({"-n", "2", "-e", "70", "t", "m"}, &opt).status, 0);
  // Only the options given replace state values: -n 2 and -e 70 replace 4 and 100, while max_time
  // and switch_mem keep the values set above.
  apply_overrides(*st, opt);
  EXPECT_EQ(st->max_number_frames, 2);
  EXPECT_EQ(st->max_time, 1000);
  EXPECT_EQ(st->switch_mem, 4);
  EXPECT_EQ(st->max_end_to_end, 70);
}
