#include "frame_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A read-only stream over a string, closed by the test.
FILE* stream_of(const std::string& text) {
  FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  return f;
}

std::string rest_of(FILE* f) {
  std::string s;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) s += static_cast<char>(c);
  return s;
}

struct row_case {
  const char* token;
  int row_len;
  int taken;
  std::vector<int> entries;  // positions 1..row_len
};

class SplitRow : public ::testing::TestWithParam<row_case> {};

TEST_P(SplitRow, TakesExactlyRowLengthEntries) {
  const row_case& c = GetParam();
  std::string token = c.token;
  std::vector<int> e(c.row_len + 1, -7);
  EXPECT_EQ(frame::split_row(token.data(), c.row_len, e.data()), c.taken);
  EXPECT_EQ(e[0], -7) << "position 0 holds no entry";
  EXPECT_EQ(std::vector<int>(e.begin() + 1, e.end()), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SplitRow,
    ::testing::Values(row_case{"3;7;2;0;0", 5, 5, {3, 7, 2, 0, 0}},
                      row_case{";3;;7;", 2, 2, {3, 7}},           // empty pieces are skipped
                      row_case{"1;2;3;4;5;6", 3, 3, {1, 2, 3}},   // entries past the row length ignored
                      row_case{"4;9", 5, 2, {4, 9, 0, 0, 0}},     // a short row reads as padded with 0
                      row_case{"5;6", 0, 0, {}},                  // one link: nothing is stored
                      row_case{"12abc;x;-3", 3, 3, {12, 0, -3}},  // atoi: leading digits, else 0
                      row_case{";;;", 2, 0, {0, 0}}, row_case{"99999999999;1", 2, 2, {2147483647, 1}}));

TEST(CheckRow, FindsTheFirstUnsoundEntry) {
  struct {
    std::vector<int> row;  // with position 0
    int max_links;
    int bad;
  } cases[] = {
      {{0, 1, 4, 7, 0, 0}, 10, 0}, {{0, 1, 4, 11, 0, 0}, 10, 3}, {{0, 1, 0, 7, 0, 0}, 10, 3},
      {{0, 0, 0, 0}, 10, 0},       {{0, -1, 2}, 10, 1},          {{0, 10}, 10, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame::check_row(c.row.data(), static_cast<int>(c.row.size()) - 1, c.max_links), c.bad);
}

TEST(ReadToken, ReadsAcrossWhiteSpaceAndKeepsBufferAtEnd) {
  FILE* f = stream_of("  paths:\n\t1;2;0 \n");
  char buf[16] = "old";
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::ok);
  EXPECT_STREQ(buf, "paths:");
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::ok);
  EXPECT_STREQ(buf, "1;2;0");
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::end);
  EXPECT_STREQ(buf, "1;2;0");
  std::fclose(f);
}

TEST(ReadToken, RefusesATokenThatDoesNotFitAndConsumesIt) {
  FILE* f = stream_of("abcdefgh next");
  char buf[8];
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::too_long);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::ok);
  EXPECT_STREQ(buf, "next");
  std::fclose(f);

  FILE* g = stream_of("abcdefg");  // exactly cap - 1 characters fit
  EXPECT_EQ(frame::read_token(g, buf, sizeof buf), frame::read_status::ok);
  std::fclose(g);
}

TEST(CheckKeyword, EchoesTheTokenAndMatchesOnlyTheKeyword) {
  FILE* in = stream_of("paths: path: ");
  FILE* echo = std::tmpfile();
  char buf[32] = "";
  frame::check_keyword(in, buf, sizeof buf, "paths:", echo);
  frame::check_keyword(in, buf, sizeof buf, "paths:", echo);
  frame::check_keyword(in, buf, sizeof buf, "splits:", echo);  // end of input: echoes the old token
  std::rewind(echo);
  EXPECT_EQ(rest_of(echo), "read >> paths: match\nread >> path: read >> path: ");
  std::fclose(in);
  std::fclose(echo);
}

TEST(ParameterLine, EndingsAfterTheNinthField) {
  struct {
    const char* text;
    frame::tenth_field ending;
    int fields;
    int field10;
    const char* rest;
  } cases[] = {
      {"2;1000;10;1;4;100;0;0;0\n1;", frame::tenth_field::none, 9, 0, "\n1;"},
      {"2;1000;10;1;4;100;0;0;0;3\n1;", frame::tenth_field::optional, 10, 3, "\n1;"},
      {"2;1000;10;1;4;100;0;0;0\n1;", frame::tenth_field::optional, 9, 0, "\n1;"},
      {"2;1000;10;1;4;100;0;0;0;\n1;", frame::tenth_field::separator, 9, 0, "\n1;"},
      {"2;1000;10;1;4;100;0;0;0\n1;", frame::tenth_field::separator, 9, 0, "\n1;"},
      {"2;1000;10;1;4\n", frame::tenth_field::none, 5, 0, "\n"},
      {"", frame::tenth_field::none, 0, 0, ""},
  };
  for (const auto& c : cases) {
    FILE* f = stream_of(c.text);
    frame::parameter_line p;
    EXPECT_EQ(frame::read_parameter_line(f, &p, c.ending), c.fields) << c.text;
    EXPECT_EQ(p.field10, c.field10) << c.text;
    EXPECT_EQ(rest_of(f), c.rest) << c.text;
    if (c.fields >= 6) {
      EXPECT_EQ(p.max_number_frames, 2);
      EXPECT_EQ(p.max_time, 1000);
      EXPECT_EQ(p.max_links, 10);
      EXPECT_EQ(p.max_end_to_end, c.fields >= 6 ? 100 : 0);
    }
    std::fclose(f);
  }
}

TEST(FrameRecord, FourOrFiveFields) {
  struct {
    const char* text;
    bool fifth;
    int fields;
  } cases[] = {
      {"7;64;2;1\npaths:", false, 4},
      {"7;64;2;1;9\npaths:", true, 5},
      {"7;64;2;1\npaths:", true, 4},
      {"7;64\npaths:", false, 2},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    FILE* f = stream_of(c.text);
    frame::frame_record r;
    EXPECT_EQ(frame::read_frame_record(f, &r, c.fifth), c.fields) << c.text;
    if (c.fields >= 4) {
      EXPECT_EQ(r.id, 7);
      EXPECT_EQ(r.length, 64);
      EXPECT_EQ(r.number_paths, 2);
      EXPECT_EQ(r.number_splits, 1);
      EXPECT_EQ(r.fifth, c.fields == 5 ? 9 : 0);
    }
    std::fclose(f);
  }
}

TEST(ParameterLine, ValuesBeyondIntReadAsOutOfRangeNotWrapped) {
  FILE* f = stream_of("4294967297;99999999999;-4294967297;1;4;100;0;0;0\n");
  frame::parameter_line p;
  EXPECT_EQ(frame::read_parameter_line(f, &p, frame::tenth_field::none), 9);
  EXPECT_EQ(p.max_number_frames, 2147483647);
  EXPECT_EQ(p.max_time, 99999999999L);
  EXPECT_EQ(p.max_links, -2147483647 - 1);
  std::fclose(f);

  FILE* g = stream_of("1;64;4294967296;-4294967296\n");
  frame::frame_record r;
  EXPECT_EQ(frame::read_frame_record(g, &r, false), 4);
  EXPECT_EQ(r.number_paths, 2147483647);
  EXPECT_EQ(r.number_splits, -2147483647 - 1);
  std::fclose(g);
}
}  // namespace
