// Offset variables and the schedule's constraint families. Every constraint is one atom,
// asserted on its own; the order of declarations and assertions is what the solver log shows.
#include <cstdlib>

#include "mirelo.h"

namespace mirelo {

namespace {

// Entry k + 1 of a row; the rows hold max_positions entries, and past them every entry is 0.
int next_entry(const int* row, int k) { return k + 1 <= max_positions ? row[k + 1] : 0; }

// The hop walk shared by the two distance families: for every pair of consecutive links a, b
// of a path row, assert cmp(O(a) + distance, O(b)).
void mk_hop_distance(tables* t, int head, int tail, int distance,
                     smt::term (*cmp)(smt::context*, smt::term, smt::term)) {
  for (int i = head; i <= tail; ++i) {
    const int m = t->rand_msgs[i];
    for (int p = 1; p <= t->number_paths[m]; ++p) {
      const int* row = t->path_matrix[m][p];
      for (int k = 1; k <= t->max_links; ++k) {
        const int a = row[k];
        const int b = next_entry(row, k);
        if (b <= 0) continue;  // a zero does not end the row
        smt::term pair[2] = {t->y_offset_var[m][a], smt::mk_num(t->ctx, distance)};
        smt::term s = smt::mk_sum(t->ctx, pair, 2);
        smt::assert_formula(t->ctx, cmp(t->ctx, s, t->y_offset_var[m][b]));
      }
    }
  }
}

// Whether the frame has an offset on the link; numbers outside the tables have none.
bool uses_link(const tables* t, int frame, int link) {
  return frame >= 1 && frame <= t->max_number_frames && link >= 1 && link <= t->max_links &&
         t->b_frame[frame][link];
}

}  // namespace

void load_config(tables* t, int first_frame, int last_frame) {
  char name[64];  // the solver keeps its own copy of each name
  for (int i = first_frame; i <= last_frame; ++i) {
    for (int j = 1; j <= t->max_links; ++j) {
      if (!t->b_frame[i][j]) continue;
      std::snprintf(name, sizeof name, "offset_%d_%d", i, j);
      t->y_offset_decl[i][j] = smt::mk_var_decl(t->ctx, name, t->ynat);
      t->y_offset_var[i][j] = smt::mk_var_from_decl(t->ctx, t->y_offset_decl[i][j]);
      smt::assert_formula(t->ctx, smt::mk_ge(t->ctx, t->y_offset_var[i][j], smt::mk_num(t->ctx, 0)));
      smt::assert_formula(t->ctx,
                          smt::mk_le(t->ctx, t->y_offset_var[i][j], smt::mk_num(t->ctx, t->max_time)));
      t->abs_utilization[j] += 1;
    }
  }
}

int mk_user_dependent(tables* t) {
  for (int d = 1; d <= t->number_dependencies; ++d) {
    const int* r = t->dependencies[d];
    const int frame_a = r[0], link_a = r[1], frame_b = r[2], link_b = r[3], delay = r[4];
    if (!uses_link(t, frame_a, link_a) || !uses_link(t, frame_b, link_b)) {
      std::fprintf(stderr, "dependency: %d, 0: %d, 1: %d, 2: %d, 3: %d \n", d, frame_a, link_a, frame_b,
                   link_b);
      return 1;
    }
    smt::term pair[2] = {t->y_offset_var[frame_a][link_a], smt::mk_num(t->ctx, delay % 50)};
    smt::term s = smt::mk_sum(t->ctx, pair, 2);
    smt::assert_formula(t->ctx, smt::mk_le(t->ctx, s, t->y_offset_var[frame_b][link_b]));
  }
  return 0;
}

void mk_contention_free_link(tables* t, int head, int tail, int link) {
  for (int i = head; i <= tail; ++i) {
    const int m = t->rand_msgs[i];
    if (!t->b_frame[m][link]) continue;
    std::fprintf(stderr, "mk_contention_free_link %d %d %d\n", head, tail, link);
    std::fprintf(stderr, "rand_msgs[current_frame] %d %d %d \n", i, m, link);
    smt::term positive = smt::mk_gt(t->ctx, t->y_offset_var[m][link], smt::mk_num(t->ctx, 0));
    std::fputs("before assert\n", stderr);
    smt::assert_formula(t->ctx, positive);
    std::fputs("after assert\n", stderr);
    for (int j = 1; j < i; ++j) {
      const int other = t->rand_msgs[j];
      if (!t->b_frame[other][link]) continue;
      smt::assert_formula(t->ctx,
                          smt::mk_diseq(t->ctx, t->y_offset_var[m][link], t->y_offset_var[other][link]));
    }
  }
}

void mk_path_dependent(tables* t, int head, int tail) {
  mk_hop_distance(t, head, tail, t->hop_delay, smt::mk_le);
}

void mk_switch_memory(tables* t, int head, int tail) {
  mk_hop_distance(t, head, tail, t->switch_mem, smt::mk_ge);
}

void mk_simultaneous_dispatch(tables* t, int head, int tail) {
  for (int i = head; i <= tail; ++i) {
    const int m = t->rand_msgs[i];
    for (int p = 1; p <= t->number_splits[m]; ++p) {
      const int* row = t->split_matrix[m][p];
      for (int k = 1; k <= t->max_links; ++k) {
        const int a = row[k];
        const int b = next_entry(row, k);
        if (b <= 0) continue;
        smt::assert_formula(t->ctx, smt::mk_eq(t->ctx, t->y_offset_var[m][a], t->y_offset_var[m][b]));
      }
    }
  }
}

void place_hard(tables* t, int head, int tail) {
  for (int i = head; i <= tail; ++i) {
    const int m = t->rand_msgs[i];
    for (int j = 1; j <= t->max_links; ++j) {
      if (!t->b_frame[m][j]) continue;
      smt::assert_formula(t->ctx,
                          smt::mk_eq(t->ctx, t->y_offset_var[m][j], smt::mk_num(t->ctx, t->offset[m][j])));
    }
  }
}

}  // namespace mirelo
