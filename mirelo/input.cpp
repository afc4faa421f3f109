// The TT input file: network parameter line, then one frame record per frame with its
// "paths:" and "splits:" sections. Everything read is echoed on standard error.
#include <climits>

#include "frame_record.h"
#include "mirelo.h"

namespace mirelo {

namespace {

enum class row_kind { path, split };

const char* kind_name(row_kind kind) { return kind == row_kind::path ? "path" : "split"; }

// Reads one row token of frame k into entries[1..row_len]; refuses (returns 1) a row that
// the tables cannot hold, that would lose a link, or that would name an offset the frame
// does not have.
int read_row(tables* t, char* token, int k, int p, row_kind kind, int* entries) {
  // Path rows are read with no echo stream, since read_frame echoes them after storing. Split rows
  // are also echoed by the reader.
  const char* name = kind_name(kind);
  frame::row_result r = frame::read_row(t->hFile, token, token_size,
                                        kind == row_kind::split ? stderr : nullptr, t->max_links, entries);
  const frame::row_entry& e = r.entry;
  // Each fault gets its own message naming the frame, the row kind and the row number, and every
  // fault refuses the row.
  switch (r.fault) {
    case frame::row_fault::none:
      break;
    case frame::row_fault::end:
      std::fprintf(stderr, "Error, frame %d: file ends before %s row %d\n", k, name, p);
      return 1;
    case frame::row_fault::too_long:
      std::fprintf(stderr, "Error, frame %d: %s row %d is a token of %d characters or more\n", k, name, p,
                   token_size);
      return 1;
    case frame::row_fault::outside:
      std::fprintf(stderr, "Error, frame %d: %s row %d entry %d is %d, outside 0..%d\n", k, name, p,
                   e.position, e.value, t->max_links);
      return 1;
    case frame::row_fault::after_end:
      std::fprintf(stderr, "Error, frame %d: %s row %d entry %d is %d after a 0\n", k, name, p, e.position,
                   e.value);
      return 1;
    // The row length is max_links / 2, so with 9 links a row holds 4 entries.
    case frame::row_fault::beyond_row:
      std::fprintf(stderr, "Error, frame %d: %s row %d entry %d is %d, beyond the row length %d\n", k, name,
                   p, e.position, e.value, t->max_links / 2);
      return 1;
  }
  // Path rows are read before split rows, so b_frame already marks every link of the frame's paths
  // when this runs.
  if (kind == row_kind::split) {
    for (int q = 1; q <= t->max_links / 2; ++q) {
      if (entries[q] > 0 && !t->b_frame[k][entries[q]]) {
        std::fprintf(stderr, "Error, frame %d: split row %d link %d is on no path row of the frame\n", k, p,
                     entries[q]);
        return 1;
      }
    }
  }
  return 0;
}

int read_keyword(tables* t, char* token, int k, const char* keyword) {
  // A token other than the expected keyword is not refused here; only end of file and an overlong
  // token are.
  frame::read_status st = frame::check_keyword(t->hFile, token, token_size, keyword, stderr);
  if (st == frame::read_status::end) {
    std::fprintf(stderr, "Error, frame %d: file ends before \"%s\"\n", k, keyword);
    return 1;
  }
  if (st == frame::read_status::too_long) {
    std::fprintf(stderr, "Error, frame %d: a token of %d characters or more in place of \"%s\"\n", k,
                 token_size, keyword);
    return 1;
  }
  return 0;
}

// A count of the parameter line that the tables cannot take. A negative count would read no
// record or no row entry at all and so drop the file's frames or routes without a word.
int refuse_count(const char* name, int value, int limit) {
  // The negative check comes first, so a negative count never reaches the limit message.
  if (frame::refuse_negative_count(value, "Error, %s", name)) return 1;
  if (value > limit) {
    std::fprintf(stderr, "Error, %s %d exceeds %d\n", name, value, limit);
    return 1;
  }
  return 0;
}

// Reads frame k's record, then number_paths path rows after "paths:" and number_splits split rows
// after "splits:".
int read_frame(tables* t, char* token, int k) {
  frame::frame_record r;
  if (frame::read_frame_record(t->hFile, &r, false) < 4) {
    std::fprintf(stderr, "Error, frame %d: record cannot be read\n", k);
    return 1;
  }
  // Lengths are kept as int, so a wider value is refused rather than cut.
  if (r.length < INT_MIN || r.length > INT_MAX) {
    std::fprintf(stderr, "Error, frame %d: length %ld does not fit an int\n", k, r.length);
    return 1;
  }
  t->length[k] = static_cast<int>(r.length);
  t->number_paths[k] = r.number_paths;
  t->number_splits[k] = r.number_splits;
  // The counts are stored and echoed before they are checked, so a refused frame still shows what
  // it held.
  std::fprintf(stderr, "read >> current_frame: %d; length: %d; number_paths: %d; number_splits: %d\n", r.id,
               t->length[k], t->number_paths[k], t->number_splits[k]);
  if (frame::refuse_negative_count(r.number_paths, "Error, frame %d: number_paths", k)) return 1;
  if (r.number_paths > max_rows) {
    std::fprintf(stderr, "Error, frame %d: number_paths %d exceeds %d\n", k, r.number_paths, max_rows);
    return 1;
  }
  if (r.number_splits > max_rows) {
    std::fprintf(stderr, "Error, frame %d: number_splits %d exceeds %d\n", k, r.number_splits, max_rows);
    return 1;
  }
  if (frame::refuse_negative_count(r.number_splits, "Error, frame %d: number_splits", k)) return 1;

  const int row_len = t->max_links / 2;
  // One buffer serves every row of the frame, path and split alike.
  int entries[max_positions + 1] = {};
  if (read_keyword(t, token, k, "paths:")) return 1;
  for (int p = 1; p <= t->number_paths[k]; ++p) {
    if (read_row(t, token, k, p, row_kind::path, entries)) return 1;
    for (int q = 1; q <= row_len; ++q) {
      t->path_matrix[k][p][q] = entries[q];
      t->b_frame[k][entries[q]] = 1;  // an entry 0 marks column 0, which holds no link
    }
    frame::echo_row(entries, row_len, stderr);
  }
  if (read_keyword(t, token, k, "splits:")) return 1;
  for (int p = 1; p <= t->number_splits[k]; ++p) {
    if (read_row(t, token, k, p, row_kind::split, entries)) return 1;
    for (int q = 1; q <= row_len; ++q) t->split_matrix[k][p][q] = entries[q];
    frame::echo_row(entries, row_len, stderr);
  }
  return 0;
}

}  // namespace

int parse_input_file(tables* t, const char* path) {
  // A null path is treated like a missing file.
  t->hFile = path ? std::fopen(path, "r") : nullptr;
  if (!t->hFile) {
    std::fputs("Error, file not found \n", stderr);
    return 1;
  }
  std::fputs("Process file \n  --> start\n", stderr);
  // The tables come zeroed and are read once per process, so no clearing pass is needed.

  t->max_number_frames = 0;
  t->max_time = 0;
  t->max_links = 0;
  t->max_end_to_end = 0;
  // hop_delay 1 and switch_mem 4 stand until the parameter line is accepted, and they stay in the
  // tables when it is refused.
  t->hop_delay = 1;
  t->switch_mem = 4;

  frame::parameter_line line;
  // At least 9 fields must be read from the parameter line.
  if (frame::read_parameter_line(t->hFile, &line, frame::tenth_field::none) < 9) {
    std::fputs("Error, network parameter line cannot be read\n", stderr);
    return 1;
  }
  // max_time is read as a long but kept as an int, hence the range check.
  if (line.max_time < INT_MIN || line.max_time > INT_MAX) {
    std::fprintf(stderr, "Error, max_time %ld does not fit an int\n", line.max_time);
    return 1;
  }
  // Frame and link counts are refused above max_frames and max_link_count before any table is
  // indexed by them.
  if (refuse_count("max_number_frames", line.max_number_frames, max_frames) ||
      refuse_count("max_links", line.max_links, max_link_count))
    return 1;
  t->max_number_frames = line.max_number_frames;
  t->max_time = static_cast<int>(line.max_time);
  t->max_links = line.max_links;
  t->hop_delay = line.hop_delay;
  t->switch_mem = line.switch_mem;
  t->max_end_to_end = line.max_end_to_end;

  char token[token_size] = {};
  // Records are read in order, and the first bad one ends the parse, leaving later frames unread.
  for (int k = 1; k <= t->max_number_frames; ++k)
    if (read_frame(t, token, k)) return 1;
  // rand_msgs starts as the identity order. The constraint builders walk frames through rand_msgs,
  // so they then visit frames as 1, 2, 3 and so on.
  for (int k = 1; k <= t->max_number_frames; ++k) t->rand_msgs[k] = k;

  std::fputs("  --> finished \n\n", stderr);
  std::fprintf(
      stderr,
      "input file: \nmax_number_frames: %d\nmax_time: %ld\nmax_links: %d\nhop_delay: %d\nswitch_mem: "
      "%d\nmax_end_to_end: %d\n\n",
      t->max_number_frames, static_cast<long>(t->max_time), t->max_links, t->hop_delay, t->switch_mem,
      t->max_end_to_end);
  std::fputs("breakpoint \n", stderr);
  return 0;
}

}  // namespace mirelo
