// The TT input file reader: echo lines, tables, row semantics, and refused input.
#include <gtest/gtest.h>

#include "test_util.h"

using namespace mirelo;
using namespace mirelo_test;

namespace {

// Bundles what one read of a file yields: the reader's status, everything it wrote to stderr, and
// the tables it filled.
struct parsed {
  int status;
  std::string err;
  tables_ptr t;
};

// Each call writes to the same in.txt in temp_dir, so the previous case's file is overwritten.
// Stderr is captured around the reader because both its progress echo and its error messages go
// there.
parsed parse_text(const std::string& text) {
  std::string path = temp_dir() + "/in.txt";
  write_file(path, text);
  // Each parse gets fresh tables, so no value from an earlier case can pass for one read from this
  // file.
  parsed p{0, "", fresh_tables()};
  testing::internal::CaptureStderr();
  p.status = parse_input_file(p.t.get(), path.c_str());
  p.err = testing::internal::GetCapturedStderr();
  return p;
}

// The first line holds nine parameters: 2 frames, max_time 1000, max_links 10, hop_delay 1,
// switch_mem 4 and max_end_to_end 100, then three more. Each frame then has a record
// (id;length;number_paths;number_splits), then its path rows after "paths:" and its split rows
// after "splits:". With 10 links the rows hold 5 entries. Across these tests the row length is
// max_links / 2: 4 gives 2, 6 gives 3, 1 gives 0.
const char worked_file[] =
    "2;1000;10;1;4;100;0;0;0\n"
    "1;64;2;1\n"
    "paths:\n"
    "1;4;7;0;0\n"
    "1;4;8;0;0\n"
    "splits:\n"
    "7;8;0;0;0\n"
    "2;128;1;0\n"
    "paths:\n"
    "2;4;0;0;0\n"
    "splits:\n";

// Printed after the finished line, this echo shows only six of the nine parameters.
const char parameter_echo[] =
    "  --> finished \n\n"
    "input file: \nmax_number_frames: 2\nmax_time: 1000\nmax_links: 10\nhop_delay: 1\nswitch_mem: 4\n"
    "max_end_to_end: 100\n\nbreakpoint \n";

TEST(ParseInputFile, WorkedFileEchoAndTables) {
  parsed p = parse_text(worked_file);
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.err, std::string("Process file \n  --> start\n"
                               "read >> current_frame: 1; length: 64; number_paths: 2; number_splits: 1\n"
                               "read >> paths: match\n"
                               "1 4 7 0 0 \n"
                               "1 4 8 0 0 \n"
                               "read >> splits: match\n"
                               "read >> 7;8;0;0;0\n"
                               "7 8 0 0 0 \n"
                               "read >> current_frame: 2; length: 128; number_paths: 1; number_splits: 0\n"
                               "read >> paths: match\n"
                               "2 4 0 0 0 \n"
                               "read >> splits: match\n") +
                       parameter_echo);
  // Here the tables are indexed from 1 by frame, then row, then entry, and index 0 is not used.
  tables& t = *p.t;
  EXPECT_EQ(t.max_number_frames, 2);
  EXPECT_EQ(t.max_time, 1000);
  EXPECT_EQ(t.max_links, 10);
  EXPECT_EQ(t.max_end_to_end, 100);
  EXPECT_EQ(t.length[1], 64);
  EXPECT_EQ(t.length[2], 128);
  EXPECT_EQ(t.number_paths[1], 2);
  EXPECT_EQ(t.number_splits[1], 1);
  // b_frame[f][j] marks the links that occur in frame f's path rows. Frame 1 uses 1, 4, 7 and 8,
  // and frame 2 uses 2 and 4. Every other link up to max_links stays 0.
  for (int j = 1; j <= 10; ++j) {
    EXPECT_EQ(t.b_frame[1][j], j == 1 || j == 4 || j == 7 || j == 8) << j;
    EXPECT_EQ(t.b_frame[2][j], j == 2 || j == 4) << j;
  }
  // Element 0 is a placeholder so that row2[q] lines up with entry q. Entry 6 lies past the
  // 5-entry row and stays 0.
  const int row2[] = {0, 1, 4, 8, 0, 0, 0};
  for (int q = 1; q <= 6; ++q) EXPECT_EQ(t.path_matrix[1][2][q], row2[q]);
  EXPECT_EQ(t.split_matrix[1][1][1], 7);
  EXPECT_EQ(t.split_matrix[1][1][2], 8);
  EXPECT_EQ(t.split_matrix[1][1][3], 0);
  // With two frames, the first two slots hold 1 and 2 in read order, and slot 3 stays 0.
  EXPECT_EQ(t.rand_msgs[1], 1);
  EXPECT_EQ(t.rand_msgs[2], 2);
  EXPECT_EQ(t.rand_msgs[3], 0);
}

