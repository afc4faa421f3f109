// dovrin, the RC traffic analyzer: its tables, its command line and the steps of its run.
// One struct holds every table of a run, so tests can build fresh state; the functions are
// plain and take it by reference.
#pragma once

#include <climits>
#include <cstdio>
#include <memory>

#include "frame_record.h"
#include "run.h"
#include "smt.h"

namespace dovrin {

constexpr int frame_limit = 200;       // frames 1..200
constexpr int link_limit = 80;         // links 1..80, also entries per list and path rows per frame
constexpr int alternative_limit = 21;  // path alternatives 1..21
constexpr int token_size = 200;        // reader token buffer, NUL included
constexpr int route_links = 10;        // a route holds at most 10 links (slots 1..10)
// File name and solver name buffers, NUL included: the size the shared run plumbing fills.
constexpr int name_size = run::name_size;
// A frame's length is summed over up to 200 frames per link, a backlog is such a sum minus
// another, a path delay adds up to 9 backlogs and a row latency adds 40 hops of the length:
// within this bound every value the run reports fits a long.
constexpr long length_limit = LONG_MAX / 4000;

constexpr int n_limit = 200;
constexpr int t_limit = 40000;
constexpr int s_limit = 10000;
constexpr int e_limit = 50000;

// The message file header form of this build: the Linux build reads an optional tenth field
// (the alternatives count), the macOS build nine fields and a trailing ';'.
#ifdef __APPLE__
constexpr frame::tenth_field header_form = frame::tenth_field::separator;
#else
constexpr frame::tenth_field header_form = frame::tenth_field::optional;
#endif

struct options {
  int n_value = 0, t_value = 0, s_value = s_limit, e_value = 0;
  bool n_given = false, t_given = false, s_given = false, e_given = false;
  int abort_timeout = 0;
  bool timeout_armed = false;
  bool o_given = false, l_given = false, d_given = false, u_given = false;
  int first_operand = 0;  // index of the topology file in the argument vector
  const char* output_base = nullptr;
  const char* topology_file = nullptr;
  const char* message_file = nullptr;
  char rlt_file[name_size] = "";
  char log_file[name_size] = "";
  char mtx_lat_file[name_size] = "";
  char mtx_buf_file[name_size] = "";
  char mtx_ass_file[name_size] = "";
  char plt_lat_file[name_size] = "";
  char plt_buf_file[name_size] = "";
  char plt_ass_file[name_size] = "";
};

// Every table of a run. Zero at start: allocate it with new_state(), which does not touch the
// pages of the large tables (path_matrix alone is ~116 MB).
struct state {
  // Topology file.
  int max_links;       // the topology's count until the message file replaces it
  int topology_links;  // link blocks read from the topology file
  int number_first;
  int link_pre[81][81];
  int link_post[81][81];
  int post_index[81];
  int first[81];
  int last[81];

  // Message file.
  int max_number_frames;
  long max_time;
  int hop_delay;
  int switch_mem;
  int max_end_to_end;
  int max_alternatives;
  long length[201];
  int number_paths[201];
  int number_splits[201];
  int path_matrix[201][81][81][22];  // [frame][path row][position][alternative]
  int b_frame[201][81][22];          // [frame][link][alternative]
  int frames_stored;                 // frame records stored by the last read; the next read clears their rows

  // Solver.
  smt::context* ctx;
  smt::type ynat;
  smt::model* model;
  smt::decl y_burst_link_decl[81];
  smt::term y_burst_link_var[81];
  smt::decl y_frame_decl[201][81];
  smt::term y_frame_var[201][81];
  smt::decl y_alternative_decl[201];
  smt::term y_alternative_var[201];
  smt::decl y_burst_egr_ing_decl[81][81];
  smt::term y_burst_egr_ing[81][81];
  smt::decl y_max_burst_decl[81];
  smt::term y_max_burst_var[81];
  smt::decl y_queue_out_link_decl[81];
  smt::term y_queue_out_link_var[81];
  smt::decl y_memory_decl;
  smt::term y_memory_var;
  smt::decl y_path_delay_decl[81][81];
  smt::term y_path_delay_var[81][81];

  // Term arrays of the long sums, conjunctions and disjunctions: allocated once per builder
  // call and kept for the run; delete_state releases them.
  smt::term* link_array;
  smt::term* alternative_array;
  smt::term* burst_link_array;
  smt::term* burst_egr_ing_array;

  // Path search.
  int local_path[route_links + 1];
  int found;
  // The successor lists read backwards: route_pred[x][0 .. route_pred_count[x] - 1] are the
  // links that list x as a successor, each once, ascending.
  int route_pred[81][81];
  int route_pred_count[81];

