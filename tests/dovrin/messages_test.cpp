/*
 * Tests parse_message_file, which reads a messages file into a state's tables. The file holds a
 * header line, then for each frame a record, a "paths:" keyword with its path rows and a "splits:"
 * keyword with its split rows. Each case writes its text to a temporary file through read_messages
 * and captures the status, stdout and stderr. It then checks the echo on stderr, the summary on
 * stdout and the path_matrix and b_frame tables. A worked two-frame file fixes the output and
 * tables that several header forms must reproduce, and the refusal cases pin status 1 and the last
 * stderr line for each kind of bad or cut input.
 */
#include <string>

#include "test_util.h"

using namespace dovrin;
using dovrin_test::capture;
using dovrin_test::ends_with;

namespace {

// Frame 1 has one path row through links 1, 3 and 5 and one split row; frame 2 has two path rows
// and no split rows. The third and fourth fields of each record are the path row and split row
// counts that say how many rows follow each keyword.
const std::string worked_frames =
    "1;64;1;1;0\npaths:\n1;3;5\nsplits:\n3;5;0\n"
    "2;128;2;0;0\npaths:\n2;3;0\n2;4;0\nsplits:\n";
// The header is read in field order: 2 frames, max_time 1000, 6 links, hop_delay 1, switch_mem 4,
// max_end_to_end 100, three zeros, and a tenth field of 1 that shows up as max_alternatives.
const std::string worked_messages = "2;1000;6;1;4;100;0;0;0;1\n" + worked_frames;

// Expected stdout: a start line, the link and alternative counts, a finished line, then the header
// values printed back.
const char* worked_out =
    "Process file \n  --> start\nmax_links: 6, max_alternatives: 1 \n  --> finished \n\n"
    "input: \nmax_number_frames: 2\nmax_time: 1000\nmax_links: 6\nhop_delay: 1\nswitch_mem: 4\n"
    "max_end_to_end: 100\n\n";
// Expected stderr: each token read is echoed after "read >> ", and a keyword that matches is
// followed by "match". Each path row is reprinted as its first three entries, the row length for 6
// links, separated by spaces, while split rows are only echoed.
const char* worked_err =
    "read >> current_frame: 1; length: 64; number_paths: 1; number_splits: 1\n"
    "read >> paths: match\nread >> 1;3;5\n1 3 5 \nread >> splits: match\nread >> 3;5;0\n"
    "read >> current_frame: 2; length: 128; number_paths: 2; number_splits: 0\n"
    "read >> paths: match\nread >> 2;3;0\n2 3 0 \nread >> 2;4;0\n2 4 0 \nread >> splits: match\n"
    "max_links: 6 \n";

// Writes the text to net.messages in the test temp directory and runs the parser on that path
// inside capture, which returns the parser's status with what it wrote to stdout and stderr.
dovrin_test::streams read_messages(state& st, const std::string& text,
                                   frame::tenth_field form = frame::tenth_field::optional) {
  std::string path = dovrin_test::write_file(dovrin_test::temp_dir(), "net.messages", text);
  return capture([&] { return parse_message_file(st, path.c_str(), form); });
}

// The first n lines of a text, each with its line end.
std::string first_lines(const std::string& text, int n) {
  size_t end = 0;
  // Each find starts just past the previous line end, so the text must hold at least n line ends
  // for the cut to land where intended.
  for (int i = 0; i < n; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// Checks the tables that the worked frames must leave, whatever header form came before them.
void expect_worked_tables(const state& st) {
  EXPECT_EQ(st.max_number_frames, 2);
  EXPECT_EQ(st.max_time, 1000);
  EXPECT_EQ(st.max_links, 6);
  EXPECT_EQ(st.max_alternatives, 1);
  EXPECT_EQ(st.length[1], 64);
  EXPECT_EQ(st.length[2], 128);
  EXPECT_EQ(st.number_paths[2], 2);
  EXPECT_EQ(st.number_splits[1], 1);
  // path_matrix is indexed [frame][row][entry][1] from 1; the fourth entry lies past the row
  // length of 3 and stays 0.
  const int row1[] = {1, 3, 5, 0}, row2a[] = {2, 3, 0, 0}, row2b[] = {2, 4, 0, 0};
  for (int q = 1; q <= 4; ++q) {
    EXPECT_EQ(st.path_matrix[1][1][q][1], row1[q - 1]) << q;
    EXPECT_EQ(st.path_matrix[2][1][q][1], row2a[q - 1]) << q;
    EXPECT_EQ(st.path_matrix[2][2][q][1], row2b[q - 1]) << q;
  }
  // Rows past each frame's path row count stay empty.
  EXPECT_EQ(st.path_matrix[1][2][1][1], 0);
  EXPECT_EQ(st.path_matrix[2][3][1][1], 0);
  // b_frame[frame][link][1] is 1 exactly for the links named in the frame's path rows: links 1, 3
  // and 5 for frame 1, and links 2, 3 and 4 for frame 2.
  const int marks1[] = {1, 0, 1, 0, 1, 0}, marks2[] = {0, 1, 1, 1, 0, 0};
  for (int l = 1; l <= 6; ++l) {
    EXPECT_EQ(st.b_frame[1][l][1], marks1[l - 1]) << l;
    EXPECT_EQ(st.b_frame[2][l][1], marks2[l - 1]) << l;
  }
}

}  // namespace

// The worked file must give the exact stdout and stderr text as well as the tables.
TEST(Messages, WorkedFileTablesAndEcho) {
  state_ptr st = new_state();
  auto s = read_messages(*st, worked_messages);
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, worked_out);
  EXPECT_EQ(s.err, worked_err);
  expect_worked_tables(*st);
}

// Both header forms, each with the lines it reads alike; a tenth field is replaced by 1.
TEST(Messages, HeaderForms) {
  struct row {
    frame::tenth_field form;
    std::string header;
  } rows[] = {
      {frame::tenth_field::optional, "2;1000;6;1;4;100;0;0;0;3\n"},
      {frame::tenth_field::optional, "2;1000;6;1;4;100;0;0;0\n"},
      {frame::tenth_field::optional, "2;1000;6;1;4;100;7;8;9;1\n"},
      {frame::tenth_field::separator, "2;1000;6;1;4;100;0;0;0;\n"},
      {frame::tenth_field::separator, "2;1000;6;1;4;100;0;0;0\n"},
  };
  // Every row must give the same stdout, stderr and tables, so fields 7 to 9 and a tenth value of
  // 3 change nothing visible.
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto s = read_messages(*st, r.header + worked_frames, r.form);
    ASSERT_EQ(s.status, 0) << r.header << s.err;
    EXPECT_EQ(s.out, worked_out) << r.header;
    EXPECT_EQ(s.err, worked_err) << r.header;
    expect_worked_tables(*st);
  }
}

