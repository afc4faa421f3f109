// The console report after the check, the Results file, the matrix files and the gnuplot
// scripts that plot them.
#include <cstdio>

#include "dovrin.h"
#include "plot_name.h"

namespace dovrin {

namespace {

// Number of links of a path row of alternative a, up to its first 0.
int row_hops(const state& st, int frame, int row, long a) {
  // Counting starts at position 1 and stops at the first 0 or at link_limit. A row 4, 7, 0 gives
  // 2, and a row starting with 0 gives 0.
  int hops = 0;
  while (hops < link_limit && st.path_matrix[frame][row][hops + 1][a] != 0) ++hops;
  return hops;
}

// The path delay between a row's first and last link: its queueing.
long row_queueing(const state& st, int frame, int row, long a) {
  // The delay is looked up by the row's first and last links, so the row 4, 7, 0 reads
  // path_delay[4][7]. Rows below row_count start with a nonzero entry, so their hop count is at
  // least 1.
  return st.path_delay[st.path_matrix[frame][row][1][a]]
                      [st.path_matrix[frame][row][row_hops(st, frame, row, a)][a]];
}

// An alternative the tables do not hold has no rows.
int row_count(const state& st, int frame, long a) {
  // An alternative of 0 or above alternative_limit would index outside path_matrix. Such a frame
  // gets no rows, and its latency is left as it was.
  if (a < 1 || a > alternative_limit) return 0;
  int rows = 0;
  while (rows < link_limit && st.path_matrix[frame][rows + 1][1][a] != 0) ++rows;
  return rows;
}

// Writes the selected alternative of each frame, 1 to max_number_frames, each followed by a space.
// Both the console report and the Results file use it.
void print_alternatives(const state& st, FILE* out) {
  std::fputs("alternatives selected: \n", out);
  for (int i = 1; i <= st.max_number_frames; ++i) std::fprintf(out, "%ld ", st.alternative_selected[i]);
  std::fputc('\n', out);
}

// The ';' datafile separator matches the matrix files, whose columns are all ';'-terminated.
void script_header(FILE* out, const char* plot_file) {
  std::fprintf(
      out,
      "set terminal postscript;\nset output \"%s\"; \nset datafile separator\";\"; \nset pointsize 2; \n",
      plot_file);
}

}  // namespace

// The path delays are read for the first-last pairs; a frame's latency is its largest row
// latency, each row's queueing plus its hops times the frame length.
void prepare_report(state& st, const options& opt) {
  const int frames = st.max_number_frames, links = st.max_links;
  // Frame loads come from the model only when finished_code is 1; otherwise st.frame keeps the
  // values it already held.
  if (st.finished_code == 1)
    for (int i = 1; i <= frames; ++i)
      for (int k = 1; k <= links; ++k) smt::get_int_value(st.model, st.y_frame_decl[i][k], &st.frame[i][k]);

  // Every delay is cleared first, so a pair that is not read stays 0 and row_queueing adds nothing
  // for it.
  for (auto& row : st.path_delay)
    for (long& v : row) v = 0;
  if (st.finished_code == 1 && opt.u_given) {
    for (int s = 1; s <= links; ++s)
      for (int d = 1; d <= links; ++d) {
        if (!is_pair(st, s, d)) continue;
        smt::get_int_value(st.model, st.y_path_delay_decl[s][d], &st.path_delay[s][d]);
        // max_path_delay is only raised here and never reset, so it ends as the larger of its
        // earlier value and the largest delay read.
        if (st.path_delay[s][d] > st.max_path_delay) st.max_path_delay = st.path_delay[s][d];
      }
  }

  for (int i = 1; i <= frames; ++i) {
    const long a = st.alternative_selected[i];
    const int rows = row_count(st, i, a);
    for (int p = 1; p <= rows; ++p) {
      // A row with 30 of queueing and 3 hops, on a frame of length 10, gives 30 + 3 * 10 = 60.
      // latency[i] is only raised, so an earlier larger value stays.
      const long row_latency = row_queueing(st, i, p, a) + row_hops(st, i, p, a) * st.length[i];
      if (row_latency > st.latency[i]) st.latency[i] = row_latency;
    }
  }
}

void print_report(const state& st, const options& opt) {
  const int frames = st.max_number_frames, links = st.max_links;
  std::printf("\n number of frames: %d \n available bandwidth: %ld\n memory: %ld\n finished code: %d\n",
              frames, st.max_time, st.memory, st.finished_code);
  print_alternatives(st, stdout);

  // One line per frame: its id, then its load on every link.
  for (int i = 1; i <= frames; ++i) {
    std::printf("%d;", i);
    for (int k = 1; k <= links; ++k) std::printf("%ld;", st.frame[i][k]);
    std::fputc('\n', stdout);
  }

  if (st.finished_code == 1 && opt.u_given)
    for (int s = 1; s <= links; ++s)
      for (int d = 1; d <= links; ++d)
        if (is_pair(st, s, d)) std::printf("Path Delay: %d -> %d = %ld\n", s, d, st.path_delay[s][d]);

  // The latencies and path delays printed here are the ones prepare_report filled, so it has to
  // run first.
  for (int i = 1; i <= frames; ++i) {
    std::printf("VL %d, Frame Length: %ld\n", i, st.length[i]);
    const long a = st.alternative_selected[i];
    const int rows = row_count(st, i, a);
    for (int p = 1; p <= rows; ++p) {
      const int hops = row_hops(st, i, p, a);
      for (int q = 1; q <= hops; ++q) std::printf("%d ", st.path_matrix[i][p][q][a]);
      std::printf("E2E queueing: %ld, E2E hops: %d \n", row_queueing(st, i, p, a), hops);
    }
    std::printf("VL %d E2E Latency = %ld \n\n", i, st.latency[i]);
  }
}

int write_results_file(const state& st, const options& opt) {
  FILE* out =
      run::open_output(opt.rlt_file, stdout, "Generate Results file %s \n  --> start\n", opt.rlt_file);
  if (!out) return 1;
  // The largest path delay leads the file, but only when u_given is set.
  if (opt.u_given) std::fprintf(out, "%ld\n", st.max_path_delay);
  // finished_code 1 gives sat. Otherwise a nonzero run::timeout gives timeout, and anything else
  // gives unsat.
  std::fputs(st.finished_code == 1 ? "sat\n" : run::timeout != 0 ? "timeout\n" : "unsat\n", out);
  if (st.finished_code == 1) {
    std::fprintf(out, "YICES Schedule Synthesis Time: %f\n", st.schedule_synthesis_time);
    std::fprintf(out, "Constraints Generation Time: %f\n", st.constraints_generation_time);
    std::fprintf(out, "frames: %d, time: %ld, switch_mem: %d, end_to_end: %d\n", st.max_number_frames,
                 st.max_time, st.switch_mem, st.max_end_to_end);
    for (int k = 1; k <= st.max_links; ++k) std::fprintf(out, "burst link_%d: %ld \n", k, st.burst_link[k]);
    for (int k = 1; k <= st.max_links; ++k)
      std::fprintf(out, "burst max ing link_%d: %ld \n", k, st.max_burst[k]);
    for (int k = 1; k <= st.max_links; ++k)
      std::fprintf(out, "queue out link_%d: %ld \n", k, st.queue_out_link[k]);
    print_alternatives(st, out);
    std::fprintf(out, "\n Check Start Time: %s Check End Time: %s", st.check_start_time, st.check_end_time);
    std::fprintf(out, "max_bt_ctr: %d\n", st.max_bt_ctr);
    std::fprintf(out, "bt_count: %d\n", st.bt_count);
  }
  return run::close_output(out, stdout);
}

namespace {

// The matrices are reported on standard output, the scripts on standard error.
FILE* open_matrix(const char* name) {
  // Matrix progress messages go to standard output. A null return makes each matrix writer return
  // 1.
  return run::open_output(name, stdout, "Generate Matrix file %s \n  --> start\n", name);
}

// Rows are 'frame;latency', the two columns the latency script plots as 1:2.
int write_latency_matrix(const state& st, const char* name) {
  FILE* out = open_matrix(name);
  if (!out) return 1;
  for (int i = 1; i <= st.max_number_frames; ++i) std::fprintf(out, "%d;%ld\n", i, st.latency[i]);
  return run::close_output(out, stdout);
}

// One row per link: the link id, then for each frame j its id if its load there is at least 1,
// else 0. Column j + 1 thus belongs to frame j; with frame 2 loading link 3, row 3 reads 3;0;2;...
int write_assignment_matrix(const state& st, const char* name) {
  FILE* out = open_matrix(name);
  if (!out) return 1;
  for (int k = 1; k <= st.max_links; ++k) {
    std::fprintf(out, "%d;", k);
    for (int j = 1; j <= st.max_number_frames; ++j) std::fprintf(out, "%d;", st.frame[j][k] >= 1 ? j : 0);
    std::fputc('\n', out);
  }
  return run::close_output(out, stdout);
}

int write_queue_matrix(const state& st, const char* name) {
  FILE* out = open_matrix(name);
  if (!out) return 1;
  for (int k = 1; k <= st.max_links; ++k) std::fprintf(out, "%d;%ld\n", k, st.queue_out_link[k]);
  return run::close_output(out, stdout);
}

// The latency and buffer scripts: impulses of a two-column matrix, in time units.
void impulse_script(FILE* out, const char* plot_file, const char* title, const char* xlabel, int x_end,
                    const char* matrix_file) {
  script_header(out, plot_file);
  std::fprintf(out, "set title \"%s\" ;\n", title);
  std::fprintf(out, "set xlabel \"%s\" ;\n", xlabel);
  std::fputs("set ylabel \"Timeunits\" ;\n", out);
  // The range ends one past the last id, so the last impulse does not sit on the border.
  std::fprintf(out, "set xrange [0:%d]; \n", x_end);
  std::fputs("plot ", out);
  run::put_plot_name(out, matrix_file);
  std::fputs(" using 1:2 with impulses notitle;", out);
}

int write_latency_script(const state& st, const options& opt) {
  FILE* out = run::open_output(opt.plt_lat_file, stderr, "Generate GNUplot file (latency) %s \n  --> start\n",
                               opt.plt_lat_file);
  if (!out) return 1;
  impulse_script(out, "plot-latency.ps", "Latency of RC Traffic", "VL IDs", st.max_number_frames + 1,
                 opt.mtx_lat_file);
  return run::close_output(out, stderr);
}

int write_assignment_script(const state& st, const options& opt) {
  FILE* out = run::open_output(opt.plt_ass_file, stderr,
                               "Generate GNUplot file (assignments)%s \n  --> start\n", opt.plt_ass_file);
  if (!out) return 1;
  const int frames = st.max_number_frames;
  script_header(out, "plot-assignment.ps");
  std::fputs("set title \"Virtual Link to Dataflow Link Relation\" ;\n", out);
  std::fputs("set xlabel \"Dataflow Link IDs\" ;\n", out);
  std::fputs("set ylabel \"Virtual Link IDs\" ;\n", out);
  // The y range starts at 1, so the 0 entries of the assignment matrix fall outside it and only
  // frames on a link show as points.
  std::fprintf(out, "plot [1:%d] [1:%d] ", st.max_links, frames);
  // Columns 2 to frames each end with a comma and a line continuation, and column frames + 1 ends
  // the command. With one frame the loop is empty and only column 2 is plotted.
  for (int c = 2; c <= frames; ++c) {
    run::put_plot_name(out, opt.mtx_ass_file);
    std::fprintf(out, " using 1:%d pt 5 notitle, \\\n ", c);
  }
  run::put_plot_name(out, opt.mtx_ass_file);
  std::fprintf(out, " using 1:%d pt 5 notitle \n ", frames + 1);
  return run::close_output(out, stderr);
}

int write_buffer_script(const state& st, const options& opt) {
  FILE* out = run::open_output(opt.plt_buf_file, stderr,
                               "Generate GNUplot file (assignments)%s \n  --> start\n", opt.plt_buf_file);
  if (!out) return 1;
  impulse_script(out, "plot-buffer.ps", "Queueing Delays for RC Traffic", "Dataflow Link IDs",
                 st.max_links + 1, opt.mtx_buf_file);
  return run::close_output(out, stderr);
}

}  // namespace

// Each file is tried in turn: one that fails leaves the others to be written.
int write_matrix_files(const state& st, const options& opt) {
  // The results are or-ed, so the return is nonzero when any writer returned nonzero.
  int failed = write_latency_matrix(st, opt.mtx_lat_file);
  failed |= write_assignment_matrix(st, opt.mtx_ass_file);
  failed |= write_queue_matrix(st, opt.mtx_buf_file);
  return failed;
}

int write_gnuplot_files(const state& st, const options& opt) {
  // Combined the same way as the matrix files. The scripts name the matrix files as their data, so
  // they plot what write_matrix_files wrote.
  int failed = write_latency_script(st, opt);
  failed |= write_assignment_script(st, opt);
  failed |= write_buffer_script(st, opt);
  return failed;
}

void print_closing_line(const state& st) {
  // Unlike the Results file, no timeout is told apart here: every finished_code other than 1
  // prints unsat.
  std::fputs(st.finished_code == 1 ? "sat \n" : "unsat \n", stdout);
}

}  // namespace dovrin
