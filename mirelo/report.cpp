// The console report after a complete run, and the Offset, Matrix, GNUplot and Results files.
#include "mirelo.h"
#include "plot_name.h"

namespace mirelo {

namespace {

// A failed output file is reported on standard error, whether it fails to open or to write.
FILE* const error_stream = stderr;

// Number of entries of a path row before its first 0: the row's last link is row[last].
int row_length(const int* row) {
  // Entries sit at 1..last and row[0] is unused; a row {_, 3, 5, 7, 0} gives 3, so row[3] is link
  // 7. The count stops at max_positions, so even a full row stays inside its max_positions + 1
  // entries.
  int last = 0;
  while (last < max_positions && row[last + 1] != 0) ++last;
  return last;
}

// The offset difference from a path row's first link to its last, scaled by 100.
int row_latency(const tables* t, int v, const int* row) {
  // Offsets are looked up by the row's link numbers: offsets of 10 on the first link and 14 on the
  // last give (14 - 10) * 100 = 400.
  const long a = t->offset[v][row[1]];
  const long b = t->offset[v][row[row_length(row)]];
  return static_cast<int>((b - a) * 100);
}

int write_offset_file(const tables* t, const char* name) {
  FILE* f = run::open_output(name, error_stream, "Generate Offset File %s\n  --> start\n", name);
  if (!f) return 1;
  // The file is created either way; only its rows depend on the context being consistent.
  if (smt::inconsistent(t->ctx) != 1) {
    for (int j = 1; j <= t->max_links; ++j) {
      // There is one line per link: its number, then each frame's offset in frame order, so column
      // i + 1 holds frame i. The GNUplot script relies on this layout.
      std::fprintf(f, "%d;", j);
      for (int i = 1; i <= t->max_number_frames; ++i)
        std::fprintf(f, "%ld;", static_cast<long>(t->offset[i][j]));
      std::fputs("\n", f);
    }
  }
  return run::close_output(f, error_stream);
}

int write_matrix_file(const tables* t, const char* name) {
  FILE* f = run::open_output(name, error_stream, "Generate Matrix File %s\n  --> start\n", name);
  if (!f) return 1;
  for (int i = 1; i <= t->max_number_frames; ++i) std::fprintf(f, "%d;%d\n", i, t->latency[i]);
  return run::close_output(f, error_stream);
}

int write_gnuplot_file(const tables* t, const char* name, const char* offset_name) {
  FILE* f = run::open_output(name, error_stream, "Generate GNUplot file %s \n  --> start\n", name);
  if (!f) return 1;
  const int n = t->max_number_frames;
  std::fputs("set terminal postscript;\n", f);
  std::fputs("set output \"plot.ps\"; \n", f);
  std::fputs("set datafile separator\";\"; \n", f);
  std::fputs("plot ", f);
  // Columns 2 to n + 1 of the Offset file each become one labelled series against the link column,
  // and all but the last end with a line continuation. With n = 3 the loop writes columns 2 and 3
  // labelled 1 and 2, and column 4, labelled 3, follows after it.
  for (int c = 2; c <= n; ++c) {
    run::put_plot_name(f, offset_name);
    std::fprintf(f, " using 1:%d:(\"%d\") with labels notitle, \\\n ", c, c - 1);
  }
  run::put_plot_name(f, offset_name);
  std::fprintf(f, " using 1:%d:(\"%d\") with labels notitle \n ", n + 1, n);
  return run::close_output(f, error_stream);
}

int write_results_file(const tables* t, const window_loop& w, const char* name) {
  FILE* f = run::open_output(name, error_stream, "Generate Results file %s \n  --> start\n", name);
  if (!f) return 1;
  // A finished_code of 1 marks a solved last window and is written as sat.
  std::fputs(w.finished_code == 1 ? "sat\n" : "unsat\n", f);
  std::fprintf(f, "YICES Schedule Synthesis Time: %f\n", w.schedule_synthesis_time);
  std::fprintf(f, "Constraints Generation Time: %f\n", 0.0);
  std::fprintf(f, "frames: %d, time: %ld, switch_mem: %d, end_to_end: %d\n", t->max_number_frames,
               static_cast<long>(t->max_time), t->switch_mem, t->max_end_to_end);
  for (int j = 1; j <= t->max_links; ++j)
    std::fprintf(f, " absolute utiliztion link_%d: %d \n", j, t->abs_utilization[j]);
  std::fprintf(f, "\n Check Start Time: %s Check End Time: %s", w.check_start_time, w.check_end_time);
  std::fprintf(f, "max_bt_ctr: %d\n", w.max_bt_ctr);
  std::fprintf(f, "bt_count: %d\n", w.bt_count);
  return run::close_output(f, error_stream);
}

// One frame's block of the per-VL report.
void report_frame(const tables* t, int v) {
  std::printf("VL %d, Frame Length: %d\n", v, t->length[v]);
  // Path rows run until the first one whose first link is 0, with at most max_rows of them.
  for (int r = 1; r <= max_rows && t->path_matrix[v][r][1] != 0; ++r) {
    const int* row = t->path_matrix[v][r];
    const int last = row_length(row);
    for (int q = 1; q <= last; ++q) std::printf("%d ", row[q]);
    std::printf("\n");
    const long a = t->offset[v][row[1]];
    const long b = t->offset[v][row[last]];
    std::printf("%ld %ld %ld \n", a, b, b - a);
    std::printf("%d \n", row_latency(t, v, row));
  }
  std::printf("\n");
}

}  // namespace

// A frame's latency is its widest path row.
void prepare_report(tables* t) {
  // The first row sets the latency outright, so nothing left in the table survives; later rows
  // only raise it, so rows of 400 and 250 give 400. A frame with no rows keeps its old value.
  for (int v = 1; v <= t->max_number_frames; ++v)
    for (int r = 1; r <= max_rows && t->path_matrix[v][r][1] != 0; ++r) {
      const int row = row_latency(t, v, t->path_matrix[v][r]);
      if (r == 1 || row > t->latency[v]) t->latency[v] = row;
    }
}

void print_report(const tables* t, const window_loop& w) {
  const int n = t->max_number_frames;
  std::fprintf(stderr, "\nframe-mask matrix (%dx%d):\n", n, t->max_links);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= t->max_links; ++j) std::fprintf(stderr, "%d ", t->b_frame[i][j]);
    std::fputs("\n", stderr);
  }
  std::fprintf(stderr, "\ngenerated offset matrix (%dx%d):\n", n, t->max_links);
  // The heading is printed either way; the matrix is printed only while the context is consistent.
  if (smt::inconsistent(t->ctx) != 1) {
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= t->max_links; ++j)
        std::fprintf(stderr, "%ld ", static_cast<long>(t->offset[i][j]));
      std::fputs("\n", stderr);
    }
  }
  std::printf("\n number of frames: %d \n available bandwidth: %ld \n finished code: %d\n", n,
              static_cast<long>(t->max_time), w.finished_code);
  for (int j = 1; j <= t->max_links; ++j)
    std::printf(" absolute utiliztion link_%d: %d \n", j, t->abs_utilization[j]);
  for (int v = 1; v <= n; ++v) report_frame(t, v);
}

// Each file is tried in turn: one that fails leaves the others to be written.
int write_output_files(const tables* t, const options& o, const window_loop& w) {
  int failed = 0;
  // The Offset, Matrix and GNUplot files are written only for a solved run; the Results file is
  // always written and says sat or unsat.
  if (w.finished_code == 1) {
    failed |= write_offset_file(t, o.off_name);
    failed |= write_matrix_file(t, o.mtx_name);
    // The plot script is given the Offset file's name because its data are read from that file.
    failed |= write_gnuplot_file(t, o.plt_name, o.off_name);
  }
  failed |= write_results_file(t, w, o.rlt_name);
  return failed;
}

void print_closing_counters(const window_loop& w, const options& o) {
  std::printf("max_bt_ctr: %d\n", w.max_bt_ctr);
  std::printf("bt_count: %d\n", w.bt_count);
  std::printf("enable_user_dependent_flag: %d\n", o.enable_user_dependent_flag);
  std::printf("max_util: %d\n", 0);
}

}  // namespace mirelo
