#include "frame_record.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace frame {

read_status read_token(FILE* in, char* buf, size_t cap) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return read_status::end;
  size_t n = 0;
  bool too_long = false;
  while (c != EOF && !std::isspace(c)) {
    if (n + 1 < cap)
      buf[n++] = static_cast<char>(c);
    else
      too_long = true;
    c = std::getc(in);
  }
  if (c != EOF) std::ungetc(c, in);
  buf[n] = '\0';
  return too_long ? read_status::too_long : read_status::ok;
}

read_status check_keyword(FILE* in, char* buf, size_t cap, const char* keyword, FILE* echo) {
  read_status st = read_token(in, buf, cap);
  std::fprintf(echo, "read >> %s ", buf);
  if (std::strcmp(buf, keyword) == 0) std::fputs("match\n", echo);
  return st;
}

int clamp_int(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

int to_int(const char* text) { return clamp_int(std::strtol(text, nullptr, 10)); }

int split_row(char* token, int row_len, int* entries) {
  int taken = 0;
  char* save = nullptr;
  char* piece = row_len > 0 ? strtok_r(token, ";", &save) : nullptr;
  while (piece && taken < row_len) {
    entries[++taken] = to_int(piece);
    if (taken < row_len) piece = strtok_r(nullptr, ";", &save);
  }
  for (int q = taken + 1; q <= row_len; ++q) entries[q] = 0;
  return taken;
}

int check_row(const int* entries, int row_len, int max_links) {
  bool ended = false;
  for (int q = 1; q <= row_len; ++q) {
    int e = entries[q];
    if (e < 0 || e > max_links || (ended && e > 0)) return q;
    if (e == 0) ended = true;
  }
  return 0;
}

// Fields are read as long and clamped to int, so a value beyond int reads as out of range
// instead of wrapping round to a small one.
int read_parameter_line(FILE* in, parameter_line* p, tenth_field ending) {
  long f[10] = {p->max_number_frames, p->max_time, p->max_links, p->hop_delay, p->switch_mem,
                p->max_end_to_end,    p->field7,   p->field8,    p->field9,    p->field10};
  int n = std::fscanf(in, "%ld;%ld;%ld;%ld;%ld;%ld;%ld;%ld;%ld", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                      &f[6], &f[7], &f[8]);
  if (n == EOF) return 0;
  if (n == 9 && ending == tenth_field::optional) {
    if (std::fscanf(in, ";%ld", &f[9]) == 1) n = 10;
  } else if (n == 9 && ending == tenth_field::separator) {
    int c = std::getc(in);
    if (c != ';' && c != EOF) std::ungetc(c, in);
  }
  p->max_number_frames = clamp_int(f[0]);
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
  int n = std::fscanf(in, "%ld;%ld;%ld;%ld", &f[0], &f[1], &f[2], &f[3]);
  if (n == EOF) return 0;
  if (n == 4 && fifth_field && std::fscanf(in, ";%ld", &f[4]) == 1) n = 5;
  r->id = clamp_int(f[0]);
  r->length = f[1];
  r->number_paths = clamp_int(f[2]);
  r->number_splits = clamp_int(f[3]);
  r->fifth = clamp_int(f[4]);
  return n;
}

}  // namespace frame
