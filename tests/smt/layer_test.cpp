// The normal context's own work: pinned variables, domains of single variables, what a
// check hands to Z3, and how a pop gives all of it back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context.h"
#include "smt.h"
#include "smt_testing.h"

namespace {

using smt::term;

struct Layer : ::testing::Test {
  void SetUp() override {
    ctx = smt::mk_context();
    ynat = smt::mk_type(ctx, "int");
  }
  void TearDown() override { smt::del_context(ctx); }

  int var(const std::string& name) {
    decls.push_back(smt::mk_var_decl(ctx, name.c_str(), ynat));
    terms.push_back(smt::mk_var_from_decl(ctx, decls.back()));
    return static_cast<int>(decls.size()) - 1;
  }
  term v(int i) { return terms[i]; }
  term num(long n) { return smt::mk_num(ctx, n); }
  term sum(std::vector<term> a) { return smt::mk_sum(ctx, a.data(), static_cast<unsigned>(a.size())); }
  void say(term f) { smt::assert_formula(ctx, f); }
  long value(int i, long unset = -999) {
    long x = unset;
    smt::get_int_value(smt::get_model(ctx), decls[i], &x);
    return x;
  }
  int z3_called() { return smt::last_check_stats(ctx).z3_called; }

  smt::context* ctx = nullptr;
  smt::type ynat = 0;
  std::vector<smt::decl> decls;
  std::vector<term> terms;
};

TEST_F(Layer, PinsAreSubstitutedAndPopFreesThem) {
  int x = var("x"), y = var("y");
  say(smt::mk_eq(ctx, sum({v(x), v(y)}), num(10)));
  say(smt::mk_ge(ctx, v(y), num(0)));
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 1);
  smt::push(ctx);
  say(smt::mk_eq(ctx, v(x), num(3)));  // x + y = 10 becomes y = 7: both are fixed now
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 0);
  EXPECT_EQ(value(x), 3);
  EXPECT_EQ(value(y), 7);
  smt::push(ctx);
  say(smt::mk_eq(ctx, v(y), num(5)));  // against a fixed 7: known without a check
  EXPECT_EQ(smt::inconsistent(ctx), 1);
  EXPECT_EQ(smt::check(ctx), -1);
  EXPECT_EQ(z3_called(), 0);
  smt::pop(ctx);
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(y), 7);
  smt::pop(ctx);
  // x and y are free again, and x + y = 10 is live again.
  smt::push(ctx);
  say(smt::mk_eq(ctx, v(y), num(12)));
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(x), -2);
  smt::pop(ctx);
  say(smt::mk_le(ctx, v(y), num(1)));
  say(smt::mk_ge(ctx, v(y), num(1)));
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 1);
  EXPECT_EQ(value(x), 9);
}

TEST_F(Layer, AssertionIsDecidedWhenItsLastVariableIsFixed) {
  int x = var("x"), y = var("y"), z = var("z");
  say(smt::mk_diseq(ctx, v(x), v(y)));
  term alts[2] = {smt::mk_gt(ctx, v(z), v(x)), smt::mk_lt(ctx, v(z), v(y))};
  say(smt::mk_or(ctx, alts, 2));
  say(smt::mk_eq(ctx, v(x), num(1)));
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  smt::push(ctx);
  say(smt::mk_eq(ctx, v(y), num(1)));
  EXPECT_EQ(smt::inconsistent(ctx), 1);
  smt::pop(ctx);
  say(smt::mk_eq(ctx, v(y), num(4)));
  say(smt::mk_eq(ctx, v(z), num(2)));  // 2 > 1: the disjunction holds and is dropped
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 0);
  EXPECT_EQ(value(z), 2);
}

TEST_F(Layer, TopLevelConjunctionsPinEachMember) {
  int x = var("x"), y = var("y");
  term parts[3] = {smt::mk_eq(ctx, v(x), num(1)), smt::mk_eq(ctx, num(2), v(y)), smt::mk_lt(ctx, v(x), v(y))};
  say(smt::mk_and(ctx, parts, 3));
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 0);
  EXPECT_EQ(value(x), 1);
  EXPECT_EQ(value(y), 2);
}