// Inputs that are read; `echo` is the part of the echo between the start line and the
// closing "  --> finished" line.
struct read_case {
  // This name labels the instantiated case through case_name.
  const char* name;
  const char* input;
  // The echo holds raw stderr text, including the trailing "\n" of each echoed row.
  const char* echo;
};

// These cases show what the reader does. Frame ids are echoed but not stored. A misspelt keyword
// is echoed with the tokens after it. Empty pieces between ';' are skipped. Short rows are padded
// with 0. Spaces and tabs separate tokens just as newlines do. With one link the row length is 0,
// so each row echoes as an empty line.
const read_case read_cases[] = {
    {"ids are only echoed", "2;9;4;0;0;0;0;0;0\n7;1;0;0\npaths:\nsplits:\n3;2;0;0\npaths:\nsplits:\n",
     "read >> current_frame: 7; length: 1; number_paths: 0; number_splits: 0\nread >> paths: match\n"
     "read >> splits: match\n"
     "read >> current_frame: 3; length: 2; number_paths: 0; number_splits: 0\nread >> paths: match\n"
     "read >> splits: match\n"},
    {"misspelt keyword continues the line", "1;9;4;0;0;0;0;0;0\n1;1;1;0\npath:\n1;2\nsplit:\n",
     "read >> current_frame: 1; length: 1; number_paths: 1; number_splits: 0\nread >> path: 1 2 \n"
     "read >> split: "},
    {"empty pieces are skipped", "1;9;4;0;0;0;0;0;0\n1;1;1;1\npaths:\n;3;;1;\nsplits:\n;;3;1\n",
     "read >> current_frame: 1; length: 1; number_paths: 1; number_splits: 1\nread >> paths: match\n3 1 \n"
     "read >> splits: match\nread >> ;;3;1\n3 1 \n"},
    {"one link gives rows of no entry", "1;9;1;0;0;0;0;0;0\n1;1;2;1\npaths:\n0;0\n0\nsplits:\n0\n",
     "read >> current_frame: 1; length: 1; number_paths: 2; number_splits: 1\nread >> paths: match\n\n\n"
     "read >> splits: match\nread >> 0\n\n"},
    {"0 entries beyond the row length are ignored",
     "1;9;6;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2;3;0;0;x\nsplits:\n",
     "read >> current_frame: 1; length: 1; number_paths: 1; number_splits: 0\nread >> paths: match\n1 2 3 \n"
     "read >> splits: match\n"},
    {"a short row is padded with 0", "1;9;10;0;0;0;0;0;0\n1;1;1;0\npaths:\n3;7\nsplits:\n",
     "read >> current_frame: 1; length: 1; number_paths: 1; number_splits: 0\nread >> paths: match\n"
     "3 7 0 0 0 \nread >> splits: match\n"},
    {"lines are free", "1;9;4;0;0;0;0;0;0 1;1;1;0 paths:\t1;2 splits:",
     "read >> current_frame: 1; length: 1; number_paths: 1; number_splits: 0\nread >> paths: match\n1 2 \n"
     "read >> splits: match\n"},
};

class ReadCase : public testing::TestWithParam<read_case> {};

// Only the middle of stderr is compared. The fixed start line comes before it, and the finished
// line plus the parameter echo come after, so each case lists just its own lines.
TEST_P(ReadCase, Echo) {
  parsed p = parse_text(GetParam().input);
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string start = "Process file \n  --> start\n";
  ASSERT_EQ(p.err.compare(0, start.size(), start), 0) << p.err;
  // find returns the first occurrence of the finished line, so everything the reader printed
  // before finishing is in the compared part.
  size_t end = p.err.find("  --> finished \n\n");
  ASSERT_NE(end, std::string::npos) << p.err;
  EXPECT_EQ(p.err.substr(start.size(), end - start.size()), GetParam().echo);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadCase, testing::ValuesIn(read_cases), case_name<read_case>);

