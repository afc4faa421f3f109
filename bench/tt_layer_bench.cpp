// Times the solver layer under mirelo's own window loop: reads a TT input file with mirelo's
// reader, makes mirelo's variables and runs its window loop (mirelo_lib) with mirelo's
// printing sent to /dev/null, timing each check.
//
//   tt_layer_bench [-p] [-v] [-f feed] [-l log] TT-INPUT
//     -p  pass-through context (every assertion straight to Z3), for comparison
//     -v  one line per check on standard error: result, time, what Z3 was handed, and
//         whether the layer's counting refuted it
//
// Prints one line on standard output: frames, checks, failed checks, check and total
// seconds, and the number of schedule conflicts found in the result (two frames on one
// offset of a link, or an offset outside the period; 0 for a sound schedule).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mirelo.h"
#include "smt.h"
#include "smt_testing.h"

namespace {

bool verbose = false;
FILE* report = nullptr;  // the bench's own standard error while mirelo's goes to /dev/null
double check_time = 0;
int checks = 0, failures = 0;

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

int timed_check(smt::context* ctx) {
  auto c0 = std::chrono::steady_clock::now();
  int r = smt::check(ctx);
  double took = since(c0);
  check_time += took;
  ++checks;
  if (r != 1) ++failures;
  if (verbose) {
    smt::check_stats st = smt::last_check_stats(ctx);
    std::fprintf(report,
                 "check %d: %d in %.3fs, Z3 got %u assertions, %u variables, %u gaps in %u rounds%s\n",
                 checks, r, took, st.z3_assertions, st.z3_variables, st.z3_exclusions, st.z3_rounds,
                 st.counted ? " (refuted by counting)" : "");
  }
  return r;
}

// Sends standard output and standard error to /dev/null until the returned descriptors
// are given back by restore().
struct saved_streams {
  int out, err;
};

saved_streams silence() {
  std::fflush(stdout);
  std::fflush(stderr);
  saved_streams s{dup(1), dup(2)};
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  close(null);
  return s;
}

void restore(saved_streams s) {
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(s.out, 1);
  dup2(s.err, 2);
  close(s.out);
  close(s.err);
}

// Conflicts of the schedule of frames 1..last: two frames on one offset of a link, or an
// offset outside the period.
int conflicts(const mirelo::tables& t, int last) {
  int bad = 0;
  for (int l = 1; l <= t.max_links; ++l) {
    std::vector<char> seen(t.max_time + 2, 0);
    for (int m = 1; m <= last; ++m)
      if (t.b_frame[m][l]) {
        int v = t.offset[m][l];
        if (v < 0 || v > t.max_time || seen[v]++) ++bad;
      }
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  bool pass_through = false;
  int feed = 4;
  const char* log = nullptr;
  int opt;
  while ((opt = getopt(argc, argv, "pvf:l:")) != -1) {
    if (opt == 'p')
      pass_through = true;
    else if (opt == 'v')
      verbose = true;
    else if (opt == 'f')
      feed = std::atoi(optarg);
    else if (opt == 'l')
      log = optarg;
    else
      return 1;
  }
  if (optind >= argc || feed < 1) {
    std::fprintf(stderr, "usage: tt_layer_bench [-p] [-v] [-f feed] [-l log] TT-INPUT\n");
    return 1;
  }
  mirelo::tables_ptr t = mirelo::new_tables();
  if (!t) {
    std::fprintf(stderr, "not enough memory for the tables\n");
    return 1;
  }
  report = fdopen(dup(2), "w");
  saved_streams streams = silence();
  auto t0 = std::chrono::steady_clock::now();
  int status = 1;
  mirelo::window_loop w;
  if (!mirelo::parse_input_file(t.get(), argv[optind])) {
    mirelo::options o;
    mirelo::apply_options(&o, t.get());
    t->ctx = pass_through ? smt::mk_context_pass_through() : smt::mk_context();
    if (log) smt::enable_log_file(t->ctx, log);
    t->ynat = smt::mk_type(t->ctx, "int");
    mirelo::load_config(t.get(), 1, t->max_number_frames);
    w.feed_size = feed;
    w.check = timed_check;
    status = mirelo::run_window_loop(t.get(), &w) == 0 ? 0 : 2;
  }
  double total = since(t0);
  restore(streams);
  if (status == 1) {
    std::fprintf(stderr, "cannot read %s\n", argv[optind]);
    return 1;
  }
  int bad = status == 0 ? conflicts(*t, t->max_number_frames) : 0;
  std::printf("%s frames=%d checks=%d failures=%d check=%.3fs total=%.3fs %s bad=%d\n",
              pass_through ? "pass-through" : "layer", t->max_number_frames, checks, failures, check_time,
              total, status == 0 ? "scheduled" : "unsuccessful", bad);
  std::fclose(report);
  return status == 0 && bad == 0 ? 0 : 2;
}