// A variable that only single-variable comparisons constrain is decided by the layer: the
// least allowed value, the greatest when there is no lower bound, from 0 up when unbounded.
TEST_F(Layer, VariablesKnownOnlyByTheirDomain) {
  struct row {
    const char* what;
    std::function<void(Layer&, term)> constrain;
    int result;
    long value;
  };
  const std::vector<row> rows = {
      {"lower bound and exclusions",
       [](Layer& t, term x) {
         t.say(smt::mk_ge(t.ctx, x, t.num(3)));
         t.say(smt::mk_diseq(t.ctx, x, t.num(3)));
         t.say(smt::mk_diseq(t.ctx, t.num(4), x));
         t.say(smt::mk_diseq(t.ctx, x, t.num(9)));
       },
       1, 5},
      {"upper bound only",
       [](Layer& t, term x) {
         t.say(smt::mk_le(t.ctx, x, t.num(7)));
         t.say(smt::mk_diseq(t.ctx, x, t.num(7)));
       },
       1, 6},
      {"no bound",
       [](Layer& t, term x) {
         t.say(smt::mk_diseq(t.ctx, x, t.num(0)));
         t.say(smt::mk_diseq(t.ctx, x, t.num(1)));
       },
       1, 2},
      {"coefficient from a sum",
       [](Layer& t, term x) {
         t.say(smt::mk_le(t.ctx, t.sum({x, x, t.num(1)}), t.num(10)));  // x <= 4.5
         t.say(smt::mk_gt(t.ctx, t.sum({x, x}), t.num(7)));             // x > 3.5
       },
       1, 4},
      {"negative coefficient",
       [](Layer& t, term x) {
         term d[2] = {t.num(10), x};
         t.say(smt::mk_gt(t.ctx, smt::mk_sub(t.ctx, d, 2), t.num(3)));  // x < 7
         t.say(smt::mk_ge(t.ctx, x, t.num(-100)));
         t.say(smt::mk_lt(t.ctx, smt::mk_sub(t.ctx, d, 2), t.num(111)));  // x > -101
       },
       1, -100},
      {"decided ite",
       [](Layer& t, term x) {
         t.say(smt::mk_ge(t.ctx, smt::mk_ite(t.ctx, smt::mk_true(t.ctx), x, t.num(0)), t.num(8)));
       },
       1, 8},
      {"equality without an integer solution",
       [](Layer& t, term x) {
         t.say(smt::mk_eq(t.ctx, t.sum({x, x}), t.num(7)));
       },
       -1, 0},
      {"disequality without an integer solution holds",
       [](Layer& t, term x) {
         t.say(smt::mk_diseq(t.ctx, t.sum({x, x}), t.num(7)));
         t.say(smt::mk_ge(t.ctx, x, t.num(3)));
       },
       1, 3},
      {"bounds that cross",
       [](Layer& t, term x) {
         t.say(smt::mk_gt(t.ctx, x, t.num(5)));
         t.say(smt::mk_lt(t.ctx, x, t.num(6)));
       },
       -1, 0},
      {"every value in the bounds excluded",
       [](Layer& t, term x) {
         t.say(smt::mk_ge(t.ctx, x, t.num(0)));
         t.say(smt::mk_le(t.ctx, x, t.num(2)));
         for (long e : {2, 0, 7, 1}) t.say(smt::mk_diseq(t.ctx, x, t.num(e)));
       },
       -1, 0},
      {"repeated exclusions leave a value",
       [](Layer& t, term x) {
         t.say(smt::mk_ge(t.ctx, x, t.num(0)));
         t.say(smt::mk_le(t.ctx, x, t.num(2)));
         for (long e : {0, 0, 1, 1}) t.say(smt::mk_diseq(t.ctx, x, t.num(e)));
       },
       1, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    int x = var(r.what);
    smt::push(ctx);
    r.constrain(*this, v(x));
    EXPECT_EQ(smt::inconsistent(ctx), r.result == -1 ? 1 : 0);
    EXPECT_EQ(smt::check(ctx), r.result);
    EXPECT_EQ(z3_called(), 0);
    if (r.result == 1) {
      EXPECT_EQ(value(x), r.value);
    }
    smt::pop(ctx);
  }
}

TEST_F(Layer, ModelValueSources) {
  int fixed = var("fixed"), solved = var("solved"), other = var("other"), alone = var("alone"),
      unused = var("unused");
  say(smt::mk_eq(ctx, v(fixed), num(11)));
  say(smt::mk_lt(ctx, sum({v(solved), v(fixed)}), v(other)));  // solved + 11 < other
  say(smt::mk_eq(ctx, v(other), sum({v(solved), num(12)})));
  say(smt::mk_ge(ctx, v(solved), num(100)));
  say(smt::mk_le(ctx, v(solved), num(100)));
  say(smt::mk_ge(ctx, v(alone), num(-3)));
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 1);
  EXPECT_EQ(smt::last_check_stats(ctx).z3_variables, 2u);  // solved and other
  EXPECT_EQ(value(fixed), 11);
  EXPECT_EQ(value(solved), 100);
  EXPECT_EQ(value(other), 112);
  EXPECT_EQ(value(alone), -3);
  EXPECT_EQ(value(unused), -999);
}

