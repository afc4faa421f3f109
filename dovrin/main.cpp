// dovrin: analyses the rate-constrained traffic of a switched network. Reads a topology file
// and a message file, models bursts and backlogs, makes one solver check and reports.
#include <cstdio>

#include "dovrin.h"

using namespace dovrin;

namespace {

int analyse(state_ptr& st, int argc, char** argv) {
  options opt;
  if (int status = read_options(argc, argv, &opt)) return status;
  if (int status = check_ranges(argv[0], opt)) return status;
  if (int status = set_output_names(argc, argv, &opt)) return status;

  st = new_state();
  if (!st) run::out_of_memory("the tables", false);
  if (int status = parse_topology_file(*st, opt.topology_file)) return status;
  if (int status = parse_message_file(*st, opt.message_file)) return status;
  if (int status = check_topology_links(*st)) return status;
  apply_overrides(*st, opt);
  // Only the path builders search routes; a refusal comes before the solver and any file.
  if (opt.e_given || opt.u_given)
    if (int status = check_route_lengths(*st)) return status;

  // From here on a file that cannot be written fails the run, which still goes on.
  int failed = setup_solver(*st, opt);
  for (long& l : st->latency) l = 0;

  std::fputs("load_config_rc_alt \n", stdout);
  load_config_rc_alt(*st);
  print_frame_lengths(*st);
  std::fputs("mk_burst_link \n", stdout);
  mk_burst_link(*st);
  std::fputs("mk_burst_egr_ing \n", stdout);
  mk_burst_egr_ing(*st);
  std::fputs("mk_max_select \n", stdout);
  mk_max_select(*st);
  std::fputs("mk_memory_bound\n", stdout);
  mk_memory_bound(*st, opt.s_given ? 1 : 0, opt.s_value);
  std::fputs("mk_latency_bound \n", stdout);
  if (opt.e_given) mk_latency_bound(*st, st->max_end_to_end);
  if (opt.u_given) mk_latency_calc(*st);

  solve(*st, opt);

  prepare_report(*st, opt);
  print_report(*st, opt);
  failed |= write_results_file(*st, opt);
  if (st->finished_code == 1) {
    failed |= write_matrix_files(*st, opt);
    failed |= write_gnuplot_files(*st, opt);
  }
  print_closing_line(*st);
  if (opt.l_given) failed |= run::report_log_failure(st->ctx, opt.log_file);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  run::install_memory_handler("dovrin");
  run::keep_console_streams();
  run::install_alarm_handler();
  // The owner frees the tables on every way out; the context is left to the end of the
  // process, so that freeing it cannot change how the run ends.
  state_ptr st;
  const int status = analyse(st, argc, argv);
  if (st) {
    run::leave_context(st->ctx);
    st->ctx = nullptr;
  }
  return run::end_console(status);
}
