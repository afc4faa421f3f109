// The solver set-up, the abort timeout, the one check and the read-back of the bursts.
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "dovrin.h"

namespace dovrin {

int setup_solver(state& st, const options& opt) {
  st.ctx = run::make_context();
  // The log is started only with -l; its failure value is handed back so that main can fold it
  // into the exit status while the run goes on without the log.
  const int failed = opt.l_given ? run::start_log(st.ctx, opt.log_file) : 0;
  // The integer type that later variable declarations take, such as the path delays of
  // mk_latency_calc, so it must exist before any builder runs.
  st.ynat = smt::mk_type(st.ctx, "int");
  return failed;
}

void solve(state& st, const options& opt) {
  // timeout_armed is already false for a zero or negative -a value, so the cast never sees a
  // negative count.
  if (opt.timeout_armed) alarm(static_cast<unsigned>(opt.abort_timeout));

  // print_clock fills the buffer with the time and returns it; the difference from the end clock
  // becomes schedule_synthesis_time in seconds.
  const std::time_t start = run::print_clock(st.check_start_time);
  std::fputs("--> check\n", stdout);

  // Reset first, so that a check that is not sat leaves no model and no finished code from an
  // earlier call.
  st.finished_code = 0;
  st.model = nullptr;
  // Only a result of 1 counts as sat; every other result takes the unsat branch.
  if (smt::check(st.ctx) == 1) {
    st.finished_code = 1;
    std::fputs(" --> sat\n", stdout);
    st.model = smt::get_model(st.ctx);
  } else {
    std::fputs(" --> unsat\n", stdout);
  }
  if (run::timeout == 1) std::printf("aborted after %d seconds\n", opt.abort_timeout);

  // The whole tables, slot 0 included, are cleared whatever the result, so an unsat run reports
  // zeros; only a sat model fills slots 1..max_links below.
  for (int k = 0; k <= link_limit; ++k) {
    st.burst_link[k] = st.max_burst[k] = st.queue_out_link[k] = 0;
    for (int g = 0; g <= link_limit; ++g) st.burst_egr_ing[k][g] = 0;
  }
  for (int i = 0; i <= frame_limit; ++i) st.alternative_selected[i] = 0;
  st.memory = 0;

  if (st.finished_code == 1) {
    for (int k = 1; k <= st.max_links; ++k) {
      smt::get_int_value(st.model, st.y_burst_link_decl[k], &st.burst_link[k]);
      smt::get_int_value(st.model, st.y_max_burst_decl[k], &st.max_burst[k]);
      smt::get_int_value(st.model, st.y_queue_out_link_decl[k], &st.queue_out_link[k]);
      for (int g = 1; g <= st.max_links; ++g)
        smt::get_int_value(st.model, st.y_burst_egr_ing_decl[k][g], &st.burst_egr_ing[k][g]);
    }
    for (int i = 1; i <= st.max_number_frames; ++i)
      smt::get_int_value(st.model, st.y_alternative_decl[i], &st.alternative_selected[i]);
    smt::get_int_value(st.model, st.y_memory_decl, &st.memory);

    for (int k = 1; k <= st.max_links; ++k) {
      // Each link prints one line with its sum, maximum and queue memory, then a second line with
      // its max_links egress-ingress values.
      std::printf("burst_egr_ing %d --> sum: %ld, max: %ld, mem: %ld\n", k, st.burst_link[k], st.max_burst[k],
                  st.queue_out_link[k]);
      for (int g = 1; g <= st.max_links; ++g) std::printf("%ld ", st.burst_egr_ing[k][g]);
      std::fputc('\n', stdout);
    }
  }

  const std::time_t end = run::print_clock(st.check_end_time);
  st.schedule_synthesis_time = std::difftime(end, start);
}

void delete_context(state& st) {
  run::delete_context(st.ctx);
  // Both pointers are dropped, since the model belongs to the context; main then finds nullptr and
  // leaves nothing behind.
  st.ctx = nullptr;
  st.model = nullptr;
}

}  // namespace dovrin