TEST(ParseInputFile, RowSemanticsInTables) {
  // There are 10 links, so rows hold 5 entries. Frame 1 has one short path row, 3;7. Frame 2 has
  // no path rows at all.
  parsed p = parse_text("2;9;10;0;0;0;0;0;0\n1;1;1;0\npaths:\n3;7\nsplits:\n2;5;0;0\npaths:\nsplits:\n");
  ASSERT_EQ(p.status, 0) << p.err;
  const tables& t = *p.t;
  EXPECT_EQ(t.path_matrix[1][1][1], 3);
  EXPECT_EQ(t.path_matrix[1][1][2], 7);
  EXPECT_EQ(t.path_matrix[1][1][3], 0);
  // Each mark is 1, so a sum of 2 means both links 3 and 7 are marked for frame 1.
  EXPECT_EQ(t.b_frame[1][3] + t.b_frame[1][7], 2);
  for (int j = 1; j <= 10; ++j) EXPECT_EQ(t.b_frame[2][j], 0);  // no path row, no mark
  EXPECT_EQ(t.hop_delay, 0);  // the file's values, before any option applies
  EXPECT_EQ(t.switch_mem, 0);
}

// Inputs that are refused: status 1, and the echo ends with the message.
struct refused_case {
  const char* name;
  // This is a std::string and not a const char*, so a case can hold NUL bytes and long generated
  // inputs without being cut at the first NUL.
  std::string input;
  const char* message;
};

