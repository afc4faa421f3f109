// Routes between first and last links, and the backlog summed along them: bounded with -e,
// declared as path delays with -u.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "dovrin.h"

namespace dovrin {

namespace {

// A distance to the target that no route has: a route holds each link once at most.
constexpr int unreachable = link_limit + 1;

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

// The successor lists read backwards, for the distances of the search. The file's predecessor
// lists need not agree with the successor lists, which alone make the routes.
void read_successors_backwards(state& st) {
  for (int& n : st.route_pred_count) n = 0;
  for (int c = 1; c <= link_limit; ++c)
    for (int j = 1; j < st.post_index[c]; ++j) {
      const int next = st.link_post[c][j];
      int& n = st.route_pred_count[next];
      if (n == 0 || st.route_pred[next][n - 1] != c) st.route_pred[next][n++] = c;  // once per link
    }
}

// Breadth-first from the target over the successor lists read backwards: the least hops from
// each link to the target through links that are neither on the route (slots 1..slot) nor
// last links, `unreachable` where it takes more than `most` hops.
void route_distances(const state& st, int target, int slot, int most, int* distance) {
  for (int c = 0; c <= link_limit; ++c) distance[c] = unreachable;
  bool blocked[link_limit + 1] = {};
  for (int k = 1; k <= slot; ++k) blocked[st.local_path[k]] = true;
  int queue[link_limit + 1];
  int head = 0, tail = 0;
  distance[target] = 0;
  queue[tail++] = target;
  while (head < tail) {
    const int link = queue[head++];
    if (distance[link] >= most) break;
    for (int j = 0; j < st.route_pred_count[link]; ++j) {
      const int c = st.route_pred[link][j];
      if (distance[c] != unreachable || blocked[c] || st.last[c] == 1) continue;
      distance[c] = distance[link] + 1;
      queue[tail++] = c;
    }
  }
}

// The route holds the first link alone, and the distances read the successor lists as they are.
void start_search(state& st, int first_link) {
  for (int& slot : st.local_path) slot = 0;
  st.found = 0;
  st.local_path[1] = first_link;
  read_successors_backwards(st);
}

}  // namespace

bool is_pair(const state& st, int first_link, int last_link) {
  return st.first[first_link] == 1 && st.last[last_link] == 1 && last_link != first_link - 1;
}

// Depth-first, successors in file order, the target tested first. A successor already on the
// route or a last link is never entered, and a link in the last slot is a dead end, so the
// search ends on cycles and never leaves local_path. Nor is a successor entered from which the
// target cannot be reached in the slots left without the route's links: its branch could only
// fail and leave the route as it was. So the route is the one the plain search finds, and as
// every branch entered succeeds, a search costs at most one breadth-first pass per slot.
void backtrack(state& st, int current, int target, int slot) {
  if (slot < route_links) {
    // A link at distance h enters slot + 1 and puts the target in slot slot + 1 + h.
    int distance[link_limit + 1];
    route_distances(st, target, slot, route_links - slot - 1, distance);
    for (int j = 1; j < st.post_index[current] && !st.found; ++j) {
      const int next = st.link_post[current][j];
      if (next == target) {
        st.local_path[slot + 1] = target;
        st.found = 1;
      } else if (slot + 1 + distance[next] <= route_links) {
        st.local_path[slot + 1] = next;
        backtrack(st, next, target, slot + 1);
      }
    }
  }
  if (!st.found) st.local_path[slot] = 0;
}

void find_route(state& st, int first_link, int last_link) {
  start_search(st, first_link);
  backtrack(st, first_link, last_link, 1);
}

int shortest_route(state& st, int first_link, int last_link) {
  start_search(st, first_link);
  int distance[link_limit + 1];
  route_distances(st, last_link, 1, link_limit, distance);
  // The first link and a successor, then the hops from there (none from the target itself).
  int links = 0;
  for (int j = 1; j < st.post_index[first_link]; ++j) {
    const int next = st.link_post[first_link][j];
    if (distance[next] != unreachable && (links == 0 || 2 + distance[next] < links))
      links = 2 + distance[next];
  }
  return links;
}

int check_route_lengths(state& st) {
  int refused = 0;
  for_each_pair(st, [&](int s, int d) {
    if (refused) return;
    const int links = shortest_route(st, s, d);
    if (links <= route_links) return;
    std::fprintf(stderr, "EXIT_FAILURE: the route from link %d to link %d needs %d links, more than %d\n", s,
                 d, links, route_links);
    refused = 1;
  });
  return refused;
}

void mk_latency_bound(state& st, int bound) {
  smt::context* ctx = st.ctx;
  const smt::term limit = smt::mk_num(ctx, bound);
  const smt::term zero = smt::mk_num(ctx, 0);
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
