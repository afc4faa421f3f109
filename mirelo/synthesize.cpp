// The run of mirelo in the order it happens, from the command line to the output files.
#include "mirelo.h"

namespace mirelo {

namespace {

// An early stop fails the run whatever else happened; a log that could not be written is
// still said.
int stop(const tables* t, const options& o) {
  if (o.log) run::report_log_failure(t->ctx, o.log_name);
  return 1;
}

}  // namespace

int synthesize(tables* t, int argc, char** argv, smt::context* (*make_context)()) {
  options o;
  if (parse_options(argc, argv, &o)) return 1;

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

  // From here on a file that cannot be written fails the run, which still goes on.
  t->ctx = make_context();
  int failed = o.log ? run::start_log(t->ctx, o.log_name) : 0;
  t->ynat = smt::mk_type(t->ctx, "int");

  std::fputs("load_config \n", stdout);
  load_config(t, 1, t->max_number_frames);
  std::fputs("breakpoint \n", stderr);
  if (o.enable_user_dependent_flag && mk_user_dependent(t)) return stop(t, o);

  window_loop w;
  w.feed_size = o.feed_size;
  w.dispatch = !o.no_dispatch;
  w.abort_armed = o.abort_armed;
  w.abort_seconds = o.abort_seconds;
  if (run_window_loop(t, &w)) return stop(t, o);

  prepare_report(t);
  print_report(t, w);
  failed |= write_output_files(t, o, w);
  print_closing_counters(w, o);

  if (o.log) failed |= run::report_log_failure(t->ctx, o.log_name);
  return failed;
}

}  // namespace mirelo
