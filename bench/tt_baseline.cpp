// The baseline that mirelo's speed is measured against: mirelo's own run (its command line,
// reader, offset variables, window loop, report and files) on a pass-through context, which
// hands every assertion to one Z3 solver as it is and leaves every check to Z3. So the two
// differ only in the solver layer's own work: substituting pinned offsets, deciding what a
// single variable's bounds decide, and counting.
//
//   tt_baseline [mirelo's options but -a] TT-INPUT
//
// Console output, files and exit status are mirelo's, but for the values of the schedule Z3
// finds (and -a, which the baseline refuses: its alarm would reach no context).
#include "mirelo.h"
#include "smt_testing.h"

using namespace mirelo;

namespace {

int stop(const tables* t, const options& o) {
  if (o.log) run::report_log_failure(t->ctx, o.log_name);
  return 1;
}

// The steps of mirelo's main, in its order.
int synthesize(tables* t, int argc, char** argv) {
  options o;
  if (parse_options(argc, argv, &o)) return 1;
  if (o.abort_armed) {
    std::fputs("tt_baseline: -a is not supported\n", stderr);
    return 1;
  }

  std::fputs("parse_input_file \n", stdout);
  if (parse_input_file(t, o.input)) return 1;
  std::fputs("breakpoint 2 \n", stderr);

  if (check_ranges(argv[0], o)) return 1;
  apply_options(&o, t);
  std::fprintf(stderr,
               "input commandline: \nmax_number_frames: %d\nmax_time: %ld\nmax_links: %d\nhop_delay: "
               "%d\nswitch_mem: %d\nmax_end_to_end: %d\n\n",
               t->max_number_frames, static_cast<long>(t->max_time), t->max_links, t->hop_delay,
               t->switch_mem, t->max_end_to_end);
  if (build_file_names(argv[0], &o)) return 1;

  smt::set_arith_only(1);
  t->ctx = smt::mk_context_pass_through();
  int failed = o.log ? run::start_log(t->ctx, o.log_name) : 0;
  t->ynat = smt::mk_type(t->ctx, "int");

  std::fputs("load_config \n", stdout);
  load_config(t, 1, t->max_number_frames);
  std::fputs("breakpoint \n", stderr);
  if (o.enable_user_dependent_flag && mk_user_dependent(t)) return stop(t, o);

  window_loop w;
  w.feed_size = o.feed_size;
  w.dispatch = !o.no_dispatch;
  if (run_window_loop(t, &w)) return stop(t, o);

  prepare_report(t);
  print_report(t, w);
  failed |= write_output_files(t, o, w);
  print_closing_counters(w, o);

  if (o.log) failed |= run::report_log_failure(t->ctx, o.log_name);
  smt::del_context(t->ctx);
  t->ctx = nullptr;
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  run::install_memory_handler("tt_baseline");
  tables_ptr t = new_tables();
  if (!t) run::out_of_memory("the tables", false);
  return synthesize(t.get(), argc, argv);
}