// A header that does not fit the form reads the frame records out of step; it is refused.
TEST(Messages, HeaderOfTheOtherFormIsRefused) {
  struct row {
    frame::tenth_field form;
    std::string header;
  } rows[] = {
      {frame::tenth_field::separator, "2;1000;6;1;4;100;0;0;0;1\n"},
      {frame::tenth_field::optional, "2;1000;6;1;4;100;0;0;0;\n"},
  };
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto s = read_messages(*st, r.header + worked_frames, r.form);
    // The header itself passes, and the mismatch surfaces as the first frame record fails to read.
    EXPECT_EQ(s.status, 1) << r.header;
    EXPECT_TRUE(ends_with(s.err, "EXIT_FAILURE at frame 1: the frame record cannot be read\n")) << r.header;
  }
}

// Frames are stored by their place in the file, not by the id they carry. Ids 7 and 3 land in
// frames 1 and 2, which is why the worked tables still match.
TEST(Messages, FourFieldRecordsAndFrameIdsInFileOrder) {
  state_ptr st = new_state();
  auto s = read_messages(*st,
                         "2;1000;6;1;4;100;0;0;0;1\n7;64;1;1\npaths:\n1;3;5\nsplits:\n3;5;0\n"
                         "3;128;2;0\npaths:\n2;3;0\n2;4;0\nsplits:\n");
  ASSERT_EQ(s.status, 0) << s.err;
  expect_worked_tables(*st);
  // rfind at position 0 checks that stderr starts with the echo of the first record, with id 7 as
  // written.
  EXPECT_EQ(s.err.rfind("read >> current_frame: 7; length: 64; number_paths: 1; number_splits: 1\n", 0), 0u);
  EXPECT_NE(s.err.find("read >> current_frame: 3; length: 128;"), std::string::npos);
}

