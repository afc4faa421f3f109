// The frame-input core that both programs read: the network parameter line, the frame
// record, the "paths:"/"splits:" keyword check and the row tokens.
#pragma once

#include <cstddef>
#include <cstdio>

namespace frame {

enum class read_status { ok, end, too_long };

// A long narrowed to int, clamped at int's ends: a value beyond int then fails a range test
// instead of wrapping round into range.
int clamp_int(long v);
// A number read the way atoi reads it (white space, sign, digits; 0 without digits), clamped.
int to_int(const char* text);

// Reads the next white-space-delimited token into buf (cap bytes, NUL included). At the
// end of the input buf is left as it was; a token of cap characters or more is consumed
// whole and reported as too_long, buf then holds its first cap - 1 characters.
read_status read_token(FILE* in, char* buf, size_t cap);

// Keyword check: reads a token, echoes "read >> %s " and, when it equals the keyword,
// "match\n" on `echo`. A different token is no error; the caller reads on.
read_status check_keyword(FILE* in, char* buf, size_t cap, const char* keyword, FILE* echo);

// Takes a row token apart the way strtok and atoi do: pieces between ';' (empty pieces
// skipped), each converted as atoi converts (values beyond int are clamped). Exactly the
// first row_len pieces are stored in entries[1..row_len]; positions without a piece get 0.
// The token is overwritten. Returns the number of pieces stored.
int split_row(char* token, int row_len, int* entries);

// A row is sound when every entry lies in 0..max_links and no positive entry follows a 0.
// Returns 0 for a sound row, else the position (1-based) of the first entry that is not.
int check_row(const int* entries, int row_len, int max_links);

// Which ending the network parameter line may have after its ninth field.
enum class tenth_field {
  none,      // nine fields, nothing more is read
  optional,  // ";%d": a ';' after the ninth field introduces a tenth
  separator  // a single ';' after the ninth field is consumed, no tenth field
};

struct parameter_line {
  int max_number_frames = 0;
  long max_time = 0;
  int max_links = 0;
  int hop_delay = 0;
  int switch_mem = 0;
  int max_end_to_end = 0;
  int field7 = 0, field8 = 0, field9 = 0, field10 = 0;
};

// Reads "%d;%ld;%d;%d;%d;%d;%d;%d;%d" plus the chosen ending. Fields that cannot be read
// keep their values. Returns the number of fields read (0 at the end of the input).
int read_parameter_line(FILE* in, parameter_line* p, tenth_field ending);

struct frame_record {
  int id = 0;
  long length = 0;
  int number_paths = 0;
  int number_splits = 0;
  int fifth = 0;
};

// Reads "%d;%ld;%d;%d" and, when `fifth_field`, an optional ";%d". Returns the number of
// fields read (0 at the end of the input).
int read_frame_record(FILE* in, frame_record* r, bool fifth_field);

}  // namespace frame
