/*
 * Checks the frame readers that parse the text input. They read tokens under a buffer cap, split
 * ';'-separated rows into 1-based entries and check them against a link bound. They also read
 * numbers as fscanf's "%ld" does but clamped at long's limits, and read the parameter line and
 * frame records with an optional last field. Every input is a string written to a temporary
 * stream, so NUL bytes survive and rest_of can show exactly what a reader left unread. Echo
 * streams are temporaries too, rewound and read back to check their "read >> " lines.
 */
#include "frame_record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A read-only stream over a string (NUL bytes included), closed by the test.
FILE* stream_of(const std::string& text) {
  // std::tmpfile gives a real FILE*, so the readers see an ordinary stream. The rewind makes
  // reading start at the first written byte.
  FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// Reads to the end of the stream. Called after a reader under test, it yields exactly the bytes
// that reader left unconsumed.
std::string rest_of(FILE* f) {
  std::string s;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) s += static_cast<char>(c);
  return s;
}

struct row_case {
  const char* name;
  const char* token;
  int row_len;
  int taken;
  std::vector<int> entries;  // positions 1..row_len
  // The test seeds this with {-1, -1} and compares it after the call, so split_row must overwrite
  // it even when no positive piece lies past the row.
  frame::row_entry beyond;   // the first positive piece past the row length
};

class SplitRow : public ::testing::TestWithParam<row_case> {};

TEST_P(SplitRow, TakesExactlyRowLengthEntries) {
  const row_case& c = GetParam();
  std::string token = c.token;
  // Sized row_len + 1 and seeded with -7. Position 0 must keep -7 and every position 1..row_len
  // must be written; the short_row case shows 0 where the pieces ran out.
  std::vector<int> e(c.row_len + 1, -7);
  frame::row_entry beyond{-1, -1};
  EXPECT_EQ(frame::split_row(token.data(), c.row_len, e.data(), &beyond), c.taken);
  EXPECT_EQ(e[0], -7) << "position 0 holds no entry";
  EXPECT_EQ(std::vector<int>(e.begin() + 1, e.end()), c.entries);
  EXPECT_EQ(beyond.position, c.beyond.position);
  EXPECT_EQ(beyond.value, c.beyond.value);

  // split_row takes the token through a writable pointer, so the text is copied in again before
  // the call without beyond.
  token = c.token;  // without `beyond` the same entries are stored
  std::vector<int> plain(c.row_len + 1, -7);
  EXPECT_EQ(frame::split_row(token.data(), c.row_len, plain.data()), c.taken);
  EXPECT_EQ(plain, e);
}

// Positions count only non-empty pieces and values are read with atoi. Take "1;2;;x;-3;0;9;8" with
// row length 2: past the row come x at 3 (0), -3 at 4, 0 at 5 and 9 at 6, so the first positive
// piece is {6, 9}. A value beyond int is stored as 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Rows, SplitRow,
    ::testing::Values(
        row_case{"full_row", "3;7;2;0;0", 5, 5, {3, 7, 2, 0, 0}, {}},
        row_case{"empty_pieces_are_skipped", ";3;;7;", 2, 2, {3, 7}, {}},
        row_case{"link_past_the_row_length", "1;2;3;4;5;6", 3, 3, {1, 2, 3}, {4, 4}},
        row_case{"extra_0_entries_are_no_link", "1;2;3;0;0;0", 3, 3, {1, 2, 3}, {}},
        row_case{"atoi_values_past_the_row_length", "1;2;;x;-3;0;9;8", 2, 2, {1, 2}, {6, 9}},
        row_case{"short_row_reads_as_padded_with_0", "4;9", 5, 2, {4, 9, 0, 0, 0}, {}},
        row_case{"one_link_stores_nothing", "5;6", 0, 0, {}, {1, 5}},
        row_case{"one_link_and_0_entries", "0;0", 0, 0, {}, {}},
        row_case{"atoi_leading_digits_else_0", "12abc;x;-3", 3, 3, {12, 0, -3}, {}},
        row_case{"separators_only", ";;;", 2, 0, {0, 0}, {}},
        row_case{"entry_beyond_int", "99999999999;1", 2, 2, {2147483647, 1}, {}},
        row_case{"link_beyond_int_past_the_row_length", "1;0;99999999999", 2, 2, {1, 0}, {3, 2147483647}}),
    [](const ::testing::TestParamInfo<row_case>& info) { return std::string(info.param.name); });

