// mirelo: the TT schedule synthesizer. All of the program's tables live in one struct so
// that the steps are plain functions over it and tests can build a fresh, empty state.
#pragma once

#include <cstdio>
#include <memory>

#include "run.h"
#include "smt.h"

namespace mirelo {

// Table limits: entities are numbered from 1, element 0 holds none.
constexpr int max_frames = 2000;
constexpr int max_link_count = 100;
constexpr int max_rows = 100;
constexpr int max_positions = 100;
constexpr int max_dependencies = 999;
constexpr int token_size = 20000;      // token buffer, NUL included
constexpr int max_time_bound = 40000;  // upper end of -t
constexpr int max_window_spread = 60;  // tail - head beyond this stops the widening
// Output file name and clock text buffers, NUL included: the size the shared run plumbing fills.
constexpr int name_size = run::name_size;

struct tables {
  // Network parameter set.
  int max_number_frames;
  int max_time;
  int max_links;
  int hop_delay;
  int switch_mem;
  int max_end_to_end;

  // Frame tables.
  int length[max_frames + 1];
  int number_paths[max_frames + 1];
  int number_splits[max_frames + 1];
  int path_matrix[max_frames + 1][max_rows + 1][max_positions + 1];
  int split_matrix[max_frames + 1][max_rows + 1][max_positions + 1];
  int b_frame[max_frames + 1][max_link_count + 1];
  int rand_msgs[max_frames + 1];

  // Offset variables and what the constraint builders count.
  smt::decl y_offset_decl[max_frames + 1][max_link_count + 1];
  smt::term y_offset_var[max_frames + 1][max_link_count + 1];
  int abs_utilization[max_link_count + 1];
  int dependencies[max_dependencies + 1][5];
  int number_dependencies;

  // Solving phase and report.
  int offset[max_frames + 1][max_link_count + 1];
  int tail_stack[max_frames + 2];
  int latency[max_frames + 1];

  smt::context* ctx;
  smt::type ynat;
  smt::model* model;
  FILE* hFile;
};

// The tables' owner: it deletes a context still held, closes hFile and frees the tables, on
// every way out of the run.
struct tables_deleter {
  void operator()(tables* t) const;
};
using tables_ptr = std::unique_ptr<tables, tables_deleter>;

// The tables are about 170 MB; they come zeroed from run::map_tables so that a run touches
// only the pages it uses. nullptr when the memory cannot be had.
tables_ptr new_tables();

// ---- command line (options.cpp) ----

struct options {
  int number_frames = 0;
  bool number_frames_given = false;
  int period = 0;
  bool period_given = false;
  int switch_memory = 0;
  bool switch_memory_given = false;
  int end_to_end = 0;
  bool end_to_end_given = false;
  const char* output = nullptr;
  bool output_given = false;
  bool log = false;
  int abort_seconds = 0;
  bool abort_armed = false;
  bool no_dispatch = false;  // -d
  int enable_user_dependent_flag = 0;
  int feed_size = 4;
  bool feed_size_given = false;
  int hop = 0;
  bool hop_given = false;
  const char* input = nullptr;  // first operand, nullptr when there is none

  char off_name[name_size] = {};
  char plt_name[name_size] = {};
  char rlt_name[name_size] = {};
  char log_name[name_size] = {};
  char mtx_name[name_size] = {};
};

extern const char usage[];

// Reads the command line; on an unknown option or a missing value prints the usage on
// standard error and returns 1, else 0.
[[nodiscard]] int parse_options(int argc, char** argv, options* o);
// Range tests of the given values, first failure reported; returns 1 on a failure.
[[nodiscard]] int check_ranges(const char* program, const options& o);
// Lets the options replace the file's parameters, then fixes hop_delay and switch_mem; an
// abort timeout of 0 seconds or less is disarmed.
void apply_options(options* o, tables* t);
// Builds the five output names; a base name too long for them is refused (returns 1).
[[nodiscard]] int build_file_names(const char* program, options* o);

// ---- TT input file (input.cpp) ----

// Fills the parameter set and frame tables. Returns 0, or 1 when the file cannot be opened
// or holds something the tables cannot take (a message on standard error says what).
[[nodiscard]] int parse_input_file(tables* t, const char* path);

// ---- offset variables and constraints (constraints.cpp) ----

void load_config(tables* t, int first_frame, int last_frame);
// Returns 1 when a dependency names a link that its frame does not use.
[[nodiscard]] int mk_user_dependent(tables* t);
void mk_contention_free_link(tables* t, int head, int tail, int link);
void mk_path_dependent(tables* t, int head, int tail);
void mk_switch_memory(tables* t, int head, int tail);
void mk_simultaneous_dispatch(tables* t, int head, int tail);
void place_hard(tables* t, int head, int tail);

// ---- the window loop (solve.cpp) ----

struct window_loop {
  int feed_size = 4;
  bool dispatch = true;  // false with -d
  bool abort_armed = false;
  int abort_seconds = 0;
  int (*check)(smt::context*) = smt::check;  // tests script the results through this

  int head = 0;
  int tail = 0;
  int bt_ptr = 0;
  int bt_start = 0;
  int bt_count = 0;
  int max_bt_ctr = 0;
  int finished_code = 0;

  char check_start_time[name_size] = {};
  char check_end_time[name_size] = {};
  double schedule_synthesis_time = 0.0;
};

// Runs the windows from position 1 to max_number_frames with the two timing lines. Returns
// 0 when every window was solved, 1 when the run must end (unsuccessful or timed out).
[[nodiscard]] int run_window_loop(tables* t, window_loop* w);

// ---- report and output files (report.cpp) ----

// Fills latency from the solved offsets; the report and the files only read the tables.
void prepare_report(tables* t);
void print_report(const tables* t, const window_loop& w);
// Writes the files of the run; returns 1 when one of them could not be written (reported).
[[nodiscard]] int write_output_files(const tables* t, const options& o, const window_loop& w);
void print_closing_counters(const window_loop& w, const options& o);

// ---- the run (synthesize.cpp) ----

// The run from the command line to the output files, in the context that `make_context`
// makes (run::make_context, which hands it to the abort alarm). Returns the exit status;
// the context is left in t->ctx.
[[nodiscard]] int synthesize(tables* t, int argc, char** argv, smt::context* (*make_context)());

}  // namespace mirelo
