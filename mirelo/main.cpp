// mirelo: synthesizes a time-triggered schedule for the frames of a TT input file.
#include <unistd.h>

#include "mirelo.h"

using namespace mirelo;

namespace {

int run(tables* t, int argc, char** argv) {
  install_abort_handler(t);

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

  smt::set_arith_only(1);
  t->ctx = smt::mk_context();
  if (o.log) smt::enable_log_file(t->ctx, o.log_name);
  t->ynat = smt::mk_type(t->ctx, "int");

  std::fputs("load_config \n", stdout);
  load_config(t, 1, t->max_number_frames);
  std::fputs("breakpoint \n", stderr);
  if (o.enable_user_dependent_flag && mk_user_dependent(t)) return 1;

  window_loop w;
  w.feed_size = o.feed_size;
  w.dispatch = !o.no_dispatch;
  w.abort_armed = o.abort_armed;
  w.abort_seconds = o.abort_seconds;
  if (run_window_loop(t, &w)) return 1;

  print_report(t, w);
  write_output_files(t, o, w);
  print_closing_counters(w, o);

  // A pending alarm must not interrupt a context that no longer exists.
  alarm(0);
  smt::context* ctx = t->ctx;
  t->ctx = nullptr;
  smt::del_context(ctx);
  return 0;
}

}  // namespace

// The tables, and on an early stop the context, live until the process ends.
static tables* the_tables;

int main(int argc, char** argv) {
  the_tables = new_tables();
  if (!the_tables) {
    std::fputs("mirelo: not enough memory for the tables\n", stderr);
    return 1;
  }
  return run(the_tables, argc, argv);
}