// Excluded values reach Z3 only where its models land on them; the answer must be the
// one that all of them give.
TEST_F(Layer, ManyExcludedValuesAroundALiveConstraint) {
  for (bool solvable : {true, false}) {
    SCOPED_TRACE(solvable ? "one way through" : "no way through");
    int x = var("x"), y = var("y");
    smt::push(ctx);
    say(smt::mk_eq(ctx, sum({v(x), num(1)}), v(y)));
    for (int i : {x, y}) {
      say(smt::mk_ge(ctx, v(i), num(0)));
      say(smt::mk_le(ctx, v(i), num(401)));
    }
    // x may only be odd, y = x + 1 only odd as well, but for 138.
    for (long e = 0; e <= 400; e += 2) say(smt::mk_diseq(ctx, v(x), num(e)));
    for (long e = 0; e <= 400; e += 2)
      if (e != 138 || !solvable) say(smt::mk_diseq(ctx, v(y), num(e)));
    EXPECT_EQ(smt::check(ctx), solvable ? 1 : -1);
    EXPECT_GT(smt::last_check_stats(ctx).z3_rounds, 1u);
    if (solvable) {
      EXPECT_EQ(value(x), 137);
      EXPECT_EQ(value(y), 138);
    }
    smt::pop(ctx);
  }
}