// These cases cover the limits the reader enforces. Frames must be 2000 or fewer and links 100 or
// fewer. Each frame has at most 100 path rows and 100 split rows. Entries must lie in
// 0..max_links, and no link may follow a 0 within a row. Tokens must be under 20000 characters.
// Every split link must occur on one of the frame's path rows. A file that ends early is refused
// too.
const refused_case refused_cases[] = {
    {"fewer records than announced", "3;9;4;0;0;0;0;0;0\n1;1;0;0\npaths:\nsplits:\n",
     "Error, frame 2: record cannot be read\n"},
    {"truncated record", "1;9;4;0;0;0;0;0;0\n1;1;0\n", "Error, frame 1: record cannot be read\n"},
    {"malformed record", "1;9;4;0;0;0;0;0;0\n1;x;0;0\npaths:\nsplits:\n",
     "Error, frame 1: record cannot be read\n"},
    {"truncated parameter line", "1;9;4;0;0;0\n", "Error, network parameter line cannot be read\n"},
    {"blank before a separator", "1 ;9;4;0;0;0;0;0;0\n", "Error, network parameter line cannot be read\n"},
    {"empty file", "", "Error, network parameter line cannot be read\n"},
    {"more than 2000 frames", "2001;9;4;0;0;0;0;0;0\n", "Error, max_number_frames 2001 exceeds 2000\n"},
    {"more than 100 links", "1;9;101;0;0;0;0;0;0\n", "Error, max_links 101 exceeds 100\n"},
    // Read on, these would schedule no frame, or frames whose routes were dropped, as a success.
    {"negative frame count", "-1;9;4;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n",
     "Error, max_number_frames -1 is negative\n"},
    {"negative link count", "1;9;-4;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n",
     "Error, max_links -4 is negative\n"},
    {"period beyond int", "1;4294967296;4;0;0;0;0;0;0\n", "Error, max_time 4294967296 does not fit an int\n"},
    {"more than 100 path rows", "1;9;4;0;0;0;0;0;0\n1;1;101;0\n",
     "Error, frame 1: number_paths 101 exceeds 100\n"},
    {"more than 100 split rows", "1;9;4;0;0;0;0;0;0\n1;1;0;101\n",
     "Error, frame 1: number_splits 101 exceeds 100\n"},
    {"entry above max_links", "1;9;4;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;5\nsplits:\n",
     "Error, frame 1: path row 1 entry 2 is 5, outside 0..4\n"},
    {"negative entry", "1;9;4;0;0;0;0;0;0\n1;1;0;1\npaths:\nsplits:\n-1;0\n",
     "read >> -1;0\nError, frame 1: split row 1 entry 1 is -1, outside 0..4\n"},
    {"link after a 0", "1;9;8;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;0;2;0\nsplits:\n",
     "Error, frame 1: path row 1 entry 3 is 2 after a 0\n"},
    // Links past the row length would be lost: with 1 link, every route.
    {"path link beyond the row length", "1;9;6;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2;3;4;5;6\nsplits:\n",
     "Error, frame 1: path row 1 entry 4 is 4, beyond the row length 3\n"},
    {"path link beyond the row length after 0 entries",
     "1;9;6;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2;0;0;;-1;5\nsplits:\n",
     "Error, frame 1: path row 1 entry 6 is 5, beyond the row length 3\n"},
    {"split link beyond the row length", "1;9;4;0;0;0;0;0;0\n1;1;1;1\npaths:\n1;2\nsplits:\n1;2;2\n",
     "read >> 1;2;2\nError, frame 1: split row 1 entry 3 is 2, beyond the row length 2\n"},
    {"one link and a link in a row", "1;9;1;0;0;0;0;0;0\n1;1;1;0\npaths:\n1\nsplits:\n",
     "Error, frame 1: path row 1 entry 1 is 1, beyond the row length 0\n"},
    {"no link and a link in a row", "1;9;0;0;0;0;0;0;0\n1;1;1;0\npaths:\n0;3\nsplits:\n",
     "Error, frame 1: path row 1 entry 2 is 3, beyond the row length 0\n"},
    // A negative count reads no row: the frame would go unscheduled without a word.
    {"negative path count", "1;9;4;0;0;0;0;0;0\n1;1;-2;-1\npaths:\nsplits:\n",
     "Error, frame 1: number_paths -2 is negative\n"},
    // Numbers beyond long read as long's ends and fail the range tests.
    {"period beyond long", "1;9223372036854775808;4;0;0;0;0;0;0\n",
     "Error, max_time 9223372036854775807 does not fit an int\n"},
    {"30-digit frame count", "123456789012345678901234567890;9;4;0;0;0;0;0;0\n",
     "Error, max_number_frames 2147483647 exceeds 2000\n"},
    {"link count below long", "1;9;-9223372036854775809;0;0;0;0;0;0\n",
     "Error, max_links -2147483648 is negative\n"},
    {"length below long", "1;9;4;0;0;0;0;0;0\n1;-123456789012345678901234567890;0;0\n",
     "Error, frame 1: length -9223372036854775808 does not fit an int\n"},
    {"row count at long's end", "1;9;4;0;0;0;0;0;0\n1;1;9223372036854775807;0\n",
     "Error, frame 1: number_paths 2147483647 exceeds 100\n"},
    {"NUL bytes for the parameter line", std::string(4096, '\0'),
     "Error, network parameter line cannot be read\n"},
    {"NUL bytes for a row", "1;9;4;0;0;0;0;0;0\n1;1;1;0\npaths:\n" + std::string(30000, '\0'),
     "Error, frame 1: path row 1 is a token of 20000 characters or more\n"},
    {"split link on no path row", "1;9;4;0;0;0;0;0;0\n1;1;1;1\npaths:\n1;2\nsplits:\n2;3\n",
     "read >> 2;3\nError, frame 1: split row 1 link 3 is on no path row of the frame\n"},
    {"row token too long", "1;9;4;0;0;0;0;0;0\n1;1;1;0\npaths:\n" + std::string(20000, '1') + "\nsplits:\n",
     "Error, frame 1: path row 1 is a token of 20000 characters or more\n"},
    {"keyword token too long", "1;9;4;0;0;0;0;0;0\n1;1;0;0\n" + std::string(25000, 'p') + "\nsplits:\n",
     "Error, frame 1: a token of 20000 characters or more in place of \"paths:\"\n"},
    {"file ends in the path rows", "1;9;4;0;0;0;0;0;0\n1;1;2;0\npaths:\n1;2\n",
     "1 2 \nError, frame 1: file ends before path row 2\n"},
    {"file ends before splits", "1;9;4;0;0;0;0;0;0\n1;1;0;0\npaths:\n",
     "read >> paths: match\nread >> paths: Error, frame 1: file ends before \"splits:\"\n"},
};

