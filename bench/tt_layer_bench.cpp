// Times the solver layer under mirelo's window loop: reads a TT input file and makes the
// calls that mirelo makes through smt.h (bounds at the base level, per window the
// contention-free atoms against every earlier frame and the hop atoms, a check, the model
// read-back, the pins and a push; pops when a window fails), without mirelo's printing.
//
//   tt_layer_bench [-p] [-v] [-f feed] [-l log] TT-INPUT
//     -p  pass-through context (every assertion straight to Z3), for comparison
//     -v  one line per check on standard error: result, time, what Z3 was handed, and
//         whether the layer's counting refuted it
//
// Prints one line on standard output: frames, windows, failures, check and total seconds,
// and the number of schedule conflicts found in the result (0 for a sound schedule).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame_record.h"
#include "smt.h"
#include "smt_testing.h"

namespace {

struct tables {
  int frames = 0, links = 0;
  long period = 0;
  std::vector<std::vector<int>> rows;   // per frame: the links of each path row, in order
  std::vector<std::vector<char>> uses;  // [frame][link]
  std::vector<std::vector<smt::decl>> decl;
  std::vector<std::vector<smt::term>> var;
  std::vector<std::vector<long>> offset;
};

bool read_input(const char* path, tables* tb) {
  FILE* in = std::fopen(path, "r");
  if (!in) return false;
  FILE* quiet = std::fopen("/dev/null", "w");
  frame::parameter_line p;
  if (frame::read_parameter_line(in, &p, frame::tenth_field::none) < 3) return false;
  tb->frames = p.max_number_frames;
  tb->period = p.max_time;
  tb->links = p.max_links;
  tb->rows.assign(tb->frames + 1, {});
  tb->uses.assign(tb->frames + 1, std::vector<char>(tb->links + 2, 0));
  std::vector<char> token(1 << 16);
  std::vector<int> entries(tb->links + 2);
  for (int i = 1; i <= tb->frames; ++i) {
    frame::frame_record r;
    if (frame::read_frame_record(in, &r, false) < 4) return false;
    frame::check_keyword(in, token.data(), token.size(), "paths:", quiet);
    for (int k = 0; k < r.number_paths; ++k) {
      frame::read_token(in, token.data(), token.size());
      frame::split_row(token.data(), tb->links, entries.data());
      std::vector<int> row;
      for (int q = 1; q <= tb->links && entries[q] > 0; ++q) {
        row.push_back(entries[q]);
        tb->uses[i][entries[q]] = 1;
      }
      tb->rows[i].insert(tb->rows[i].end(), row.begin(), row.end());
      tb->rows[i].push_back(0);  // row end
    }
    frame::check_keyword(in, token.data(), token.size(), "splits:", quiet);
    for (int k = 0; k < r.number_splits; ++k) frame::read_token(in, token.data(), token.size());
  }
  std::fclose(quiet);
  std::fclose(in);
  return true;
}

void window(smt::context* ctx, tables& tb, int head, int tail) {
  for (int l = 1; l <= tb.links; ++l)
    for (int i = head; i <= tail; ++i) {
      if (!tb.uses[i][l]) continue;
      smt::assert_formula(ctx, smt::mk_gt(ctx, tb.var[i][l], smt::mk_num(ctx, 0)));
      for (int j = 1; j < i; ++j)
        if (tb.uses[j][l]) smt::assert_formula(ctx, smt::mk_diseq(ctx, tb.var[i][l], tb.var[j][l]));
    }
  for (long step : {1L, 4L})
    for (int i = head; i <= tail; ++i) {
      const std::vector<int>& r = tb.rows[i];
      for (size_t k = 0; k + 1 < r.size(); ++k) {
        if (r[k] == 0 || r[k + 1] == 0) continue;
        smt::term s[2] = {tb.var[i][r[k]], smt::mk_num(ctx, step)};
        smt::term sum = smt::mk_sum(ctx, s, 2);
        smt::term next = tb.var[i][r[k + 1]];
        smt::assert_formula(ctx, step == 1 ? smt::mk_le(ctx, sum, next) : smt::mk_ge(ctx, sum, next));
      }
    }
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool pass_through = false, verbose = false;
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
  tables tb;
  if (!read_input(argv[optind], &tb)) {
    std::fprintf(stderr, "cannot read %s\n", argv[optind]);
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  smt::context* ctx = pass_through ? smt::mk_context_pass_through() : smt::mk_context();
  if (log) smt::enable_log_file(ctx, log);
  smt::type ynat = smt::mk_type(ctx, "int");
  tb.decl.assign(tb.frames + 1, std::vector<smt::decl>(tb.links + 2, 0));
  tb.var.assign(tb.frames + 1, std::vector<smt::term>(tb.links + 2, 0));
  tb.offset.assign(tb.frames + 1, std::vector<long>(tb.links + 2, 0));
  char name[64];
  for (int i = 1; i <= tb.frames; ++i)
    for (int l = 1; l <= tb.links; ++l) {
      if (!tb.uses[i][l]) continue;
      std::snprintf(name, sizeof name, "offset_%d_%d", i, l);
      tb.decl[i][l] = smt::mk_var_decl(ctx, name, ynat);
      tb.var[i][l] = smt::mk_var_from_decl(ctx, tb.decl[i][l]);
      smt::assert_formula(ctx, smt::mk_ge(ctx, tb.var[i][l], smt::mk_num(ctx, 0)));
      smt::assert_formula(ctx, smt::mk_le(ctx, tb.var[i][l], smt::mk_num(ctx, tb.period)));
    }

  double check_time = 0;
  int head = 1, tail = feed, bt_ptr = 1, bt_start = 1, windows = 0, failures = 0;
  std::vector<int> tail_stack(tb.frames + 3, 0);
  while (tail <= tb.frames) {
    window(ctx, tb, head, tail);
    ++windows;
    auto c0 = std::chrono::steady_clock::now();
    int r = smt::check(ctx);
    check_time += since(c0);
    if (verbose) {
      smt::check_stats st = smt::last_check_stats(ctx);
      std::fprintf(stderr,
                   "window %d-%d: %d in %.3fs, Z3 got %u assertions, %u variables, %u gaps in %u rounds%s\n",
                   head, tail, r, since(c0), st.z3_assertions, st.z3_variables, st.z3_exclusions,
                   st.z3_rounds, st.counted ? " (refuted by counting)" : "");
    }
    if (r == 1) {
      smt::model* m = smt::get_model(ctx);
      for (int i = head; i <= tail; ++i)
        for (int l = 1; l <= tb.links; ++l)
          if (tb.uses[i][l]) {
            tb.offset[i][l] = 0;
            smt::get_int_value(m, tb.decl[i][l], &tb.offset[i][l]);
          }
      for (int i = head; i <= tail; ++i)
        for (int l = 1; l <= tb.links; ++l)
          if (tb.uses[i][l])
            smt::assert_formula(ctx, smt::mk_eq(ctx, tb.var[i][l], smt::mk_num(ctx, tb.offset[i][l])));
      smt::push(ctx);
      tail_stack[bt_ptr++] = tail;
      bt_start = 1;
      head = tail + 1;
      tail += feed;
      continue;
    }
    ++failures;
    int need = bt_start == 1 ? 2 : 1;
    if (tail - head > 60 || bt_ptr - 1 < need) {
      std::printf("unsuccessful after %d windows\n", windows);
      return 1;
    }
    if (bt_start == 1) {
      smt::pop(ctx);
      tail_stack[--bt_ptr] = 0;
    }
    smt::pop(ctx);
    --bt_ptr;
    head = tail_stack[bt_ptr] + 1;
    tail_stack[bt_ptr] = 0;
    ++bt_start;
  }
  double total = since(t0);

  // The schedule must keep frames apart on each link and follow every path's hop distances.
  int bad = 0;
  int scheduled = tail - feed;
  for (int l = 1; l <= tb.links; ++l) {
    std::vector<char> seen(tb.period + 2, 0);
    for (int i = 1; i <= scheduled; ++i)
      if (tb.uses[i][l]) {
        long v = tb.offset[i][l];
        if (v < 1 || v > tb.period || seen[v]++) ++bad;
      }
  }
  for (int i = 1; i <= scheduled; ++i)
    for (size_t k = 0; k + 1 < tb.rows[i].size(); ++k) {
      int a = tb.rows[i][k], b = tb.rows[i][k + 1];
      if (a == 0 || b == 0) continue;
      long d = tb.offset[i][b] - tb.offset[i][a];
      if (d < 1 || d > 4) ++bad;
    }
  std::printf("%s frames=%d windows=%d failures=%d check=%.3fs total=%.3fs bad=%d\n",
              pass_through ? "pass-through" : "layer", tb.frames, windows, failures, check_time, total, bad);
  smt::del_context(ctx);
  return bad == 0 ? 0 : 2;
}