// The header has nine fields and 7 links, the path keyword is spelt "path:", and frame 2 has no
// rows at all.
TEST(Messages, RowLengthMisspeltKeywordAndEmptyFrame) {
  state_ptr st = new_state();
  // 7 links: row length 3, the 0 entries of a longer row are ignored. Frame 2 has no rows.
  auto s = read_messages(*st,
                         "2;500;7;1;4;100;0;0;0\n1;10;1;0;0\npath:\n1;3;5;0;0\nsplits:\n"
                         "2;20;0;0;0\npaths:\nsplits:\n");
  ASSERT_EQ(s.status, 0) << s.err;
  // A misspelt keyword is echoed without "match" or a line end, and the row after it is still
  // read. 7 links give the same row length of 3 as 6 links, so only 1 3 5 is reprinted and the
  // trailing zeros are dropped.
  EXPECT_NE(s.err.find("read >> path: read >> 1;3;5;0;0\n1 3 5 \n"), std::string::npos) << s.err;
  EXPECT_EQ(st->path_matrix[1][1][3][1], 5);
  EXPECT_EQ(st->path_matrix[1][1][4][1], 0);
  // Links 2 and 4 are named in no row, so their marks stay 0.
  EXPECT_EQ(st->b_frame[1][2][1], 0);
  EXPECT_EQ(st->b_frame[1][4][1], 0);
  for (int l = 1; l <= 7; ++l) EXPECT_EQ(st->b_frame[2][l][1], 0);
}

TEST(Messages, OneLinkReadsRowsButStoresNothing) {
  state_ptr st = new_state();
  auto s = read_messages(*st, "1;500;1;1;4;100;0;0;0\n1;10;1;0;0\npaths:\n0;0;0\nsplits:\n");
  ASSERT_EQ(s.status, 0) << s.err;
  // With 1 link the row length is 0, so the reprint of the row is an empty line.
  EXPECT_NE(s.err.find("read >> 0;0;0\n\nread >> splits: match\n"), std::string::npos) << s.err;
  EXPECT_EQ(st->path_matrix[1][1][1][1], 0);
}

TEST(Messages, SecondCallClearsTheRowsOfTheFirst) {
  state_ptr st = new_state();
  ASSERT_EQ(read_messages(*st, worked_messages).status, 0);
  // The second file has one frame with a single row naming link 4. Every entry the first read
  // left, in both frames, must be back to 0.
  auto s = read_messages(*st, "1;1000;6;1;4;100;0;0;0\n1;32;1;0;0\npaths:\n4;0;0\nsplits:\n");
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(st->path_matrix[1][1][1][1], 4);
  EXPECT_EQ(st->path_matrix[1][1][2][1], 0);
  EXPECT_EQ(st->path_matrix[2][1][1][1], 0);
  EXPECT_EQ(st->path_matrix[2][2][1][1], 0);
  for (int l = 1; l <= 6; ++l) {
    EXPECT_EQ(st->b_frame[1][l][1], l == 4 ? 1 : 0) << l;
    EXPECT_EQ(st->b_frame[2][l][1], 0) << l;
  }
}

// A missing file is reported on stdout rather than stderr, with status 1; the parser runs with its
// default form argument.
TEST(Messages, FileNotFound) {
  state_ptr st = new_state();
  auto s = capture([&] { return parse_message_file(*st, "/nonexistent/net.messages"); });
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, "Error, file not found \n");
  EXPECT_EQ(s.err, "");
}

