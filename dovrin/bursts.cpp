// Bursts between links: what each ingress link passes to each egress link, the largest of
// these per egress link, and the output-queue backlog that remains.
#include <cstdio>

#include "dovrin.h"

namespace dovrin {

// For each egress link e and each ingress link g in its predecessor list, asserts
// y_burst_egr_ing[e][g] equal to the sum, over frames, of each frame's length when the frame is
// positive on both g and e, and 0 otherwise; the terms buffer holds one term per frame at i - 1
// and is refilled for each pair.
void mk_burst_egr_ing(state& st) {
  smt::context* ctx = st.ctx;
  const int frames = st.max_number_frames;
  smt::term* terms = keep_term_array(st.burst_egr_ing_array, frames);
  const smt::term zero = smt::mk_num(ctx, 0);
  for (int e = 1; e <= st.max_links; ++e) {
    std::fprintf(stderr, "egress_link: %d \n", e);
    // The predecessor list is 1-based and ends at its first 0 or after link_limit entries.
    for (int pos = 1; pos <= link_limit && st.link_pre[e][pos] != 0; ++pos) {
      const int g = st.link_pre[e][pos];
      std::fprintf(stderr, "egress_link: %d, ingress_link: %d \n", e, g);
      for (int i = 1; i <= frames; ++i) {
        std::fprintf(stderr, "egress_link: %d, ingress_link: %d , i:%d \n", e, g, i);
        bool on_egress = false;
        // A frame counts for e when any alternative has b_frame set to 1 on e; otherwise it adds 0
        // without building any term.
        for (int a = 1; a <= st.max_alternatives; ++a) on_egress = on_egress || st.b_frame[i][e][a] == 1;
        if (!on_egress) {
          terms[i - 1] = zero;
          continue;
        }
        std::fprintf(stderr, "egress_link: %d, ingress_link: %d , i:%d , if: TRUE \n", e, g, i);
        smt::term atoms[2];
        atoms[0] = smt::mk_gt(ctx, st.y_frame_var[i][g], zero);
        std::fputs("1 \n", stderr);
        atoms[1] = smt::mk_gt(ctx, st.y_frame_var[i][e], zero);
        std::fputs("2 \n", stderr);
        smt::term both = smt::mk_and(ctx, atoms, 2);
        std::fputs("3 \n", stderr);
        // For example, a frame of length 64 with positive y_frame_var on both links adds 64.
        terms[i - 1] = smt::mk_ite(ctx, both, smt::mk_num(ctx, st.length[i]), zero);
        std::fputs("4\n", stderr);
      }
      smt::assert_formula(
          ctx, smt::mk_eq(ctx, st.y_burst_egr_ing[e][g], smt::mk_sum(ctx, terms, members(frames))));
      std::fputc('\n', stderr);
    }
  }
}

// Asserts y_max_burst_var[e] equal to the largest ingress burst of e, as a disjunction of one
// conjunction per candidate: the maximum equals the candidate and the candidate is at least every
// listed burst. A link with no predecessors gets 0.
void mk_max_select(state& st) {
  smt::context* ctx = st.ctx;
  for (int e = 1; e <= st.max_links; ++e) {
    const int* pre = st.link_pre[e];
    if (pre[1] == 0) {
      smt::assert_formula(ctx, smt::mk_eq(ctx, st.y_max_burst_var[e], smt::mk_num(ctx, 0)));
      std::fputc('\n', stderr);
      continue;
    }
    int n = 0;
    while (n < link_limit && pre[n + 1] != 0) ++n;
    smt::term conjunction[link_limit + 1];
    smt::term disjunction[link_limit + 1];
    for (int a = 1; a <= n; ++a) {
      const smt::term candidate = st.y_burst_egr_ing[e][pre[a]];
      conjunction[0] = smt::mk_eq(ctx, st.y_max_burst_var[e], candidate);
      for (int h = 1; h <= n; ++h) conjunction[h] = smt::mk_ge(ctx, candidate, st.y_burst_egr_ing[e][pre[h]]);
      disjunction[a - 1] = smt::mk_and(ctx, conjunction, n + 1);
    }
    smt::assert_formula(ctx, smt::mk_or(ctx, disjunction, n));
    std::fputc('\n', stderr);
  }
}

// The backlog is 0 where first[e] is 1, otherwise y_burst_link_var minus y_max_burst_var. For
// example, 300 and 120 give 180, which bound 150 refuses when bounded is 1.
void mk_memory_bound(state& st, int bounded, int bound) {
  smt::context* ctx = st.ctx;
  for (int e = 1; e <= st.max_links; ++e) {
    smt::term backlog;
    if (st.first[e] == 1) {
      backlog = smt::mk_num(ctx, 0);
    } else {
      smt::term operands[2] = {st.y_burst_link_var[e], st.y_max_burst_var[e]};
      backlog = smt::mk_sub(ctx, operands, 2);
    }
    smt::assert_formula(ctx, smt::mk_eq(ctx, st.y_queue_out_link_var[e], backlog));
    std::fputc('\n', stderr);
    if (bounded == 1) {
      smt::assert_formula(ctx, smt::mk_le(ctx, st.y_queue_out_link_var[e], smt::mk_num(ctx, bound)));
      std::fputc('\n', stderr);
    }
  }
}

}  // namespace dovrin