// The window loop of a TT scheduler: every frame declared and bounded at the base level,
// each window's frames kept apart from all earlier ones on their links, then pinned. What
// a check hands to Z3 must not grow with the number of windows pinned before it.
TEST_F(Layer, WindowCheckSizeDoesNotGrowWithPinnedWindows) {
  const int frames = 60, window = 3;
  std::vector<int> first_link, second_link;
  for (int f = 0; f < frames; ++f) {
    first_link.push_back(var("a_" + std::to_string(f)));
    second_link.push_back(var("b_" + std::to_string(f)));
    for (int i : {first_link.back(), second_link.back()}) {
      say(smt::mk_ge(ctx, v(i), num(0)));
      say(smt::mk_le(ctx, v(i), num(400)));
    }
  }
  for (int head = 0; head < frames; head += window) {
    SCOPED_TRACE("window at frame " + std::to_string(head));
    for (int f = head; f < head + window; ++f) {
      for (const std::vector<int>* link : {&first_link, &second_link}) {
        say(smt::mk_gt(ctx, v((*link)[f]), num(0)));
        for (int g = 0; g < f; ++g) say(smt::mk_diseq(ctx, v((*link)[f]), v((*link)[g])));
      }
      say(smt::mk_le(ctx, sum({v(first_link[f]), num(1)}), v(second_link[f])));
      say(smt::mk_ge(ctx, sum({v(first_link[f]), num(4)}), v(second_link[f])));
    }
    ASSERT_EQ(smt::check(ctx), 1);
    smt::check_stats st = smt::last_check_stats(ctx);
    EXPECT_EQ(st.z3_variables, 2u * window);
    EXPECT_EQ(st.z3_assertions, 2u * window + 2 * window * (window - 1) / 2);
    std::vector<long> a, b;  // read the whole window before the pins drop the model
    for (int f = head; f < head + window; ++f) {
      a.push_back(value(first_link[f]));
      b.push_back(value(second_link[f]));
      EXPECT_GE(b.back() - a.back(), 1);
      EXPECT_LE(b.back() - a.back(), 4);
    }
    for (int f = head; f < head + window; ++f) {
      say(smt::mk_eq(ctx, v(first_link[f]), num(a[f - head])));
      say(smt::mk_eq(ctx, v(second_link[f]), num(b[f - head])));
    }
    smt::push(ctx);
  }
  // Every offset apart from every other on its link.
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(z3_called(), 0);
  for (const std::vector<int>* link : {&first_link, &second_link})
    for (int f = 0; f < frames; ++f)
      for (int g = 0; g < f; ++g) EXPECT_NE(value((*link)[f]), value((*link)[g]));
}

// A request that arrives while Z3 looks at a check that the counting has refuted already: the
// check still answers -1, and the request stops the next check. Three variables pairwise
// apart on the values 0 and 3: Z3's first model lands on the excluded values, which it has
// not been given yet, so that the request meets Z3's second round.
bool requested = false;
extern "C" void request_once(smt::context* ctx) {
  smt::set_after_z3_hook(ctx, nullptr);
  smt::interrupt(ctx);
  requested = true;
}

TEST_F(Layer, RequestDuringACountedCheckStopsTheNextCheck) {
  int p[3] = {var("p"), var("q"), var("r")};
  for (int i : p) {
    say(smt::mk_ge(ctx, v(i), num(0)));
    say(smt::mk_le(ctx, v(i), num(3)));
    say(smt::mk_diseq(ctx, v(i), num(1)));
    say(smt::mk_diseq(ctx, v(i), num(2)));
    for (int j : p)
      if (j < i) say(smt::mk_diseq(ctx, v(i), v(j)));
  }
  requested = false;
  smt::set_after_z3_hook(ctx, request_once);
  EXPECT_EQ(smt::check(ctx), -1);
  ASSERT_TRUE(requested) << "Z3 was not called";
  EXPECT_EQ(smt::last_check_stats(ctx).counted, 1);
  EXPECT_EQ(smt::last_check_stats(ctx).disagreed, 0);
  EXPECT_EQ(smt::check(ctx), 0);
  EXPECT_EQ(smt::check(ctx), -1);
}

// Should the counting ever refute a check that Z3 finds a model for, the model wins: the
// check answers 1 with it and says so in its stats. The fault is made by hand here: an
// implied bound that the live constraints do not imply.
TEST_F(Layer, ModelOverridesAWrongCounting) {
  int x = var("x"), y = var("y");
  for (int i : {x, y}) {
    say(smt::mk_ge(ctx, v(i), num(0)));
    say(smt::mk_le(ctx, v(i), num(10)));
  }
  say(smt::mk_le(ctx, v(x), v(y)));
  ctx->derived.vs[decls[x]].implied_hi = -1;
  ASSERT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(smt::last_check_stats(ctx).counted, 1);
  EXPECT_EQ(smt::last_check_stats(ctx).disagreed, 1);
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  EXPECT_LE(value(x), value(y));
  EXPECT_GE(value(x), 0);
  EXPECT_LE(value(y), 10);
}

}  // namespace
