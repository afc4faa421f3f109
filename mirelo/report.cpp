// The console report after a complete run, and the Offset, Matrix, GNUplot and Results files.
#include "mirelo.h"

namespace mirelo {

namespace {

// Opens an output file into hFile with its progress line; nullptr (reported) when it fails.
FILE* open_output(tables* t, const char* progress, const char* name) {
  t->hFile = std::fopen(name, "w");
  if (!t->hFile) {
    std::fputs("Error, file not found \n", stderr);
    return nullptr;
  }
  std::printf(progress, name);
  return t->hFile;
}

void close_output(tables* t) {
  std::fclose(t->hFile);
  t->hFile = nullptr;
  std::fputs("  --> finished\n", stdout);
}

void write_offset_file(tables* t, const char* name) {
  FILE* f = open_output(t, "Generate Offset File %s\n  --> start\n", name);
  if (!f) return;
  if (smt::inconsistent(t->ctx) != 1) {
    for (int j = 1; j <= t->max_links; ++j) {
      std::fprintf(f, "%d;", j);
      for (int i = 1; i <= t->max_number_frames; ++i)
        std::fprintf(f, "%ld;", static_cast<long>(t->offset[i][j]));
      std::fputs("\n", f);
    }
  }
  close_output(t);
}

void write_matrix_file(tables* t, const char* name) {
  FILE* f = open_output(t, "Generate Matrix File %s\n  --> start\n", name);
  if (!f) return;
  for (int i = 1; i <= t->max_number_frames; ++i) std::fprintf(f, "%d;%d\n", i, t->latency[i]);
  close_output(t);
}

void write_gnuplot_file(tables* t, const char* name, const char* offset_name) {
  FILE* f = open_output(t, "Generate GNUplot file %s \n  --> start\n", name);
  if (!f) return;
  const int n = t->max_number_frames;
  std::fputs("set terminal postscript;\n", f);
  std::fputs("set output \"plot.ps\"; \n", f);
  std::fputs("set datafile separator\";\"; \n", f);
  std::fputs("plot ", f);
  for (int c = 2; c <= n; ++c)
    std::fprintf(f, "\"%s\" using 1:%d:(\"%d\") with labels notitle, \\\n ", offset_name, c, c - 1);
  std::fprintf(f, "\"%s\" using 1:%d:(\"%d\") with labels notitle \n ", offset_name, n + 1, n);
  close_output(t);
}

void write_results_file(tables* t, const window_loop& w, const char* name) {
  FILE* f = open_output(t, "Generate Results file %s \n  --> start\n", name);
  if (!f) return;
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
  close_output(t);
}

// One frame's block of the per-VL report; the frame's latency is its widest path row.
void report_frame(tables* t, int v) {
  std::printf("VL %d, Frame Length: %d\n", v, t->length[v]);
  for (int r = 1; r <= max_rows && t->path_matrix[v][r][1] != 0; ++r) {
    const int* row = t->path_matrix[v][r];
    int last = 1;
    for (int q = 1; q <= max_positions && row[q] != 0; ++q) {
      std::printf("%d ", row[q]);
      last = q;
    }
    std::printf("\n");
    const long a = t->offset[v][row[1]];
    const long b = t->offset[v][row[last]];
    std::printf("%ld %ld %ld \n", a, b, b - a);
    const int row_latency = static_cast<int>((b - a) * 100);
    std::printf("%d \n", row_latency);
    if (r == 1 || row_latency > t->latency[v]) t->latency[v] = row_latency;
  }
  std::printf("\n");
}

}  // namespace

void print_report(tables* t, const window_loop& w) {
  const int n = t->max_number_frames;
  std::fprintf(stderr, "\nframe-mask matrix (%dx%d):\n", n, t->max_links);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= t->max_links; ++j) std::fprintf(stderr, "%d ", t->b_frame[i][j]);
    std::fputs("\n", stderr);
  }
  std::fprintf(stderr, "\ngenerated offset matrix (%dx%d):\n", n, t->max_links);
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

void write_output_files(tables* t, const options& o, const window_loop& w) {
  // The input stream is done with; the output files take over the one handle.
  if (t->hFile) std::fclose(t->hFile);
  t->hFile = nullptr;
  if (w.finished_code == 1) {
    write_offset_file(t, o.off_name);
    write_matrix_file(t, o.mtx_name);
    write_gnuplot_file(t, o.plt_name, o.off_name);
  }
  write_results_file(t, w, o.rlt_name);
}

void print_closing_counters(const window_loop& w, const options& o) {
  std::printf("max_bt_ctr: %d\n", w.max_bt_ctr);
  std::printf("bt_count: %d\n", w.bt_count);
  std::printf("enable_user_dependent_flag: %d\n", o.enable_user_dependent_flag);
  std::printf("max_util: %d\n", 0);
}

}  // namespace mirelo