  // Model values and report.
  int finished_code;
  long burst_link[81];
  long max_burst[81];
  long queue_out_link[81];
  long burst_egr_ing[81][81];
  long alternative_selected[201];
  long memory;
  long frame[201][81];
  long path_delay[81][81];
  long latency[201];
  long max_path_delay;

  // Timing.
  char check_start_time[name_size];
  char check_end_time[name_size];
  double schedule_synthesis_time;
  double constraints_generation_time;
  int max_bt_ctr;
  int bt_count;
};

struct state_deleter {
  void operator()(state* st) const;
};
using state_ptr = std::unique_ptr<state, state_deleter>;

// Zeroed state, nullptr when the memory cannot be had; the deleter releases the term arrays
// and a context still held.
state_ptr new_state();

// A reader's refusal: prints the message on standard error, closes the input, returns 1.
__attribute__((format(printf, 2, 3))) int refuse(FILE* in, const char* format, ...);
// A reader's count check (frame::refuse_negative_count): a negative count is refused as
// refuse() refuses, with "<place> <value> is negative\n"; returns 0 for any other count.
[[nodiscard]] __attribute__((format(printf, 3, 4))) int refuse_negative(FILE* in, int value,
                                                                        const char* place, ...);

// A builder's term array, sized for `count` terms: it lives for the run, and a second call
// of the same builder (tests) replaces the first.
smt::term* keep_term_array(smt::term*& slot, int count);

// Member count of an n-ary term; a count read as negative has no members.
inline unsigned members(int count) { return count > 0 ? static_cast<unsigned>(count) : 0u; }

// ---- options.cpp ----
// Each returns 0 to go on, or the exit status after printing its message.
[[nodiscard]] int read_options(int argc, char** argv, options* opt);
[[nodiscard]] int check_ranges(const char* program, const options& opt);
[[nodiscard]] int set_output_names(int argc, char** argv, options* opt);
void apply_overrides(state& st, const options& opt);

// ---- topology.cpp ----
[[nodiscard]] int parse_topology_file(state& st, const char* file_name);
// Refuses list entries that name links beyond the message file's link count.
[[nodiscard]] int check_topology_links(const state& st);

// ---- messages.cpp ----
[[nodiscard]] int parse_message_file(state& st, const char* file_name, frame::tenth_field form = header_form);

// ---- check.cpp ----
// Makes the context, which the alarm interrupts, and starts the log with -l; returns 1 when
// the log cannot be opened (reported; the run goes on without it).
[[nodiscard]] int setup_solver(state& st, const options& opt);
// Arms the abort timeout, makes the one check, reads the model back and prints the bursts,
// between the two timing lines.
void solve(state& st, const options& opt);
// Cancels a pending alarm, then deletes the context.
void delete_context(state& st);

// ---- variables.cpp ----
void load_config_rc_alt(state& st);
void print_frame_lengths(const state& st);
void mk_burst_link(state& st);

// ---- bursts.cpp ----
void mk_burst_egr_ing(state& st);
void mk_max_select(state& st);
void mk_memory_bound(state& st, int bounded, int bound);

// ---- paths.cpp ----
// One step of the search, from `current` in `slot`; it reads the backwards successor lists
// that find_route fills.
void backtrack(state& st, int current, int target, int slot);
// Clears the route and searches one from `first_link` to `last_link`.
void find_route(state& st, int first_link, int last_link);
// The links of the shortest route the search could take if routes had no limit: no link twice,
// no last link but the target; 0 when the target cannot be reached.
int shortest_route(state& st, int first_link, int last_link);
// Refuses the first pair (in pair order) whose routes are all too long for the search, which
// would take it for a pair without a route: its message on standard error, and 1.
[[nodiscard]] int check_route_lengths(state& st);
bool is_pair(const state& st, int first_link, int last_link);
void mk_latency_bound(state& st, int bound);
void mk_latency_calc(state& st);

// ---- report.cpp ----
// Reads the data loads and path delays from the model and computes the latencies: the
// report and the files only read the state.
void prepare_report(state& st, const options& opt);
void print_report(const state& st, const options& opt);
// Each writer returns 1 when one of its files could not be written (reported), else 0.
[[nodiscard]] int write_results_file(const state& st, const options& opt);
[[nodiscard]] int write_matrix_files(const state& st, const options& opt);
[[nodiscard]] int write_gnuplot_files(const state& st, const options& opt);
void print_closing_line(const state& st);

}  // namespace dovrin
