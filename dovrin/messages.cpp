// The message file: the network parameter line, then one frame record per frame with its
// "paths:" rows (stored per path alternative) and its "splits:" rows (echoed, not kept).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dovrin.h"

namespace dovrin {

namespace {

// Only the rows that the last read stored can be non-zero, so only they are cleared: a full
// sweep of path_matrix would touch all of its ~116 MB.
void clear_stored_rows(state& st) {
  for (int k = 1; k <= st.frames_stored; ++k) {
    const int rows = std::clamp(st.number_paths[k], 0, link_limit);
    for (int r = 1; r <= rows; ++r)
      for (int q = 1; q <= link_limit; ++q)
        for (int a = 1; a <= alternative_limit; ++a) st.path_matrix[k][r][q][a] = 0;
    for (int l = 1; l <= link_limit; ++l)
      for (int a = 1; a <= alternative_limit; ++a) st.b_frame[k][l][a] = 0;
  }
  st.frames_stored = 0;
}

// Refuses row p of frame k for the fault that reading it found; `kind` is "path" or "split".
int refuse_row(FILE* in, const frame::row_result& r, int k, int p, const char* kind, int max_links) {
  const int link = r.entry.value;
  switch (r.fault) {
    case frame::row_fault::none:
      break;
    case frame::row_fault::end:
      return refuse(in, "EXIT_FAILURE at frame %d: %s row %d cannot be read\n", k, kind, p);
    case frame::row_fault::too_long:
      return refuse(in, "EXIT_FAILURE at frame %d: %s row %d has %d characters or more\n", k, kind, p,
                    token_size);
    case frame::row_fault::outside:
      return refuse(in, "EXIT_FAILURE at frame %d: %s row %d: %d is not a link of 1..%d\n", k, kind, p, link,
                    max_links);
    case frame::row_fault::after_end:
      return refuse(in, "EXIT_FAILURE at frame %d: %s row %d: link %d follows the end of the row\n", k, kind,
                    p, link);
    case frame::row_fault::beyond_row:
      return refuse(in, "EXIT_FAILURE at frame %d: %s row %d: link %d lies beyond the row length of %d\n", k,
                    kind, p, link, max_links / 2);
  }
  return 0;
}

// Reads one path row into alternative `a` of frame `k`, through the reader's one token buffer.
int read_path_row(FILE* in, state& st, char* token, int k, int p, int a) {
  int entries[link_limit / 2 + 1] = {};
  frame::row_result r = frame::read_row(in, token, token_size, stderr, st.max_links, entries);
  if (r.fault != frame::row_fault::none) return refuse_row(in, r, k, p, "path", st.max_links);
  const int row_len = st.max_links / 2;
  for (int q = 1; q <= row_len; ++q) {
    st.path_matrix[k][p][q][a] = entries[q];
    st.b_frame[k][entries[q]][a] = 1;
  }
  frame::echo_row(entries, row_len, stderr);
  return 0;
}

// True when nothing but white space is left; the white space is consumed.
bool at_end(FILE* in) {
  int c = std::getc(in);
  while (c != EOF && std::isspace(c)) c = std::getc(in);
  if (c == EOF) return true;
  std::ungetc(c, in);
  return false;
}

// The keyword check of frame k. A file that ends before the keyword is refused: read on, the
// frame would keep no rows, and a cut file would pass for a whole one. The end is seen before
// the check, which would echo the token before it once more.
int read_keyword(FILE* in, char* token, int k, const char* keyword) {
  if (at_end(in)) return refuse(in, "EXIT_FAILURE at frame %d: the file ends before \"%s\"\n", k, keyword);
  if (frame::check_keyword(in, token, token_size, keyword, stderr) == frame::read_status::too_long)
    return refuse(in, "EXIT_FAILURE at frame %d: token of %d characters or more\n", k, token_size);
  return 0;
}

}  // namespace

int parse_message_file(state& st, const char* file_name, frame::tenth_field form) {
  FILE* in = std::fopen(file_name, "r");
  if (!in) {
    std::fputs("Error, file not found \n", stdout);
    return 1;
  }
  std::fputs("Process file \n  --> start\n", stdout);
  clear_stored_rows(st);
  st.max_number_frames = st.max_links = st.hop_delay = st.switch_mem = st.max_end_to_end = 0;
  st.max_time = 0;
  st.max_alternatives = 0;

  frame::parameter_line header;
  int got = frame::read_parameter_line(in, &header, form);
  st.max_number_frames = header.max_number_frames;
  st.max_time = header.max_time;
  st.max_links = header.max_links;
  st.hop_delay = header.hop_delay;
  st.switch_mem = header.switch_mem;
  st.max_end_to_end = header.max_end_to_end;
  // The alternatives count of the header is read and replaced: every frame has one.
  st.max_alternatives = 1;
  std::printf("max_links: %d, max_alternatives: %d \n", st.max_links, st.max_alternatives);
  if (got < 9) return refuse(in, "EXIT_FAILURE in the message header: field %d cannot be read\n", got + 1);
  // Negative counts would read no frame, or no entry of any row, and the run would go on
  // without the file's frames or routes.
  if (refuse_negative(in, st.max_number_frames, "EXIT_FAILURE in the message header: frame count") ||
      refuse_negative(in, st.max_links, "EXIT_FAILURE in the message header: link count"))
    return 1;
  if (st.max_number_frames > frame_limit)
    return refuse(in, "EXIT_FAILURE in the message header: %d frames exceed the limit of %d\n",
                  st.max_number_frames, frame_limit);
  if (st.max_links > link_limit)
    return refuse(in, "EXIT_FAILURE in the message header: %d links exceed the limit of %d\n", st.max_links,
                  link_limit);

  char token[token_size] = "";
  for (int k = 1; k <= st.max_number_frames; ++k) {
    frame::frame_record r;
    got = frame::read_frame_record(in, &r, true);
    st.length[k] = r.length;
    st.number_paths[k] = r.number_paths;
    st.number_splits[k] = r.number_splits;
    st.frames_stored = k;
    std::fprintf(stderr, "read >> current_frame: %d; length: %ld; number_paths: %d; number_splits: %d\n",
                 r.id, st.length[k], st.number_paths[k], st.number_splits[k]);
    if (got < 4) return refuse(in, "EXIT_FAILURE at frame %d: the frame record cannot be read\n", k);
    if (st.length[k] > length_limit || st.length[k] < -length_limit)
      return refuse(in, "EXIT_FAILURE at frame %d: length %ld is beyond the limit of %ld\n", k, st.length[k],
                    length_limit);
    if (refuse_negative(in, st.number_paths[k], "EXIT_FAILURE at frame %d: path row count", k)) return 1;
    if (st.number_paths[k] > link_limit)
      return refuse(in, "EXIT_FAILURE at frame %d: %d path rows exceed the limit of %d\n", k,
                    st.number_paths[k], link_limit);
    if (refuse_negative(in, st.number_splits[k], "EXIT_FAILURE at frame %d: split row count", k)) return 1;
    for (int a = 1; a <= st.max_alternatives; ++a) {
      if (read_keyword(in, token, k, "paths:")) return 1;
      for (int p = 1; p <= st.number_paths[k]; ++p)
        if (read_path_row(in, st, token, k, p, a)) return 1;
      if (read_keyword(in, token, k, "splits:")) return 1;
      // Split rows are echoed and discarded, never taken apart.
      for (int p = 1; p <= st.number_splits[k]; ++p) {
        frame::row_result r = frame::read_row(in, token, token_size, stderr, st.max_links, nullptr);
        if (r.fault != frame::row_fault::none) return refuse_row(in, r, k, p, "split", st.max_links);
      }
    }
  }
  std::fprintf(stderr, "max_links: %d \n", st.max_links);
  std::fclose(in);
  std::fputs("  --> finished \n\n", stdout);
  std::printf(
      "input: \nmax_number_frames: %d\nmax_time: %ld\nmax_links: %d\nhop_delay: %d\nswitch_mem: %d\n"
      "max_end_to_end: %d\n\n",
      st.max_number_frames, st.max_time, st.max_links, st.hop_delay, st.switch_mem, st.max_end_to_end);
  return 0;
}

}  // namespace dovrin
