// The frame-input core that both programs read: the network parameter line, the frame
// record, the "paths:"/"splits:" keyword check and the row tokens.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace frame {

enum class read_status { ok, end, too_long };

// A long narrowed to int, clamped at int's ends: a value beyond int then fails a range test
// instead of wrapping round into range.
int clamp_int(long v);
// A number read the way atoi reads it (white space, sign, digits; 0 without digits), clamped.
int to_int(const char* text);

// How reading a number ended: a value, text that is no number, or the end of the input
// before anything but white space.
enum class number_status { ok, no_number, end };

// Reads one number the way fscanf's "%ld" reads it: white space skipped, an optional sign,
// then decimal digits up to the first other character, which is left unread (a sign without
// digits is consumed). A value beyond long is clamped at long's ends, where fscanf's result
// would be undefined. Every reader takes its numbers through here.
number_status read_long(FILE* in, long* value);

// Reads `count` numbers joined by ';' the way fscanf reads "%ld;%ld;...": each ';' must
// follow its number directly, and the first field that cannot be read ends the reading,
// leaving that field and the ones after it unchanged. Returns the number of fields read, or
// EOF when the input ends before the first one.
int read_fields(FILE* in, long* fields, int count);

// Consumes a ';' when it is the next character; reports whether there was one.
bool read_separator(FILE* in);

// Reads the next white-space-delimited token into buf (cap bytes, NUL included). At the
// end of the input buf is left as it was. A token of cap characters or more is reported as
// too_long with its first cap - 1 characters in buf; the rest of it is left unread, so an
// endless token ends the read like any other that does not fit.
read_status read_token(FILE* in, char* buf, size_t cap);

// Keyword check: reads a token, echoes "read >> %s " and, when it equals the keyword,
// "match\n" on `echo`. A different token is no error; the caller reads on.
read_status check_keyword(FILE* in, char* buf, size_t cap, const char* keyword, FILE* echo);

// An entry of a row by its position (1-based); position 0 stands for none.
struct row_entry {
  int position = 0;
  int value = 0;
};

// Takes a row token apart the way strtok and atoi do: pieces between ';' (empty pieces
// skipped), each converted as atoi converts (values beyond int are clamped). Exactly the
// first row_len pieces are stored in entries[1..row_len]; positions without a piece get 0.
// When `beyond` is given it receives the first piece past the row length whose value is
// positive: a link that the row could not hold. The token is overwritten. Returns the
// number of pieces stored.
int split_row(char* token, int row_len, int* entries, row_entry* beyond = nullptr);

// A row is sound when every entry lies in 0..max_links and no positive entry follows a 0.
// Returns 0 for a sound row, else the position (1-based) of the first entry that is not.
int check_row(const int* entries, int row_len, int max_links);

// Why a row was refused; each program words its own message from it.
enum class row_fault {
  none,
  end,        // the input ends before the row
  too_long,   // a token of cap characters or more
  outside,    // an entry outside 0..max_links
  after_end,  // a link after a 0 entry
  beyond_row  // a link past the row length, which the row would lose
};

struct row_result {
  row_fault fault = row_fault::none;
  row_entry entry;  // the entry at fault, for outside, after_end and beyond_row
};

// Reads one row token of a "paths:" or "splits:" section into buf (cap bytes) and echoes it
// as "read >> %s\n" on `raw_echo` unless that is null. Unless `entries` is null, the token
// is then taken apart into entries[1..max_links / 2] and checked.
row_result read_row(FILE* in, char* buf, size_t cap, FILE* raw_echo, int max_links, int* entries);

// Echoes a row's entries as stored, "%d " each, then "\n".
void echo_row(const int* entries, int row_len, FILE* echo);

// Every count that says how many entries follow (frames, links, list entries, rows) goes
// through here: a negative count would read no entry, and the entries in the file would be
// read as whatever follows them. For a negative value prints "<place> <value> is negative\n"
// on standard error, the place formatted like printf, and returns 1; returns 0 otherwise.
[[nodiscard]] __attribute__((format(printf, 2, 3))) int refuse_negative_count(int value, const char* place,
                                                                              ...);
[[nodiscard]] __attribute__((format(printf, 2, 0))) int refuse_negative_count_v(int value, const char* place,
                                                                                va_list args);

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
[[nodiscard]] int read_parameter_line(FILE* in, parameter_line* p, tenth_field ending);

struct frame_record {
  int id = 0;
  long length = 0;
  int number_paths = 0;
  int number_splits = 0;
  int fifth = 0;
};

// Reads "%d;%ld;%d;%d" and, when `fifth_field`, an optional ";%d". Returns the number of
// fields read (0 at the end of the input).
[[nodiscard]] int read_frame_record(FILE* in, frame_record* r, bool fifth_field);

}  // namespace frame
