// The simplifier's test fixture: a normal context with its term table and derived state
// only, linked without Z3; push and pop do what the layer's push and pop do to them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "context.h"

namespace smt_test {

using smt::term;

struct Simplifier : ::testing::Test {
  void SetUp() override {
    smt::init_terms(&ctx);
    smt::init_derived(&ctx);
  }
  term var(const char* name) {
    smt::decl d = smt::add_variable(&ctx, name);
    smt::add_var_state(&ctx);
    return smt::mk_var_from_decl(&ctx, d);
  }
  const smt::var_state& state(term x) { return ctx.derived.vs[-x]; }
  term num(long n) { return smt::mk_num(&ctx, n); }
  term sum(std::vector<term> a) { return smt::mk_sum(&ctx, a.data(), static_cast<unsigned>(a.size())); }
  term times(long k, term x) { return sum(std::vector<term>(k, x)); }
  void say(term f) { smt::add_formula(&ctx, f); }
  // What push and pop do to the term table and the derived state.
  void push() {
    ctx.levels.push_back(smt::level{ctx.terms.nodes.size(), ctx.terms.args.size(),
                                    ctx.derived.constraints.size(), ctx.derived.pool.size(),
                                    ctx.derived.trail.size()});
  }
  void pop() {
    smt::level lv = ctx.levels.back();
    ctx.levels.pop_back();
    smt::pop_derived(&ctx, lv);
    smt::pop_terms(&ctx, lv);
    if (ctx.inconsistent_level > static_cast<int>(ctx.levels.size())) ctx.inconsistent_level = -1;
  }

  smt::context ctx;
};

}  // namespace smt_test
