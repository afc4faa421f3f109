// The solver variables, each frame's data load on the links of its path alternative, and
// the burst of every link.
#include <cstdio>

#include "dovrin.h"

namespace dovrin {

namespace {

// Each variable gets the ynat type. The declaration serves reading the model, and the term serves
// building formulas.
void declare(state& st, const char* name, smt::decl* d, smt::term* t) {
  *d = smt::mk_var_decl(st.ctx, name, st.ynat);
  *t = smt::mk_var_from_decl(st.ctx, *d);
}

}  // namespace

void load_config_rc_alt(state& st) {
  smt::context* ctx = st.ctx;
  const int links = st.max_links, frames = st.max_number_frames, alternatives = st.max_alternatives;
  char name[name_size];
  std::fprintf(stderr, "max_links: %d", links);

  for (int k = 1; k <= links; ++k) {
    std::snprintf(name, sizeof name, "burst_link_%d", k);
    declare(st, name, &st.y_burst_link_decl[k], &st.y_burst_link_var[k]);
    for (int i = 1; i <= frames; ++i) {
      std::snprintf(name, sizeof name, "dataload_%d_%d", i, k);
      declare(st, name, &st.y_frame_decl[i][k], &st.y_frame_var[i][k]);
    }
  }
  for (int i = 1; i <= frames; ++i) {
    std::snprintf(name, sizeof name, "alternative_%d", i);
    declare(st, name, &st.y_alternative_decl[i], &st.y_alternative_var[i]);
  }
  for (int e = 1; e <= links; ++e)
    for (int g = 1; g <= links; ++g) {
      std::snprintf(name, sizeof name, "burst_egr_ing_%d_%d", e, g);
      declare(st, name, &st.y_burst_egr_ing_decl[e][g], &st.y_burst_egr_ing[e][g]);
    }

  // keep_term_array frees the array left in the slot and allocates one of at least one element.
  // Both arrays are refilled for every frame and alternative.
  smt::term* link_terms = keep_term_array(st.link_array, links);
  smt::term* alternative_terms = keep_term_array(st.alternative_array, alternatives);
  for (int i = 1; i <= frames; ++i) {
    for (int a = 1; a <= alternatives; ++a) {
      for (int k = 1; k <= links; ++k) {
        // A link of the alternative carries the whole frame length, and every other link 0. For
        // length 10 and alternative 2 on links 1 and 3 of 3, the loads are 10, 0, 10 with
        // alternative_i = 2.
        smt::term load = smt::mk_num(ctx, st.b_frame[i][k][a] != 0 ? st.length[i] : 0);
        link_terms[k - 1] = smt::mk_eq(ctx, st.y_frame_var[i][k], load);
      }
      smt::term pair[2] = {smt::mk_and(ctx, link_terms, members(links)),
                           smt::mk_eq(ctx, st.y_alternative_var[i], smt::mk_num(ctx, a))};
      alternative_terms[a - 1] = smt::mk_and(ctx, pair, 2);
    }
    // Each disjunct fixes alternative_i to a different number, so exactly one alternative's loads
    // hold for the frame.
    smt::assert_formula(ctx, smt::mk_or(ctx, alternative_terms, members(alternatives)));
    std::fputc('\n', stderr);
  }

  for (int k = 1; k <= links; ++k) {
    std::snprintf(name, sizeof name, "max_burst_%d", k);
    declare(st, name, &st.y_max_burst_decl[k], &st.y_max_burst_var[k]);
    std::snprintf(name, sizeof name, "queue_out_link_%d", k);
    declare(st, name, &st.y_queue_out_link_decl[k], &st.y_queue_out_link_var[k]);
  }
  declare(st, "memory", &st.y_memory_decl, &st.y_memory_var);
}

void print_frame_lengths(const state& st) {
  for (int i = 1; i <= st.max_number_frames; ++i) std::printf("%d: length = %ld -- ", i, st.length[i]);
  std::fputc('\n', stdout);
}

// Reads the data-load and burst variables, so load_config_rc_alt has to run first. Each link's
// burst is asserted equal to the sum of every frame's load on it.
void mk_burst_link(state& st) {
  smt::context* ctx = st.ctx;
  const int frames = st.max_number_frames;
  smt::term* loads = keep_term_array(st.burst_link_array, frames);
  for (int k = 1; k <= st.max_links; ++k) {
    for (int i = 1; i <= frames; ++i) loads[i - 1] = st.y_frame_var[i][k];
    smt::assert_formula(ctx,
                        smt::mk_eq(ctx, st.y_burst_link_var[k], smt::mk_sum(ctx, loads, members(frames))));
    std::fputc('\n', stderr);
  }
}

}  // namespace dovrin
