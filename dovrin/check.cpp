// The solver set-up, the abort timeout, the one check and the read-back of the bursts.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "dovrin.h"

namespace dovrin {

volatile std::sig_atomic_t timeout = 0;

namespace {

// The context the alarm interrupts; cleared before the context is deleted.
smt::context* volatile alarm_context = nullptr;

void print_time(char* buffer, std::time_t reading) {
  const char* text = std::ctime(&reading);
  std::snprintf(buffer, name_size, "%s", text);
  std::printf("It\u2019s %s", text);
}

}  // namespace

void sigint_handler(int) {
  smt::interrupt(alarm_context);
  timeout = 1;
}

void install_alarm_handler() {
  timeout = 0;
  std::signal(SIGALRM, sigint_handler);
}

void setup_solver(state& st, const options& opt) {
  smt::set_arith_only(1);
  st.ctx = smt::mk_context();
  alarm_context = st.ctx;
  if (opt.l_given) smt::enable_log_file(st.ctx, opt.log_file);
  st.ynat = smt::mk_type(st.ctx, "int");
}

void solve(state& st, const options& opt) {
  if (opt.timeout_armed) alarm(static_cast<unsigned>(opt.abort_timeout));

  const std::time_t start = std::time(nullptr);
  print_time(st.check_start_time, start);
  std::fputs("--> check\n", stdout);

  st.finished_code = 0;
  st.model = nullptr;
  if (smt::check(st.ctx) == 1) {
    st.finished_code = 1;
    std::fputs(" --> sat\n", stdout);
    st.model = smt::get_model(st.ctx);
  } else {
    std::fputs(" --> unsat\n", stdout);
  }
  if (timeout == 1) std::printf("aborted after %d seconds\n", opt.abort_timeout);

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
      std::printf("burst_egr_ing %d --> sum: %ld, max: %ld, mem: %ld\n", k, st.burst_link[k], st.max_burst[k],
                  st.queue_out_link[k]);
      for (int g = 1; g <= st.max_links; ++g) std::printf("%ld ", st.burst_egr_ing[k][g]);
      std::fputc('\n', stdout);
    }
  }

  const std::time_t end = std::time(nullptr);
  print_time(st.check_end_time, end);
  st.schedule_synthesis_time = std::difftime(end, start);
}

void delete_context(state& st) {
  // A pending alarm must not interrupt a context that no longer exists.
  alarm(0);
  if (alarm_context == st.ctx) alarm_context = nullptr;
  smt::del_context(st.ctx);
  st.ctx = nullptr;
  st.model = nullptr;
}

}  // namespace dovrin
