/*
 * Reads the frame input format as fscanf, strtok and atoi would, but gives defined values where
 * those leave them undefined: numbers beyond long or int clamp at the type's ends. read_long is
 * the single number reader; read_fields and the two record readers build on it and read_separator,
 * preloading their buffers with the current values so that unread fields keep them. Row tokens
 * come from read_token, and read_row takes them apart with split_row and tests them with
 * check_row.
 */
#include "frame_record.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace frame {

int clamp_int(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

int to_int(const char* text) { return clamp_int(std::strtol(text, nullptr, 10)); }

number_status read_long(FILE* in, long* value) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return number_status::end;
  // Room for a sign and more significant digits than long can hold: a number longer than
  // that is beyond long whatever its digits are.
  char digits[24];
  size_t n = 0;
  bool negative = c == '-';
  if (c == '+' || c == '-') c = std::getc(in);
  if (!std::isdigit(c)) {
    if (c != EOF) std::ungetc(c, in);
    return number_status::no_number;
  }
  if (negative) digits[n++] = '-';
  const size_t first_digit = n;
  bool beyond = false;
  for (; std::isdigit(c); c = std::getc(in)) {
    if (c == '0' && n == first_digit) continue;  // leading zeros carry no value
    if (n < sizeof digits)
      digits[n++] = static_cast<char>(c);
    else
      beyond = true;
  }
  // The character after the digits is pushed back so the caller's next read, such as
  // read_separator, sees it.
  if (c != EOF) std::ungetc(c, in);
  // Only zeros were seen, as in "000" or "-0": the value is 0.
  if (n == first_digit) {
    *value = 0;
    return number_status::ok;
  }
  long v = 0;
  // from_chars takes a leading '-' but not '+', which is why only a minus sign was stored; where
  // long has 64 bits, twenty nines read as LONG_MAX.
  if (beyond || std::from_chars(digits, digits + n, v).ec == std::errc::result_out_of_range)
    v = negative ? LONG_MIN : LONG_MAX;
  *value = v;
  return number_status::ok;
}

// No white space is skipped here, so "1 ;2" stops after 1, while "1; 2" reads both because
// read_long skips the space.
bool read_separator(FILE* in) {
  int c = std::getc(in);
  if (c == ';') return true;
  if (c != EOF) std::ungetc(c, in);
  return false;
}

int read_fields(FILE* in, long* fields, int count) {
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !read_separator(in)) return i;
    long v = 0;
    number_status st = read_long(in, &v);
    // The end of input after at least one field counts as a short read, not as EOF.
    if (st == number_status::end) return i > 0 ? i : EOF;
    if (st == number_status::no_number) return i;
    fields[i] = v;
  }
  return count;
}

read_status read_token(FILE* in, char* buf, size_t cap) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return read_status::end;
  size_t n = 0;
  while (c != EOF && !std::isspace(c) && n + 1 < cap) {
    buf[n++] = static_cast<char>(c);
    c = std::getc(in);
  }
  buf[n] = '\0';
  if (c == EOF) return read_status::ok;
  std::ungetc(c, in);
  // A stop on a non-space character means the token did not fit; that character was pushed back
  // above.
  return std::isspace(c) ? read_status::ok : read_status::too_long;
}

read_status check_keyword(FILE* in, char* buf, size_t cap, const char* keyword, FILE* echo) {
  read_status st = read_token(in, buf, cap);
  std::fprintf(echo, "read >> %s ", buf);
  if (std::strcmp(buf, keyword) == 0) std::fputs("match\n", echo);
  return st;
}

int split_row(char* token, int row_len, int* entries, row_entry* beyond) {
  if (beyond) *beyond = row_entry{};
  int taken = 0, past = 0;
  char* save = nullptr;
  // strtok_r collapses runs of ';', so "1;;2" gives two pieces.
  for (char* piece = strtok_r(token, ";", &save); piece; piece = strtok_r(nullptr, ";", &save)) {
    if (taken < row_len) {
      entries[++taken] = to_int(piece);
      continue;
    }
    // Past the row length, pieces of 0 or below are passed over and the first positive one is
    // reported: with row_len 3, "1;2;3;0;7" stores 1, 2, 3 and reports position 5, value 7.
    if (!beyond) break;
    ++past;
    if (int v = to_int(piece); v > 0) {
      *beyond = row_entry{row_len + past, v};
      break;
    }
  }
  for (int q = taken + 1; q <= row_len; ++q) entries[q] = 0;
  return taken;
}

