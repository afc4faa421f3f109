// Routes between first and last links, and the backlog summed along them: bounded with -e,
// declared as path delays with -u.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dovrin.h"

namespace dovrin {

namespace {

bool on_route(const state& st, int link, int slot) {
  for (int k = 1; k <= slot; ++k)
    if (st.local_path[k] == link) return true;
  return false;
}

// The queue terms of the route's links after the first one, padded with zeros to 11 terms.
smt::term path_queue_sum(state& st, smt::term zero) {
  smt::term terms[11];
  int p = 0;
  for (; p <= 8 && st.local_path[p + 2] != 0; ++p) terms[p] = st.y_queue_out_link_var[st.local_path[p + 2]];
  for (; p <= 10; ++p) terms[p] = zero;
  return smt::mk_sum(st.ctx, terms, 11);
}

template <typename F>
void for_each_pair(const state& st, F&& visit) {
  for (int s = 1; s <= st.max_links; ++s) {
    if (st.first[s] != 1) continue;
    for (int d = 1; d <= st.max_links; ++d)
      if (is_pair(st, s, d)) visit(s, d);
  }
}

}  // namespace

bool is_pair(const state& st, int first_link, int last_link) {
  return st.first[first_link] == 1 && st.last[last_link] == 1 && last_link != first_link - 1;
}

// Breadth-first from each target over the successor lists read backwards, one hop level at a
// time. Only links that are not last links are labelled, as only those are ever entered, and
// levels stop where the target would no longer fit in a route.
void compute_route_distances(state& st) {
  for (int target = 1; target <= link_limit; ++target) {
    int* distance = st.route_distance[target];
    for (int c = 0; c <= link_limit; ++c) distance[c] = unreachable;
    distance[target] = 0;
    for (int hops = 1; hops < route_links; ++hops)
      for (int c = 1; c <= link_limit; ++c) {
        if (distance[c] != unreachable || st.last[c] == 1) continue;
        for (int j = 1; j < st.post_index[c]; ++j)
          if (distance[st.link_post[c][j]] == hops - 1) {
            distance[c] = hops;
            break;
          }
      }
  }
}

// Depth-first, successors in file order. A successor already on the route is skipped and a
// link in the last slot is a dead end, so the search ends on cycles and never leaves
// local_path. A successor from which the target cannot fit in the remaining slots is not
// entered: its branch could only fail and leave the route as it was, so the route found does
// not change, and dense cyclic topologies no longer take hours.
void backtrack(state& st, int current, int target, int slot) {
  if (slot < route_links) {
    const int* distance = st.route_distance[target];
    for (int j = 1; j < st.post_index[current] && !st.found; ++j) {
      const int next = st.link_post[current][j];
      if (next == target) {
        st.local_path[slot + 1] = target;
        st.found = 1;
      } else if (st.last[next] != 1 && slot + 1 + distance[next] <= route_links &&
                 !on_route(st, next, slot)) {
        st.local_path[slot + 1] = next;
        backtrack(st, next, target, slot + 1);
      }
    }
  }
  if (!st.found) st.local_path[slot] = 0;
}

void find_route(state& st, int first_link, int last_link) {
  for (int& slot : st.local_path) slot = 0;
  st.found = 0;
  st.local_path[1] = first_link;
  backtrack(st, first_link, last_link, 1);
}

void mk_latency_bound(state& st, int bound) {
  smt::context* ctx = st.ctx;
  const smt::term limit = smt::mk_num(ctx, bound);
  const smt::term zero = smt::mk_num(ctx, 0);
  compute_route_distances(st);
  for_each_pair(st, [&](int s, int d) {
    find_route(st, s, d);
    smt::term atom = smt::mk_le(ctx, path_queue_sum(st, zero), limit);
    smt::assert_formula(ctx, atom);
    smt::pp_expr(ctx, atom);
    std::fputc('\n', stdout);
  });
}

void mk_latency_calc(state& st) {
  smt::context* ctx = st.ctx;
  const smt::term zero = smt::mk_num(ctx, 0);
  char name[name_size];
  compute_route_distances(st);
  for_each_pair(st, [&](int s, int d) {
    find_route(st, s, d);
    smt::term sum = path_queue_sum(st, zero);
    std::snprintf(name, sizeof name, "path_delay_%d_%d", s, d);
    st.y_path_delay_decl[s][d] = smt::mk_var_decl(ctx, name, st.ynat);
    st.y_path_delay_var[s][d] = smt::mk_var_from_decl(ctx, st.y_path_delay_decl[s][d]);
    smt::term atom = smt::mk_eq(ctx, sum, st.y_path_delay_var[s][d]);
    smt::assert_formula(ctx, atom);
    smt::pp_expr(ctx, atom);
    std::fputc('\n', stdout);
  });
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  for (int i = 1; i <= st.max_number_frames; ++i) {
    smt::term atom = smt::mk_eq(ctx, st.y_alternative_var[i], smt::mk_num(ctx, 1));
    smt::assert_formula(ctx, atom);
    smt::pp_expr(ctx, atom);
    std::fputc('\n', stdout);
  }
}

}  // namespace dovrin
