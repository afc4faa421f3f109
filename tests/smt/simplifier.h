// The simplifier's test fixture: a normal context with its term table and derived state
// only, linked without Z3; push and pop are the layer's own, less the log and Z3.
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
  // The layer's own push and pop, without the log and Z3.
  void push() { smt::open_level(&ctx); }
  void pop() { smt::close_level(&ctx); }

  smt::context ctx;
};

}  // namespace smt_test