// check_row returns the first position whose entry is negative, above max_links, or nonzero after
// a 0, and 0 for a sound row. max_links itself is allowed, so {0, 10} gives 0. The length passed
// leaves out position 0.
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
  // White space before a token is skipped, newlines and tabs included. At the end of input the
  // status is end and the buffer keeps the previous token.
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

TEST(ReadToken, RefusesATokenThatDoesNotFitAndLeavesTheRest) {
  // A token of cap or more characters fills cap - 1 of them plus the terminator and returns
  // too_long. The rest of the token stays in the stream, here "h next".
  FILE* f = stream_of("abcdefgh next");
  char buf[8];
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::too_long);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(rest_of(f), "h next");
  std::fclose(f);

  // A token of exactly cap - 1 characters is ok, whether the end of input, a newline or a space
  // follows it.
  for (const char* fits : {"abcdefg", "abcdefg\n", " abcdefg next"}) {  // exactly cap - 1 characters
    FILE* g = stream_of(fits);
    EXPECT_EQ(frame::read_token(g, buf, sizeof buf), frame::read_status::ok) << fits;
    EXPECT_STREQ(buf, "abcdefg");
    std::fclose(g);
  }
}

// A stream of NUL bytes is one token without end (/dev/zero): the read stops at the buffer.
TEST(ReadToken, EndlessTokenEndsAtTheBuffer) {
  // NUL is not white space, so a megabyte of NULs is one token. The read takes cap - 1 = 199 bytes
  // and stops, which ftell confirms.
  FILE* f = std::tmpfile();
  const std::string zeros(1 << 20, '\0');
  std::fwrite(zeros.data(), 1, zeros.size(), f);
  std::rewind(f);
  char buf[200];
  EXPECT_EQ(frame::read_token(f, buf, sizeof buf), frame::read_status::too_long);
  EXPECT_EQ(std::ftell(f), 199);
  std::fclose(f);
}

TEST(CheckKeyword, EchoesTheTokenAndMatchesOnlyTheKeyword) {
  FILE* in = stream_of("paths: path: ");
  FILE* echo = std::tmpfile();
  char buf[32] = "";
  // Each read echoes "read >> " and the token, adding " match\n" only when the token equals the
  // keyword. At the end of input the unchanged buffer is echoed again.
  frame::check_keyword(in, buf, sizeof buf, "paths:", echo);
  frame::check_keyword(in, buf, sizeof buf, "paths:", echo);
  frame::check_keyword(in, buf, sizeof buf, "splits:", echo);  // end of input: echoes the old token
  std::rewind(echo);
  EXPECT_EQ(rest_of(echo), "read >> paths: match\nread >> path: read >> path: ");
  std::fclose(in);
  std::fclose(echo);
}

