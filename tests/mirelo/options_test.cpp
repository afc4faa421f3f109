// Command line, range tests, option overrides and output file names.
#include <gtest/gtest.h>

#include <deque>

#include "test_util.h"

using namespace mirelo;
using namespace mirelo_test;

namespace {

// Parses a command line given as its words.
// The options point into the words, so every command line stays alive for the test run.
int parse(std::vector<std::string> words, options* o, std::string* err = nullptr) {
  // The deque keeps every command line for the whole run, because the parsed options keep pointers
  // into these strings. Unlike a vector, emplace_back on a deque never moves existing elements, so
  // pointers into earlier short strings stay valid.
  static std::deque<std::vector<std::string>> kept;
  std::vector<std::string>& args = kept.emplace_back(std::move(words));
  std::vector<char*> argv;
  for (std::string& w : args) argv.push_back(w.data());
  // A null entry ends argv, as in the argv main receives. The count passed below leaves it out.
  argv.push_back(nullptr);
  testing::internal::CaptureStderr();
  int status = parse_options(static_cast<int>(args.size()), argv.data(), o);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return status;
}

// What the program prints on a command line it refuses, byte for byte.
const char invalid_arguments[] =
    "Invalid Arguments: \n"
    " -n: number of frames to be scheduled \n"
    " -t: period \n"
    " -s: max allowed duration within switch \n"
    " -e: max allowed end-to-end latency \n"
    " -o: outputfile \n"
    " -l  enable YICES log file \n"
    " -a: abort timeout \n"
    " -d  diable simultaneous dispatch constraints \n"
    " -u: generate user implied constraints \n"
    " -f SMT-feed size\n";

TEST(Options, InvalidArguments) {
  // Each line is refused for a different reason: an unknown option, a value-taking option as the
  // last word (with and without an operand), and "-?".
  const std::vector<std::vector<std::string>> lines = {
      {"mirelo", "-x", "in.txt"}, {"mirelo", "in.txt", "-f"}, {"mirelo", "-n"}, {"mirelo", "-?", "in.txt"}};
  for (const auto& line : lines) {
    options o;
    std::string err;
    // All four lines print the same usage text and return status 1.
    EXPECT_EQ(parse(line, &o, &err), 1) << line[1];
    EXPECT_EQ(err, invalid_arguments);
  }
}

TEST(Options, ValuesFlagsAndOperand) {
  options o;
  // -l, -d and -u take no value. -h sets hop. The first operand, net.txt, becomes the input, and
  // the extra operand "ignored" does not replace it.
  ASSERT_EQ(parse({"mirelo", "-n", "3", "-t", "50", "-s", "7", "-e", "9", "-o",      "run1",
                   "-l",     "-a", "2", "-d", "-u", "-f", "8", "-h", "7", "net.txt", "ignored"},
                  &o),
            0);
  EXPECT_TRUE(o.number_frames_given && o.period_given && o.switch_memory_given && o.end_to_end_given);
  EXPECT_EQ(o.number_frames, 3);
  EXPECT_EQ(o.period, 50);
  EXPECT_EQ(o.switch_memory, 7);
  EXPECT_EQ(o.end_to_end, 9);
  EXPECT_STREQ(o.output, "run1");
  EXPECT_TRUE(o.log && o.abort_armed && o.no_dispatch);
  EXPECT_EQ(o.abort_seconds, 2);
  EXPECT_EQ(o.enable_user_dependent_flag, 1);
  EXPECT_EQ(o.feed_size, 8);
  EXPECT_EQ(o.hop, 7);
  EXPECT_STREQ(o.input, "net.txt");
}

TEST(Options, DefaultsRepeatsAndAtoiReading) {
  options o;
  ASSERT_EQ(parse({"mirelo", "net.txt"}, &o), 0);
  // Without -f, feed_size defaults to 4.
  EXPECT_EQ(o.feed_size, 4);
  EXPECT_FALSE(o.number_frames_given || o.period_given || o.abort_armed || o.log || o.output_given);
  EXPECT_STREQ(o.input, "net.txt");

  options r;
  // These values are read as atoi reads them. "12x" gives 12, "abc" gives 0, and " -3" gives -3
  // because leading blanks are skipped. With no operand, input stays null.
  ASSERT_EQ(parse({"mirelo", "-n", "5", "-n", "12x", "-t", "abc", "-a", " -3"}, &r), 0);
  EXPECT_EQ(r.number_frames, 12);  // the last one counts, read as atoi reads
  EXPECT_EQ(r.period, 0);
  EXPECT_EQ(r.abort_seconds, -3);
  EXPECT_EQ(r.input, nullptr);
}

struct range_case {
  std::vector<std::string> args;
  // A null message means check_ranges must accept the line and print nothing.
  const char* message;  // nullptr: accepted
};

// The accepted ranges are: -n 1..2000, -t 1..40000, -s 0..100, -e up to 5000 but not negative, and
// -f at least 1. -a and -h are not range-checked. When two values are out of range, only one
// message is printed. Frames wins over switch memory, time over end-to-end, and end-to-end over
// feed size.
const range_case range_cases[] = {
    {{"-n", "2000"}, nullptr},
    {{"-n", "2001"}, "prog : EXIT_FAILURE, max_number_frames must be <= 2000\n"},
    {{"-n", "0"}, "prog : EXIT_FAILURE, max_number_frames must be <= 2000\n"},
    {{"-t", "1"}, nullptr},
    {{"-t", "40000"}, nullptr},
    {{"-t", "40001"}, "prog : EXIT_FAILURE, max_time must be <= 40000\n"},
    {{"-t", "0"}, "prog : EXIT_FAILURE, max_time must be <= 40000\n"},
    {{"-s", "0"}, nullptr},
    {{"-s", "100"}, nullptr},
    {{"-s", "101"}, "prog : EXIT_FAILURE, max_switch_mem must be <= 100\n"},
    {{"-e", "5000"}, nullptr},
    {{"-e", "-1"}, "prog : EXIT_FAILURE, max_end_to_end must be <= 5000\n"},
    {{"-n", "0", "-s", "500"}, "prog : EXIT_FAILURE, max_number_frames must be <= 2000\n"},
    {{"-e", "6000", "-t", "99999"}, "prog : EXIT_FAILURE, max_time must be <= 40000\n"},
    {{"-n", "99999999999"}, "prog : EXIT_FAILURE, max_number_frames must be <= 2000\n"},
    {{"-f", "1"}, nullptr},
    {{"-f", "0"}, "prog : EXIT_FAILURE, feed_size must be >= 1\n"},
    {{"-f", "-4", "-e", "-1"}, "prog : EXIT_FAILURE, max_end_to_end must be <= 5000\n"},
    {{"-a", "0", "-h", "-9"}, nullptr},
};

TEST(Options, RangeTests) {
  for (const range_case& c : range_cases) {
    // "prog" goes in both argv[0] and check_ranges, so it is the prefix of each expected message.
    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    options o;
    ASSERT_EQ(parse(words, &o), 0);
    testing::internal::CaptureStderr();
    int status = check_ranges("prog", o);
    std::string err = testing::internal::GetCapturedStderr();
    // Every case has at least two words, so c.args[1] always exists for these labels.
    EXPECT_EQ(status, c.message ? 1 : 0) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(err, c.message ? c.message : "") << c.args[0] << " " << c.args[1];
  }
}

TEST(Options, OverridesAndFixedHopDistances) {
  tables_ptr t = fresh_tables();
  t->max_number_frames = 10;
  t->max_time = 1000;
  t->hop_delay = 3;
  t->switch_mem = 9;
  t->max_end_to_end = 100;
  options o;
  ASSERT_EQ(parse({"mirelo", "-n", "3", "-t", "20", "-s", "0", "-h", "7", "-e", "44", "-a", "0"}, &o), 0);
  // Given options replace frames, period and end-to-end in the tables. hop_delay and switch_mem
  // come out as 1 and 4 even though the tables held 3 and 9 and the line gave -h 7 and -s 0.
  apply_options(&o, t.get());
  EXPECT_EQ(t->max_number_frames, 3);
  EXPECT_EQ(t->max_time, 20);
  EXPECT_EQ(t->hop_delay, 1);
  EXPECT_EQ(t->switch_mem, 4);
  EXPECT_EQ(t->max_end_to_end, 44);
  // -a 0 leaves the abort timer unarmed, while -a 5 below arms it.
  EXPECT_FALSE(o.abort_armed);

  tables_ptr u = fresh_tables();
  u->max_number_frames = 10;
  u->max_time = 1000;
  options none;
  ASSERT_EQ(parse({"mirelo", "-a", "5"}, &none), 0);
  // With only -a given, frames and period keep the file's values. Hop delay and switch memory are
  // still set to 1 and 4.
  apply_options(&none, u.get());
  EXPECT_EQ(u->max_number_frames, 10);
  EXPECT_EQ(u->max_time, 1000);
  EXPECT_EQ(u->hop_delay, 1);
  EXPECT_EQ(u->switch_mem, 4);
  EXPECT_TRUE(none.abort_armed);
}

TEST(Options, FileNames) {
  options o;
  ASSERT_EQ(parse({"mirelo", "dir/net.txt"}, &o), 0);
  // Each output name is the base followed by its extension. The base is the input path, directory
  // included, unless -o gives one.
  ASSERT_EQ(build_file_names("prog", &o), 0);
  EXPECT_STREQ(o.off_name, "dir/net.txt.off");
  EXPECT_STREQ(o.plt_name, "dir/net.txt.plt");
  EXPECT_STREQ(o.rlt_name, "dir/net.txt.rlt");
  EXPECT_STREQ(o.log_name, "dir/net.txt.log");
  EXPECT_STREQ(o.mtx_name, "dir/net.txt.mtx");

  options r;
  ASSERT_EQ(parse({"mirelo", "-o", "run1", "net.txt"}, &r), 0);
  ASSERT_EQ(build_file_names("prog", &r), 0);
  EXPECT_STREQ(r.off_name, "run1.off");
  EXPECT_STREQ(r.log_name, "run1.log");
}

TEST(Options, BaseNameTooLongForTheNameBuffers) {
  options fits;
  std::string base195(195, 'b');
  // A 195-character base is the longest accepted, and it yields 195 + 4 characters such as ".mtx".
  ASSERT_EQ(parse({"mirelo", "-o", base195, "net.txt"}, &fits), 0);
  ASSERT_EQ(build_file_names("prog", &fits), 0);
  EXPECT_EQ(std::string(fits.mtx_name), base195 + ".mtx");

  options longer;
  // Here the 196-character base comes from the operand and not -o, and it is refused with status
  // 1.
  ASSERT_EQ(parse({"mirelo", std::string(196, 'b')}, &longer), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(build_file_names("prog", &longer), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog : EXIT_FAILURE, output base name must be <= 195 characters\n");
}

}  // namespace