// Each row must be refused with status 1, and stderr must end with its expected line. The limits
// shown are 200 frames, 80 links, 80 path rows, a length within plus or minus length_limit, and
// rows and tokens under 200 characters. Path entries must be links of 1..links, with no link after
// a 0 and none past the row length. Numbers beyond long come out as 2147483647 or -2147483648 for
// counts and as long's ends for lengths.
TEST(Messages, RefusedFiles) {
  const std::string h6 = "1;1000;6;1;4;100;0;0;0\n";
  struct row {
    std::string text, last_err_line;
  } rows[] = {
      {"201;1000;6;1;4;100;0;0;0\n",
       "EXIT_FAILURE in the message header: 201 frames exceed the limit of 200\n"},
      {"1;1000;81;1;4;100;0;0;0\n", "EXIT_FAILURE in the message header: 81 links exceed the limit of 80\n"},
      {"1;1000;6;1;4\n", "EXIT_FAILURE in the message header: field 6 cannot be read\n"},
      {"", "EXIT_FAILURE in the message header: field 1 cannot be read\n"},
      {h6 + "1;64\n", "EXIT_FAILURE at frame 1: the frame record cannot be read\n"},
      {h6, "EXIT_FAILURE at frame 1: the frame record cannot be read\n"},
      {"2;1000;6;1;4;100;0;0;0\n1;64;0;0;0 paths: splits: 2;x",
       "EXIT_FAILURE at frame 2: the frame record cannot be read\n"},
      {h6 + "1;64;81;0;0\n", "EXIT_FAILURE at frame 1: 81 path rows exceed the limit of 80\n"},
      // A length whose sums would not fit a long.
      {h6 + "1;" + std::to_string(length_limit + 1) + ";0;0;0 paths: splits:",
       "EXIT_FAILURE at frame 1: length " + std::to_string(length_limit + 1) + " is beyond the limit of " +
           std::to_string(length_limit) + "\n"},
      {h6 + "1;" + std::to_string(-length_limit - 1) + ";0;0;0 paths: splits:",
       "EXIT_FAILURE at frame 1: length " + std::to_string(-length_limit - 1) + " is beyond the limit of " +
           std::to_string(length_limit) + "\n"},
      {h6 + "1;64;1;0;0 paths: 1;7;0", "EXIT_FAILURE at frame 1: path row 1: 7 is not a link of 1..6\n"},
      {h6 + "1;64;2;0;0 paths: 1;3;0 1;-2;0",
       "EXIT_FAILURE at frame 1: path row 2: -2 is not a link of 1..6\n"},
      {h6 + "1;64;1;0;0 paths: 1;0;3",
       "EXIT_FAILURE at frame 1: path row 1: link 3 follows the end of the row\n"},
      {h6 + "1;64;2;0;0 paths: 1;3;0", "EXIT_FAILURE at frame 1: path row 2 cannot be read\n"},
      {h6 + "1;64;1;0;0 paths: " + std::string(198, '1') + ";0",
       "EXIT_FAILURE at frame 1: path row 1 has 200 characters or more\n"},
      {h6 + "1;64;0;0;0 " + std::string(200, 'p'),
       "EXIT_FAILURE at frame 1: token of 200 characters or more\n"},
      {h6 + "1;64;0;1;0 paths: splits: ", "EXIT_FAILURE at frame 1: split row 1 cannot be read\n"},
      {h6 + "1;64;0;1;0 paths: splits: " + std::string(200, '0'),
       "EXIT_FAILURE at frame 1: split row 1 has 200 characters or more\n"},
      // Links past the row length would be lost: with 1 link, every route.
      {h6 + "1;64;1;0;0 paths: 1;3;5;2;4",
       "EXIT_FAILURE at frame 1: path row 1: link 2 lies beyond the row length of 3\n"},
      {h6 + "1;64;1;0;0 paths: 1;3;0;0;;x;6",
       "EXIT_FAILURE at frame 1: path row 1: link 6 lies beyond the row length of 3\n"},
      {"1;1000;1;1;4;100;0;0;0\n1;64;1;0;0 paths: 1",
       "EXIT_FAILURE at frame 1: path row 1: link 1 lies beyond the row length of 0\n"},
      {"1;1000;0;1;4;100;0;0;0\n1;64;1;0;0 paths: 0;0;3",
       "EXIT_FAILURE at frame 1: path row 1: link 3 lies beyond the row length of 0\n"},
      // Negative counts read no frame or no entry of any row.
      {"-1;1000;6;1;4;100;0;0;0\n1;64;1;0;0 paths: 1;3;5 splits:",
       "EXIT_FAILURE in the message header: frame count -1 is negative\n"},
      {"1;1000;-4;1;4;100;0;0;0\n1;64;1;0;0 paths: 1;3;5 splits:",
       "EXIT_FAILURE in the message header: link count -4 is negative\n"},
      {h6 + "1;64;-1;0;0 paths: splits:", "EXIT_FAILURE at frame 1: path row count -1 is negative\n"},
      // Numbers beyond long read as long's ends and fail the range tests.
      {"123456789012345678901234567890;1000;6;1;4;100;0;0;0\n",
       "EXIT_FAILURE in the message header: 2147483647 frames exceed the limit of 200\n"},
      {"1;1000;-9223372036854775809;1;4;100;0;0;0\n",
       "EXIT_FAILURE in the message header: link count -2147483648 is negative\n"},
      {h6 + "1;9223372036854775808;0;0;0 paths: splits:",
       "EXIT_FAILURE at frame 1: length 9223372036854775807 is beyond the limit of " +
           std::to_string(length_limit) + "\n"},
      {h6 + "1;-123456789012345678901234567890;0;0;0 paths: splits:",
       "EXIT_FAILURE at frame 1: length -9223372036854775808 is beyond the limit of " +
           std::to_string(length_limit) + "\n"},
      {h6 + "1;64;9223372036854775807;0;0",
       "EXIT_FAILURE at frame 1: 2147483647 path rows exceed the limit of 80\n"},
      {std::string(5000, '\0'), "EXIT_FAILURE in the message header: field 1 cannot be read\n"},
      {h6 + "1;64;1;0;0 paths: " + std::string(5000, '\0'),
       "EXIT_FAILURE at frame 1: path row 1 has 200 characters or more\n"},
      {h6 + "1;64;0;1;0 paths: splits: " + std::string(5000, '\0'),
       "EXIT_FAILURE at frame 1: split row 1 has 200 characters or more\n"},
  };
  // A fresh state for each row keeps every refusal independent of the others.
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto s = read_messages(*st, r.text);
    EXPECT_EQ(s.status, 1) << r.text;
    EXPECT_TRUE(ends_with(s.err, r.last_err_line)) << r.text << "\n---\n" << s.err;
  }
}