TEST(ParameterLine, EndingsAfterTheNinthField) {
  // The ending mode decides what follows field nine. none stops there; optional takes a tenth
  // value when one follows; separator consumes a trailing ';' with no value. Every case leaves the
  // line end unread, and field10 reads 0 whenever no tenth value was taken.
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
    // The named fields are checked only when at least six were read, max_end_to_end being the
    // sixth.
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
  // A record is id, length, number_paths and number_splits, with a fifth field read only when
  // asked. The result is the count of fields read, so "7;64" gives 2 and fifth stays 0 without a
  // fifth value.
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
// Numbers are read as fscanf's "%ld" reads them, but a value beyond long is clamped.
TEST(ReadLong, BoundaryValuesAndWhatIsLeftUnread) {
  using frame::number_status;
  // All digits beyond long are consumed, so a 30-digit number leaves only ";4", and leading zeros
  // do not count toward overflow. "0x10" reads 0 and leaves "x10", since only decimal digits are
  // taken. A lone sign is consumed, but "+-5" takes only the '+'.
  struct {
    std::string text;
    number_status status;
    long value;  // -5 where the read leaves the target alone
    std::string rest;
  } cases[] = {
      {"9223372036854775807", number_status::ok, LONG_MAX, ""},
      {"9223372036854775808", number_status::ok, LONG_MAX, ""},
      {"18446744073709551616;", number_status::ok, LONG_MAX, ";"},
      {"99999999999999999999", number_status::ok, LONG_MAX, ""},
      {"-9223372036854775808", number_status::ok, LONG_MIN, ""},
      {"-9223372036854775809 ", number_status::ok, LONG_MIN, " "},
      {"123456789012345678901234567890;4", number_status::ok, LONG_MAX, ";4"},
      {"-123456789012345678901234567890x", number_status::ok, LONG_MIN, "x"},
      {"+000000000000000000000000000000009223372036854775807", number_status::ok, LONG_MAX, ""},
      {"-000000000000000000000000000000000042;", number_status::ok, -42, ";"},
      {"0000", number_status::ok, 0, ""},
      {"-0", number_status::ok, 0, ""},
      {"+7;", number_status::ok, 7, ";"},
      {" \t\n\v\f\r12 3", number_status::ok, 12, " 3"},
      {"0x10", number_status::ok, 0, "x10"},
      {"", number_status::end, -5, ""},
      {" \n\t", number_status::end, -5, ""},
      {"-", number_status::no_number, -5, ""},  // a sign without digits is consumed
      {"- 5", number_status::no_number, -5, " 5"},
      {"+-5", number_status::no_number, -5, "-5"},
      {"x1", number_status::no_number, -5, "x1"},
      {";1", number_status::no_number, -5, ";1"},
      {std::string("\0\0", 2), number_status::no_number, -5, std::string("\0\0", 2)},
  };
  for (const auto& c : cases) {
    FILE* f = stream_of(c.text);
    // Seeded with -5, so a failed read shows that it wrote nothing.
    long v = -5;
    EXPECT_EQ(frame::read_long(f, &v), c.status) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(rest_of(f), c.rest) << c.text;
    std::fclose(f);
  }
}

// Within long's range fscanf's result is defined, and read_fields must agree with it on the
// count, the fields and what it leaves in the stream.
TEST(ReadFields, AgreesWithFscanfWithinRange) {
  // "-2147483649;2147483648" lies past int but within long, so its values must come back
  // unchanged. The other texts cover missing, doubled and spaced separators, bare signs and NUL
  // bytes.
  const std::string texts[] = {
      "",
      " ",
      "\n\t ",
      "-",
      "+",
      "- 5",
      "-x",
      "+-5",
      "5",
      "5;",
      "5;x",
      "5; 6",
      "5 ;6",
      "5;-",
      "5;-x",
      "5;;6",
      "\n\t 7;8",
      "12x",
      "x",
      "0x10",
      "-0",
      "+7;",
      "1;2;3",
      "1;2;3;4;5",
      "1;\n2;\n3",
      "1;2 ;3",
      "-1;-2;-3x",
      "1;2;",
      "1;2;+",
      ";1;2",
      "7;8;9\n",
      "-2147483649;2147483648",
      std::string("1;\0;2", 5),
      std::string("\0 1", 3),
  };
  for (const std::string& text : texts) {
    FILE* a = stream_of(text);
    FILE* b = stream_of(text);
    long want[3] = {-5, -6, -7}, got[3] = {-5, -6, -7};
    // fscanf on a twin stream is the reference. Its count, its fields (distinctly seeded to expose
    // untouched ones) and its leftover bytes are what read_fields must match.
    int n = std::fscanf(a, "%ld;%ld;%ld", &want[0], &want[1], &want[2]);
    EXPECT_EQ(frame::read_fields(b, got, 3), n) << text;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], want[i]) << text << " field " << i;
    EXPECT_EQ(rest_of(b), rest_of(a)) << text;
    std::fclose(a);
    std::fclose(b);
  }
}

TEST(ReadFields, ClampsEachFieldBeyondLong) {
  FILE* f = stream_of("9223372036854775808;-9223372036854775809;123456789012345678901234567890;1");
  long v[3] = {};
  // Each field out of range clamps and reading moves on to the next. After three fields, ";1" is
  // left.
  EXPECT_EQ(frame::read_fields(f, v, 3), 3);
  EXPECT_EQ(v[0], LONG_MAX);
  EXPECT_EQ(v[1], LONG_MIN);
  EXPECT_EQ(v[2], LONG_MAX);
  EXPECT_EQ(rest_of(f), ";1");
  std::fclose(f);
}

