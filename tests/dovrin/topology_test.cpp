/*
 * Tests the topology reader and the later link check on files written to fresh temporary
 * directories. Each test reads text with the console captured, then compares the status, the echo
 * on both streams and the tables the reader fills. The tables are 1-based: a link's predecessor
 * row ends at the first 0, post_index holds one more than the successor count, and first and last
 * hold one flag per link. Refused files are table-driven and judged only by the last line of
 * standard error, because the blocks read before the fault are echoed first. The link check is
 * tested by overwriting max_links after a successful read, as the message file would.
 */
#include <string>

#include "test_util.h"

using namespace dovrin;
using dovrin_test::capture;
using dovrin_test::ends_with;

namespace {

// Three links; links 1 and 2 both feed link 3.
const char* worked_topology =
    "topology:\n3;2\n"
    "next_link\n1;0;1\npredecessors\nsuccessors\n3\n"
    "next_link\n2;0;1\npredecessors\nsuccessors\n3\n"
    "next_link\n3;2;0\npredecessors\n1 2\nsuccessors\n"
    "first_list:\n1 2\nlast_list:\n3 3\n";

// Each call writes into its own fresh directory, so a second call on the same state reads a new
// file. The status is the reader's return, which the tests expect to be 0 on success and 1 on
// refusal.
dovrin_test::streams read_topology(state& st, const std::string& text) {
  std::string path = dovrin_test::write_file(dovrin_test::temp_dir(), "net.topology", text);
  return capture([&] { return parse_topology_file(st, path.c_str()); });
}

}  // namespace

// A small fan-in. Standard output gets the opening line and the echo of the two end lists;
// standard error gets every other keyword and block. A link with the single successor 3 is echoed
// as "3 3 ", and an empty list as a blank line.
TEST(Topology, WorkedFileTablesAndEcho) {
  state_ptr st = new_state();
  auto s = read_topology(*st, worked_topology);
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(s.out,
            "Process file \n  --> start\nread >> first_list: match\n1 2 \nread >> last_list: match\n3 3 \n");
  EXPECT_EQ(s.err,
            "read >> topology: match\nread >> maxlinks: 3, numberfirst: 2\n"
            "read >> next_link match\n1;0;1\nread >> predecessors match\n\nread >> successors match\n3 3 \n"
            "read >> next_link match\n2;0;1\nread >> predecessors match\n\nread >> successors match\n3 3 \n"
            "read >> next_link match\n3;2;0\nread >> predecessors match\n1 2 \nread >> successors match\n\n");
  EXPECT_EQ(st->max_links, 3);
  EXPECT_EQ(st->number_first, 2);
  // Link 3's predecessors sit at indices 1 and 2, and its row ends with 0 at index 3. Link 1 has
  // none, so its index 1 is already 0.
  EXPECT_EQ(st->link_pre[3][1], 1);
  EXPECT_EQ(st->link_pre[3][2], 2);
  EXPECT_EQ(st->link_pre[3][3], 0);
  EXPECT_EQ(st->link_pre[1][1], 0);
  EXPECT_EQ(st->link_post[1][1], 3);
  EXPECT_EQ(st->link_post[2][1], 3);
  // Link 1's single successor gives 2 and link 3's empty list gives 1: the value is one past the
  // last stored successor.
  EXPECT_EQ(st->post_index[1], 2);
  EXPECT_EQ(st->post_index[3], 1);
  EXPECT_EQ(st->post_index[4], 1);  // beyond the file's links: empty
  // Links 1 and 2 start routes, so the flags sum to 2.
  EXPECT_EQ(st->first[1] + st->first[2] + st->first[3], 2);
  // The last list names 3 twice, yet the flag is 1, not 2.
  EXPECT_EQ(st->last[3], 1);
  EXPECT_EQ(st->last[1] + st->last[2] + st->last[4], 0);
}

TEST(Topology, FreeLayoutMisspeltKeywordAndEmptyLists) {
  state_ptr st = new_state();
  // Entries on the keyword's line and over several lines; "successor" lacks its s; no first
  // or last links.
  auto s = read_topology(*st,
                         "topology: 2;0 next_link 1;0;2 predecessors successor 2\n\n 2\n"
                         "next_link\n2;2;0\npredecessors 1\n1 successors first_list: last_list:");
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "Process file \n  --> start\nread >> first_list: match\n\nread >> last_list: match\n\n");
  EXPECT_NE(s.err.find("read >> successor 2 2 2 2 \n"), std::string::npos) << s.err;
  EXPECT_NE(s.err.find("read >> predecessors match\n1 1 \n"), std::string::npos) << s.err;
  // Two successors still give 3 with the misspelt keyword, which is read in the keyword's place.
  EXPECT_EQ(st->post_index[1], 3);
  EXPECT_EQ(st->link_pre[2][1], 1);
  // The predecessor count 2 is met by one entry on the keyword's line and one on the next.
  EXPECT_EQ(st->link_pre[2][2], 1);
}