// A file that ends before a frame's record, keyword or row is refused, the message on a line
// of its own. Read on, a file cut before a keyword whose rows are all there would pass for
// whole, and one cut before its rows would be blamed on a row with the token before echoed.
TEST(Messages, CutFilesAreRefused) {
  const std::string net = dovrin_test::fixture("net.messages");
  const std::string h6 = "1;1000;6;1;4;100;0;0;0\n";
  struct row {
    std::string text, last_err_line;
  } rows[] = {
      {first_lines(net, 1), "EXIT_FAILURE at frame 1: the frame record cannot be read\n"},
      {first_lines(net, 15), "EXIT_FAILURE at frame 4: the frame record cannot be read\n"},
      {first_lines(net, 16), "EXIT_FAILURE at frame 4: the file ends before \"paths:\"\n"},
      {first_lines(net, 18), "EXIT_FAILURE at frame 4: the file ends before \"splits:\"\n"},
      {first_lines(net, 18) + " \n\t\n", "EXIT_FAILURE at frame 4: the file ends before \"splits:\"\n"},
      {first_lines(net, 13), "EXIT_FAILURE at frame 3: the file ends before \"splits:\"\n"},
      {first_lines(net, 12), "EXIT_FAILURE at frame 3: path row 2 cannot be read\n"},
      {first_lines(net, 14), "EXIT_FAILURE at frame 3: split row 1 cannot be read\n"},
      // A frame without rows: nothing else would show the cut.
      {h6 + "1;64;0;0;0\n", "EXIT_FAILURE at frame 1: the file ends before \"paths:\"\n"},
      {h6 + "1;64;0;0", "EXIT_FAILURE at frame 1: the file ends before \"paths:\"\n"},
      {h6 + "1;64;0;0;0 paths:", "EXIT_FAILURE at frame 1: the file ends before \"splits:\"\n"},
  };
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto s = read_messages(*st, r.text);
    EXPECT_EQ(s.status, 1) << r.text;
    // The leading "\n" requires the message to start a line of its own. The absent "  -->
    // finished" shows that the parse stopped there, even when only blank space follows the cut.
    EXPECT_TRUE(ends_with(s.err, "\n" + r.last_err_line)) << r.text << "\n---\n" << s.err;
    EXPECT_EQ(s.out.find("  --> finished"), std::string::npos) << r.text;
  }
}

// A keyword that is there but misspelt, the last token of the file included, is read as before.
TEST(Messages, MisspeltLastKeywordIsRead) {
  state_ptr st = new_state();
  auto s = read_messages(*st, "1;1000;6;1;4;100;0;0;0\n1;64;1;0;0\npaths:\n1;3;5\nsplit");
  ASSERT_EQ(s.status, 0) << s.err;
  // "split" as the file's last token still counts as a keyword that is present: it is echoed
  // without "match", and the parse ends with status 0.
  EXPECT_TRUE(ends_with(s.err, "read >> 1;3;5\n1 3 5 \nread >> split max_links: 6 \n")) << s.err;
  EXPECT_EQ(st->path_matrix[1][1][3][1], 5);
}