int check_row(const int* entries, int row_len, int max_links) {
  bool ended = false;
  for (int q = 1; q <= row_len; ++q) {
    int e = entries[q];
    // Entries 4, 0, 6 return 3, the 6 that follows the 0.
    if (e < 0 || e > max_links || (ended && e > 0)) return q;
    if (e == 0) ended = true;
  }
  return 0;
}

row_result read_row(FILE* in, char* buf, size_t cap, FILE* raw_echo, int max_links, int* entries) {
  row_result r;
  read_status st = read_token(in, buf, cap);
  if (st != read_status::ok) {
    r.fault = st == read_status::end ? row_fault::end : row_fault::too_long;
    return r;
  }
  if (raw_echo) std::fprintf(raw_echo, "read >> %s\n", buf);
  if (!entries) return r;
  // Rows hold max_links / 2 entries; 70 links give rows of 35.
  const int row_len = max_links / 2;
  row_entry beyond;
  split_row(buf, row_len, entries, &beyond);
  // A fault inside the row outranks one past it, so each row reports a single fault.
  if (int q = check_row(entries, row_len, max_links)) {
    const int e = entries[q];
    r.fault = e < 0 || e > max_links ? row_fault::outside : row_fault::after_end;
    r.entry = row_entry{q, e};
  } else if (beyond.position > 0) {
    r.fault = row_fault::beyond_row;
    r.entry = beyond;
  }
  return r;
}

void echo_row(const int* entries, int row_len, FILE* echo) {
  for (int q = 1; q <= row_len; ++q) std::fprintf(echo, "%d ", entries[q]);
  std::fputc('\n', echo);
}

int refuse_negative_count_v(int value, const char* place, va_list args) {
  if (value >= 0) return 0;
  std::vfprintf(stderr, place, args);
  std::fprintf(stderr, " %d is negative\n", value);
  return 1;
}

int refuse_negative_count(int value, const char* place, ...) {
  va_list args;
  va_start(args, place);
  const int refused = refuse_negative_count_v(value, place, args);
  va_end(args);
  return refused;
}

int read_parameter_line(FILE* in, parameter_line* p, tenth_field ending) {
  long f[10] = {p->max_number_frames, p->max_time, p->max_links, p->hop_delay, p->switch_mem,
                p->max_end_to_end,    p->field7,   p->field8,    p->field9,    p->field10};
  int n = read_fields(in, f, 9);
  if (n == EOF) return 0;
  // With optional, a ';' followed by no number is consumed yet leaves the count at 9.
  if (n == 9 && ending == tenth_field::optional) {
    if (read_separator(in) && read_long(in, &f[9]) == number_status::ok) n = 10;
  } else if (n == 9 && ending == tenth_field::separator) {
    read_separator(in);
  }
  // Fields beyond int read as out of range instead of wrapping round to a small value.
  p->max_number_frames = clamp_int(f[0]);
  // max_time stays a long and is not clamped, like a frame record's length.
  p->max_time = f[1];
  p->max_links = clamp_int(f[2]);
  p->hop_delay = clamp_int(f[3]);
  p->switch_mem = clamp_int(f[4]);
  p->max_end_to_end = clamp_int(f[5]);
  p->field7 = clamp_int(f[6]);
  p->field8 = clamp_int(f[7]);
  p->field9 = clamp_int(f[8]);
  p->field10 = clamp_int(f[9]);
  return n;
}

int read_frame_record(FILE* in, frame_record* r, bool fifth_field) {
  long f[5] = {r->id, r->length, r->number_paths, r->number_splits, r->fifth};
  int n = read_fields(in, f, 4);
  if (n == EOF) return 0;
  if (n == 4 && fifth_field && read_separator(in) && read_long(in, &f[4]) == number_status::ok) n = 5;
  r->id = clamp_int(f[0]);
  r->length = f[1];
  r->number_paths = clamp_int(f[2]);
  r->number_splits = clamp_int(f[3]);
  r->fifth = clamp_int(f[4]);
  return n;
}

}  // namespace frame