// What each fault of a row token reports, and that a sound row is stored.
TEST(ReadRow, FaultsAndEntries) {
  using frame::row_fault;
  // The row length is max_links / 2. So "1;5" under 4 has two entries, and 5 exceeds 4: fault
  // outside at {2, 5}. "1;0;2;0" under 8 gives after_end at {3, 2}, a nonzero after a 0. "1;2;3"
  // under 4 puts a piece past the row: beyond_row at {3, 3}. Sixteen characters cannot fit a
  // 16-byte buffer with its terminator: too_long.
  struct {
    std::string text;
    int max_links;
    row_fault fault;
    frame::row_entry entry;
    std::vector<int> entries;  // positions 1..max_links / 2 of a sound row
  } cases[] = {
      {"1;4;7;0;0", 10, row_fault::none, {}, {1, 4, 7, 0, 0}},
      {"1;4;0;0;0;0;0", 10, row_fault::none, {}, {1, 4, 0, 0, 0}},  // extra 0 entries are accepted
      {"2;3", 4, row_fault::none, {}, {2, 3}},
      {"", 4, row_fault::end, {}, {}},
      {" \n", 4, row_fault::end, {}, {}},
      {std::string(16, '1'), 4, row_fault::too_long, {}, {}},
      {"1;5", 4, row_fault::outside, {2, 5}, {}},
      {"-1;0", 4, row_fault::outside, {1, -1}, {}},
      {"1;0;2;0", 8, row_fault::after_end, {3, 2}, {}},
      {"1;2;3", 4, row_fault::beyond_row, {3, 3}, {}},
      {"1;2;0;0;7", 4, row_fault::beyond_row, {5, 7}, {}},
      {"1", 1, row_fault::beyond_row, {1, 1}, {}},   // one link: every link would be lost
      {"1;9;3", 4, row_fault::outside, {2, 9}, {}},  // a fault inside the row comes first
  };
  for (const auto& c : cases) {
    FILE* in = stream_of(c.text);
    FILE* echo = std::tmpfile();
    char buf[16] = "";
    std::vector<int> e(c.max_links / 2 + 1, -7);
    frame::row_result r = frame::read_row(in, buf, sizeof buf, echo, c.max_links, e.data());
    EXPECT_EQ(r.fault, c.fault) << c.text;
    EXPECT_EQ(r.entry.position, c.entry.position) << c.text;
    EXPECT_EQ(r.entry.value, c.entry.value) << c.text;
    if (c.fault == row_fault::none) {
      EXPECT_EQ(std::vector<int>(e.begin() + 1, e.end()), c.entries) << c.text;
    }
    std::rewind(echo);
    const bool read = c.fault != row_fault::end && c.fault != row_fault::too_long;
    // Only a token that was read is echoed, as one "read >> " line with a newline. end and
    // too_long echo nothing.
    EXPECT_EQ(rest_of(echo), read ? "read >> " + c.text + "\n" : "") << c.text;
    std::fclose(in);
    std::fclose(echo);
  }
}

// Without entries the token is only read and echoed: its content is no fault.
TEST(ReadRow, TokenOnly) {
  FILE* in = stream_of("1;99;-3 next");
  char buf[16] = "";
  // With a null echo and null entries only the token is read. 99 and -3 report no fault, and the
  // text after the token stays.
  frame::row_result r = frame::read_row(in, buf, sizeof buf, nullptr, 4, nullptr);
  EXPECT_EQ(r.fault, frame::row_fault::none);
  EXPECT_STREQ(buf, "1;99;-3");
  EXPECT_EQ(rest_of(in), " next");
  std::fclose(in);
}

TEST(EchoRow, EntriesThenNewline) {
  FILE* echo = std::tmpfile();
  const int row[] = {0, 3, 7, 0};
  // Positions 1..n are printed, each followed by a space, then a newline. n = 0 prints the newline
  // alone.
  frame::echo_row(row, 3, echo);
  frame::echo_row(row, 0, echo);
  std::rewind(echo);
  EXPECT_EQ(rest_of(echo), "3 7 0 \n\n");
  std::fclose(echo);
}

TEST(ParameterLine, ValuesBeyondIntReadAsOutOfRangeNotWrapped) {
  // Int fields clamp to int's limits rather than wrapping: 4294967297 gives 2147483647, and
  // -4294967297 gives -2147483648. max_time and length are long and keep 99999999999. A value
  // beyond long clamps to long's limit and then to int's.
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

  FILE* h =
      stream_of("1;9223372036854775808;123456789012345678901234567890;1;4;100;0;0;0;-9223372036854775809\n");
  EXPECT_EQ(frame::read_parameter_line(h, &p, frame::tenth_field::optional), 10);
  EXPECT_EQ(p.max_time, LONG_MAX);
  EXPECT_EQ(p.max_links, 2147483647);
  EXPECT_EQ(p.field10, -2147483647 - 1);
  std::fclose(h);

  FILE* k = stream_of("1;-9223372036854775809;0;0;123456789012345678901234567890\n");
  EXPECT_EQ(frame::read_frame_record(k, &r, true), 5);
  EXPECT_EQ(r.length, LONG_MIN);
  EXPECT_EQ(r.fifth, 2147483647);
  std::fclose(k);
}
}  // namespace