// Split rows are only echoed, so links past their row length lose nothing and are no fault.
TEST(Messages, SplitRowsAreNotTakenApart) {
  state_ptr st = new_state();
  // With 2 links the row length is 1, yet the split row carries five entries, including -4 and 99,
  // and is echoed whole without a fault.
  auto s = read_messages(*st, "1;1000;2;1;4;100;0;0;0\n1;64;1;1;0\npaths:\n1\nsplits:\n1;2;3;-4;99\n");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.err.find("read >> splits: match\nread >> 1;2;3;-4;99\nmax_links: 2 \n"), std::string::npos)
      << s.err;
}

TEST(Messages, LongestRowWithinTheLimitsIsRead) {
  // 80 links: 40 entries of two digits, 119 characters.
  std::string row;
  for (int q = 41; q <= 80; ++q) row += std::to_string(q) + (q < 80 ? ";" : "");
  // The 40 two-digit entries and 39 separators make 119 characters, below the 200-character row
  // limit.
  ASSERT_EQ(row.size(), 119u);
  state_ptr st = new_state();
  auto s = read_messages(*st, "1;1000;80;1;4;100;0;0;0\n1;64;1;0;0\npaths:\n" + row + "\nsplits:\n");
  ASSERT_EQ(s.status, 0) << s.err;
  // Entry 40 is the last entry a row holds with 80 links. Link 40 is named nowhere, so its mark
  // stays 0.
  EXPECT_EQ(st->path_matrix[1][1][40][1], 80);
  EXPECT_EQ(st->b_frame[1][80][1], 1);
  EXPECT_EQ(st->b_frame[1][40][1], 0);
}

// Every count that says how many entries follow. Read on, a negative count reads no entry and
// the entries in the file are read as what follows them; the same file with 0 in its place
// (and without the entries) is read.
TEST(Messages, NegativeCountsRefusedZeroRead) {
  // Each row pairs a text with a negative count, which must be refused, with the same text holding
  // 0 there, which must be read. The fourth row's zero text also drops the split row, so the
  // record after it is frame 2's. The last row uses a four-field record whose huge negative split
  // count is reported as -2147483648.
  const std::string h6 = "1;1000;6;1;4;100;0;0;0\n";
  struct row {
    std::string negative, zero, last_err_line;
  } rows[] = {
      {"-1;1000;6;1;4;100;0;0;0\n1;64;1;0;0 paths: 1;3;5 splits:", "0;1000;6;1;4;100;0;0;0\n",
       "EXIT_FAILURE in the message header: frame count -1 is negative\n"},
      {"1;1000;-6;1;4;100;0;0;0\n1;64;1;0;0 paths: 1;3;5 splits:",
       "1;1000;0;1;4;100;0;0;0\n1;64;1;0;0 paths: 0 splits:",
       "EXIT_FAILURE in the message header: link count -6 is negative\n"},
      {h6 + "1;64;-1;0;0 paths: 1;3;5 splits:", h6 + "1;64;0;0;0 paths: splits:",
       "EXIT_FAILURE at frame 1: path row count -1 is negative\n"},
      // Read on, the split row would be read as the next frame record.
      {"2;1000;6;1;4;100;0;0;0\n3;256;2;-1;0 paths: 1;3;0 1;5;0 splits: 3;5;0 4;128;1;0;0 paths: 2;4;0 "
       "splits:",
       "2;1000;6;1;4;100;0;0;0\n3;256;2;0;0 paths: 1;3;0 1;5;0 splits: 4;128;1;0;0 paths: 2;4;0 splits:",
       "EXIT_FAILURE at frame 1: split row count -1 is negative\n"},
      {h6 + "1;64;1;-123456789012345678901234567890 paths: 1;3;5 splits:",
       h6 + "1;64;1;0 paths: 1;3;5 splits:",
       "EXIT_FAILURE at frame 1: split row count -2147483648 is negative\n"},
  };
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto refused = read_messages(*st, r.negative);
    EXPECT_EQ(refused.status, 1) << r.negative;
    EXPECT_TRUE(ends_with(refused.err, r.last_err_line)) << r.negative << "\n---\n" << refused.err;
    // The same state is reused after the refusal, so a refused read must not stop the next read
    // from passing.
    auto read = read_messages(*st, r.zero);
    EXPECT_EQ(read.status, 0) << r.zero << "\n---\n" << read.err;
  }
}