// Reads a three-link file and then a one-link file into the same state. Every entry that the first
// file set and the second does not name must be back to 0.
TEST(Topology, SecondCallStartsFromClearedTables) {
  state_ptr st = new_state();
  ASSERT_EQ(read_topology(*st, worked_topology).status, 0);
  auto s = read_topology(*st,
                         "topology:\n1;1\nnext_link\n1;0;0\npredecessors\nsuccessors\n"
                         "first_list:\n1\nlast_list:\n1\n");
  ASSERT_EQ(s.status, 0);
  EXPECT_EQ(st->max_links, 1);
  EXPECT_EQ(st->link_pre[3][1], 0);
  EXPECT_EQ(st->link_post[1][1], 0);
  // Link 1 now has no successors, so its value falls from 2 to 1.
  EXPECT_EQ(st->post_index[1], 1);
  EXPECT_EQ(st->first[2], 0);
  EXPECT_EQ(st->last[3], 0);
  EXPECT_EQ(st->last[1], 1);
}

// A missing file is reported on standard output, with nothing on standard error and no echo.
TEST(Topology, FileNotFound) {
  state_ptr st = new_state();
  auto s = capture([&] { return parse_topology_file(*st, "/nonexistent/net.topology"); });
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, "Error, file not found \n");
  EXPECT_EQ(s.err, "");
}

// Every refused file ends with a message naming the link (or the list) and status 1; the
// blocks before the fault have been echoed as usual.
TEST(Topology, RefusedFiles) {
  // A link block with both counts 0, used wherever the fault lies later in the file.
  const std::string block1 = "next_link 1;0;0 predecessors successors ";
  // Lists of one entry each, for files whose header gives a list count of 1.
  const std::string tail = "first_list: 1 last_list: 1";
  // Each row pairs a file with the line that its standard error must end with.
  struct row {
    std::string text, last_err_line;
  } rows[] = {
      {"topology: 2;1 " + block1 + "next_link 3;0;0 predecessors successors " + tail,
       "EXIT_FAILURE at link 2\n"},
      // A file that ends before its last block stops at the first missing one.
      {"topology: 3;1 " + block1, "EXIT_FAILURE at link 2\n"},
      {"topology: 1;1 next_link x;0;0 predecessors successors " + tail, "EXIT_FAILURE at link 1\n"},
      {"topology: 81;1 ", "EXIT_FAILURE in the topology header: 81 links exceed the limit of 80\n"},
      {"topology: 2;81 ",
       "EXIT_FAILURE in the topology header: lists of 81 entries exceed the limit of 80\n"},
      {"topology: 2 ", "EXIT_FAILURE in the topology header: the two counts cannot be read\n"},
      {"topology: 1;1 next_link 1;81;0 ", "EXIT_FAILURE at link 1: 81 predecessors exceed the limit of 80\n"},
      {"topology: 1;1 next_link 1;0;81 ", "EXIT_FAILURE at link 1: 81 successors exceed the limit of 80\n"},
      {"topology: 1;1 next_link 1;x ", "EXIT_FAILURE at link 1: the list counts cannot be read\n"},
      {"topology: 1;1 next_link 1;1;0 predecessors 0 ",
       "EXIT_FAILURE at link 1: predecessor 0 is not a link of 1..80\n"},
      {"topology: 1;1 next_link 1;1;0 predecessors 81 ",
       "EXIT_FAILURE at link 1: predecessor 81 is not a link of 1..80\n"},
      {"topology: 1;1 next_link 1;0;2 predecessors successors 1 -3 ",
       "EXIT_FAILURE at link 1: successor -3 is not a link of 1..80\n"},
      {"topology: 1;1 next_link 1;0;2 predecessors successors 1 99999999999 ",
       "EXIT_FAILURE at link 1: successor 2147483647 is not a link of 1..80\n"},
      {"topology: 1;1 next_link 1;2;0 predecessors 1 x",
       "EXIT_FAILURE at link 1: predecessor 2 cannot be read\n"},
      {"topology: 1;1 next_link 1;0;1 predecessors successors ",
       "EXIT_FAILURE at link 1: successor 1 cannot be read\n"},
      {"topology: 1;2 " + block1 + "first_list: 1 0 ",
       "EXIT_FAILURE in the first list: 0 is not a link of 1..80\n"},
      {"topology: 1;2 " + block1 + "first_list: 1 1 last_list: 1 ",
       "EXIT_FAILURE in the last list: entry 2 cannot be read\n"},
      {"topology: 1;1 " + block1 + "first_list: 1 last_list: 81",
       "EXIT_FAILURE in the last list: 81 is not a link of 1..80\n"},
      {"topology: 1;1 next_link 1;0;0 " + std::string(200, 'p'),
       "EXIT_FAILURE at link 1: token of 200 characters or more\n"},
      {std::string(250, 't') + " 1;1",
       "EXIT_FAILURE in the topology header: token of 200 characters or more\n"},
      // A negative count would leave the link blocks unread.
      {"topology: -4;1 " + block1 + tail, "EXIT_FAILURE in the topology header: link count -4 is negative\n"},
      {"topology: -9223372036854775809;1 ",
       "EXIT_FAILURE in the topology header: link count -2147483648 is negative\n"},
      // Numbers beyond long read as long's ends and fail the range tests.
      {"topology: 9223372036854775808;1 ",
       "EXIT_FAILURE in the topology header: 2147483647 links exceed the limit of 80\n"},
      {"topology: 1;123456789012345678901234567890 ",
       "EXIT_FAILURE in the topology header: lists of 2147483647 entries exceed the limit of 80\n"},
      {"topology: 1;1 next_link 123456789012345678901234567890;0;0 ", "EXIT_FAILURE at link 1\n"},
      {"topology: 1;1 next_link 1;9223372036854775807;0 ",
       "EXIT_FAILURE at link 1: 2147483647 predecessors exceed the limit of 80\n"},
      {"topology: 1;1 next_link 1;1;0 predecessors -123456789012345678901234567890 ",
       "EXIT_FAILURE at link 1: predecessor -2147483648 is not a link of 1..80\n"},
      {"topology: 1;1 " + block1 + "first_list: 9223372036854775808 ",
       "EXIT_FAILURE in the first list: 2147483647 is not a link of 1..80\n"},
      // NUL bytes, as /dev/zero gives them without end: a token that does not fit, or no number.
      {std::string(100000, '\0'), "EXIT_FAILURE in the topology header: token of 200 characters or more\n"},
      {"topology: " + std::string(100000, '\0'),
       "EXIT_FAILURE in the topology header: the two counts cannot be read\n"},
      {"topology: 1;1 next_link 1;0;1 predecessors successors " + std::string(100000, '\0'),
       "EXIT_FAILURE at link 1: successor 1 cannot be read\n"},
      {"topology: 1;1 " + block1 + std::string(100000, '\0'),
       "EXIT_FAILURE in the first list: token of 200 characters or more\n"},
  };
  // Each row gets fresh state, so no refusal depends on an earlier row.
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto s = read_topology(*st, r.text);
    EXPECT_EQ(s.status, 1) << r.text;
    // Only the end is compared, because the blocks before the fault are echoed first.
    EXPECT_TRUE(ends_with(s.err, r.last_err_line)) << r.text << "\n" << s.err;
  }
}