class RefusedCase : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedCase, Message) {
  parsed p = parse_text(GetParam().input);
  // Only the tail of stderr is compared, because the echo printed before the error differs from
  // case to case.
  EXPECT_EQ(p.status, 1);
  const std::string msg = GetParam().message;
  // This guard stops substr from being handed a start position past the end when the output is
  // shorter than the message.
  ASSERT_GE(p.err.size(), msg.size()) << p.err;
  EXPECT_EQ(p.err.substr(p.err.size() - msg.size()), msg);
}

INSTANTIATE_TEST_SUITE_P(Reader, RefusedCase, testing::ValuesIn(refused_cases), case_name<refused_case>);

// Every count that says how many entries follow. Read on, a negative count reads no entry and
// the entries in the file are read as what follows them; the same file with 0 in its place
// (and without the entries) is read.
struct count_case {
  // Each case pairs a file with a negative count against the same file with 0 in its place and the
  // dependent entries removed.
  const char* name;
  const char* negative;
  const char* zero;
  const char* message;  // the last line of the echo
};

// The split count case keeps the file otherwise identical to the worked file. Its zero form drops
// the split row 4;5;0;0;0, so frame 2's record follows directly.
const count_case count_cases[] = {
    {"frame count", "-1;9;4;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n", "0;9;4;0;0;0;0;0;0\n",
     "Error, max_number_frames -1 is negative\n"},
    {"link count", "1;9;-4;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n",
     "1;9;0;0;0;0;0;0;0\n1;1;0;0\npaths:\nsplits:\n", "Error, max_links -4 is negative\n"},
    {"path count", "2;9;4;0;0;0;0;0;0\n1;1;-1;0\npaths:\n1;2\nsplits:\n2;1;0;0\npaths:\nsplits:\n",
     "2;9;4;0;0;0;0;0;0\n1;1;0;0\npaths:\nsplits:\n2;1;0;0\npaths:\nsplits:\n",
     "Error, frame 1: number_paths -1 is negative\n"},
    // Read on, the split row would be read as frame 2's record and frame 2's record swallowed.
    {"split count",
     "2;1000;10;1;4;100;0;0;0\n1;64;2;-1\npaths:\n1;4;7;0;0\n1;4;8;0;0\nsplits:\n4;5;0;0;0\n"
     "2;128;1;0\npaths:\n2;4;0;0;0\nsplits:\n",
     "2;1000;10;1;4;100;0;0;0\n1;64;2;0\npaths:\n1;4;7;0;0\n1;4;8;0;0\nsplits:\n"
     "2;128;1;0\npaths:\n2;4;0;0;0\nsplits:\n",
     "Error, frame 1: number_splits -1 is negative\n"},
    {"split count at int's end", "1;9;4;0;0;0;0;0;0\n1;1;1;-9223372036854775808\npaths:\n1;2\nsplits:\n",
     "1;9;4;0;0;0;0;0;0\n1;1;1;0\npaths:\n1;2\nsplits:\n",
     "Error, frame 1: number_splits -2147483648 is negative\n"},
};

class CountCase : public testing::TestWithParam<count_case> {};

TEST_P(CountCase, NegativeRefusedZeroRead) {
  const count_case& c = GetParam();
  parsed refused = parse_text(c.negative);
  EXPECT_EQ(refused.status, 1);
  // Of the checks in this test, this is the only one on the refused file's output. What the reader
  // printed before the error is not checked.
  EXPECT_TRUE(test_support::ends_with(refused.err, c.message)) << refused.err;
  parsed read = parse_text(c.zero);
  EXPECT_EQ(read.status, 0) << read.err;
  // The parameter echo ends with "breakpoint", so this shows the whole zero-count file was read to
  // the end.
  EXPECT_TRUE(test_support::ends_with(read.err, "breakpoint \n")) << read.err;
}

INSTANTIATE_TEST_SUITE_P(Reader, CountCase, testing::ValuesIn(count_cases), case_name<count_case>);

TEST(ParseInputFile, MissingFile) {
  // One set of tables serves both calls, since neither call gets as far as reading.
  tables_ptr t = fresh_tables();
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse_input_file(t.get(), (temp_dir() + "/absent.txt").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error, file not found \n");
  testing::internal::CaptureStderr();
  // A null path is reported with the same status and message as a path that does not exist.
  EXPECT_EQ(parse_input_file(t.get(), nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error, file not found \n");
}

}  // namespace