// Every count that says how many entries follow. Read on, a negative count reads no entry and
// the entries in the file are read as what follows them; the same file with 0 in its place
// (and without the entries) is read.
TEST(Topology, NegativeCountsRefusedZeroRead) {
  // Link 2 has predecessor 1 and no successors, matching link 1's successor 2.
  const std::string block2 = "next_link 2;1;0 predecessors 1 successors ";
  // One entry each, matching the header's list count of 1.
  const std::string lists = "first_list: 1 last_list: 2";
  // Each row holds the refused file, the same file with 0 in place of the count and without its
  // entries, and the last line expected on standard error.
  struct row {
    std::string negative, zero, last_err_line;
  } rows[] = {
      {"topology: -2;1 next_link 1;0;1 predecessors successors 2 " + block2 + lists, "topology: 0;1 " + lists,
       "EXIT_FAILURE in the topology header: link count -2 is negative\n"},
      // Read on, the first and last lists would be read as empty and no route analysed.
      {"topology: 2;-4 next_link 1;0;1 predecessors successors 2 " + block2 + lists,
       "topology: 2;0 next_link 1;0;1 predecessors successors 2 " + block2 + "first_list: last_list:",
       "EXIT_FAILURE in the topology header: list count -4 is negative\n"},
      {"topology: 2;1 next_link 1;-2;1 predecessors 2 2 successors 2 " + block2 + lists,
       "topology: 2;1 next_link 1;0;1 predecessors successors 2 " + block2 + lists,
       "EXIT_FAILURE at link 1: predecessor count -2 is negative\n"},
      {"topology: 2;1 next_link 1;0;1 predecessors successors 2 next_link 2;1;-1 predecessors 1 successors "
       "1 " +
           lists,
       "topology: 2;1 next_link 1;0;1 predecessors successors 2 " + block2 + lists,
       "EXIT_FAILURE at link 2: successor count -1 is negative\n"},
      {"topology: 2;1 next_link 1;0;-9223372036854775809 predecessors successors " + block2 + lists,
       "topology: 2;1 next_link 1;0;0 predecessors successors " + block2 + lists,
       "EXIT_FAILURE at link 1: successor count -2147483648 is negative\n"},
  };
  // The zero file is read into the state left by the refused read and must still be accepted
  // there.
  for (auto& r : rows) {
    state_ptr st = new_state();
    auto refused = read_topology(*st, r.negative);
    EXPECT_EQ(refused.status, 1) << r.negative;
    EXPECT_TRUE(ends_with(refused.err, r.last_err_line)) << r.negative << "\n" << refused.err;
    auto read = read_topology(*st, r.zero);
    EXPECT_EQ(read.status, 0) << r.zero << "\n" << read.err;
  }
}

// Any token is taken as the header keyword, and 199 characters are accepted, while the refused
// rows show 200 are not. "0;0" gives no link blocks and empty end lists.
TEST(Topology, TokenOf199CharactersIsAKeywordLikeAnyOther) {
  state_ptr st = new_state();
  auto s = read_topology(*st, std::string(199, 't') + " 0;0 first_list: last_list:");
  EXPECT_EQ(s.status, 0);
  // The prefix is the 8 characters of "read >> ", the 199-character token and one space.
  EXPECT_EQ(s.err.substr(0, 8 + 199 + 1), "read >> " + std::string(199, 't') + " ");
}

// After the message file has replaced the link count, every list that the run reads must
// name links of 1..max_links.
TEST(Topology, ListsCheckedAgainstTheMessageFileLinkCount) {
  // Eight links: 1, 2 and 3 form a chain, links 4 to 6 are bare, and link 7 names 8 as both
  // predecessor and successor while link 8 names nothing.
  const std::string eight =
      "topology: 8;2 "
      "next_link 1;0;1 predecessors successors 2 "
      "next_link 2;1;1 predecessors 1 successors 3 "
      "next_link 3;1;0 predecessors 2 successors "
      "next_link 4;0;0 predecessors successors "
      "next_link 5;0;0 predecessors successors "
      "next_link 6;0;0 predecessors successors "
      "next_link 7;1;1 predecessors 8 successors 8 "
      "next_link 8;0;0 predecessors successors ";
  // Each row holds the end lists, the link count the message file is taken to give, and the whole
  // standard error expected; an empty one means accepted with status 0.
  struct row {
    std::string lists;
    int message_links;
    std::string err;
  } rows[] = {
      // Links 7 and 8 lie beyond the run; their own lists are never read.
      {"first_list: 1 4 last_list: 3 6", 6, ""},
      {"first_list: 1 4 last_list: 3 6", 2, "EXIT_FAILURE at link 2: successor 3 is not a link of 1..2\n"},
      {"first_list: 1 4 last_list: 3 6", 1, "EXIT_FAILURE at link 1: successor 2 is not a link of 1..1\n"},
      {"first_list: 1 7 last_list: 3 6", 6, "EXIT_FAILURE in the first list: 7 is not a link of 1..6\n"},
      {"first_list: 1 4 last_list: 3 8", 6, "EXIT_FAILURE in the last list: 8 is not a link of 1..6\n"},
      {"first_list: 1 4 last_list: 3 8", 8, ""},
      {"first_list: 1 4 last_list: 3 6", 0, "EXIT_FAILURE in the first list: 1 is not a link of 1..0\n"},
  };
  // Worked example: with 2 links, link 1's successor 2 passes but link 2's successor 3 does not,
  // so the fault is named at link 2. With 0 links, no link block is checked and the first list
  // fails on its first entry, 1. Link lists are checked before the end lists.
  for (auto& r : rows) {
    state_ptr st = new_state();
    ASSERT_EQ(read_topology(*st, eight + r.lists).status, 0);
    st->max_links = r.message_links;
    auto s = capture([&] { return check_topology_links(*st); });
    EXPECT_EQ(s.status, r.err.empty() ? 0 : 1) << r.lists << " " << r.message_links;
    EXPECT_EQ(s.err, r.err) << r.lists << " " << r.message_links;
  }

  // A predecessor beyond the count, in a link the run reads.
  state_ptr st = new_state();
  // Link 2 names predecessor 3 and no successor, so only the predecessor check can refuse it.
  ASSERT_EQ(read_topology(*st,
                          "topology: 3;1 next_link 1;0;0 predecessors successors "
                          "next_link 2;1;0 predecessors 3 successors next_link 3;0;0 predecessors successors "
                          "first_list: 1 last_list: 2")
                .status,
            0);
  // With 2 links, link 3's own block lies outside the run, yet link 2's reference to it is
  // refused.
  st->max_links = 2;
  auto s = capture([&] { return check_topology_links(*st); });
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "EXIT_FAILURE at link 2: predecessor 3 is not a link of 1..2\n");
}
