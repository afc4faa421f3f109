// The simplifier on its own, linked without Z3: the 128-bit rounding of unit bounds, the
// +-2^62 guards that keep the folded arithmetic from overflowing, domains, and a pop that
// gives the derived state back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "simplifier.h"

namespace {

using smt::term;
using smt_test::Simplifier;

constexpr long kBig = 1L << 62;

TEST(SimplifyArithmetic, FloorAndCeilingRoundTowardsTheirSide) {
  const __int128 big = static_cast<__int128>(LONG_MAX) * 4;  // beyond 64 bits
  struct row {
    __int128 a, b, floor, ceil;
  } rows[] = {
      {7, 2, 3, 4},
      {-7, 2, -4, -3},
      {7, -2, -4, -3},
      {-7, -2, 3, 4},
      {6, 3, 2, 2},
      {-6, 3, -2, -2},
      {0, 5, 0, 0},
      {0, -5, 0, 0},
      {1, 3, 0, 1},
      {-1, 3, -1, 0},
      {big + 1, 4, static_cast<__int128>(LONG_MAX), static_cast<__int128>(LONG_MAX) + 1},
      {-big - 1, 4, -static_cast<__int128>(LONG_MAX) - 1, -static_cast<__int128>(LONG_MAX)},
      {static_cast<__int128>(LONG_MIN) * 2, -1, -static_cast<__int128>(LONG_MIN) * 2,
       -static_cast<__int128>(LONG_MIN) * 2},
  };
  for (const row& r : rows) {
    EXPECT_TRUE(smt::floor_div(r.a, r.b) == r.floor)
        << static_cast<long>(r.a) << " / " << static_cast<long>(r.b);
    EXPECT_TRUE(smt::ceil_div(r.a, r.b) == r.ceil)
        << static_cast<long>(r.a) << " / " << static_cast<long>(r.b);
  }
}

TEST(SimplifyArithmetic, ValuesBeyondTwoToThe62AreUnknown) {
  EXPECT_EQ(smt::small_or_unknown(kBig), kBig);
  EXPECT_EQ(smt::small_or_unknown(-kBig), -kBig);
  EXPECT_EQ(smt::small_or_unknown(static_cast<__int128>(kBig) + 1), smt::kUnknown);
  EXPECT_EQ(smt::small_or_unknown(-static_cast<__int128>(kBig) - 1), smt::kUnknown);
  EXPECT_EQ(smt::small_or_unknown(static_cast<__int128>(LONG_MAX) * 3), smt::kUnknown);
}

TEST_F(Simplifier, SumsStopAtTheGuard) {
  struct row {
    std::vector<long> args;
    bool sub;
    long value;  // kUnknown when beyond +-2^62
  } rows[] = {
      {{kBig - 1, 1}, false, kBig},
      {{kBig, 1}, false, smt::kUnknown},
      {{-kBig, -1}, false, smt::kUnknown},
      {{-kBig, 1}, true, smt::kUnknown},
      {{-kBig + 1, 1}, true, -kBig},
      {{LONG_MAX, -LONG_MAX}, false, smt::kUnknown},  // a constant beyond the guard stays unknown
      {{LONG_MIN}, false, smt::kUnknown},
      {{kBig, kBig, -kBig}, false, smt::kUnknown},  // a partial sum beyond the guard is not folded
  };
  for (const row& r : rows) {
    std::vector<term> a;
    for (long x : r.args) a.push_back(num(x));
    term t = r.sub ? smt::mk_sub(&ctx, a.data(), static_cast<unsigned>(a.size())) : sum(a);
    EXPECT_EQ(smt::eval_fresh(&ctx, t), r.value) << r.args.front() << (r.sub ? " - ..." : " + ...");
  }
}

TEST_F(Simplifier, UnitsRoundTheirBoundsInward) {
  // Each row: k * x op c, and the domain it leaves (or a decision).
  enum class cmp { le, lt, ge, gt, eq, ne };
  enum class out { bound, fixed, holds, fails, live };
  struct row {
    long k;
    cmp c;
    long rhs;
    out o;
    long lo, hi;
  } rows[] = {
      {3, cmp::le, 7, out::bound, smt::kNoLo, 2},
      {3, cmp::lt, 7, out::bound, smt::kNoLo, 2},
      {3, cmp::lt, 6, out::bound, smt::kNoLo, 1},
      {-3, cmp::le, 7, out::bound, -2, smt::kNoHi},
      {-3, cmp::ge, 7, out::bound, smt::kNoLo, -3},
      {3, cmp::ge, -7, out::bound, -2, smt::kNoHi},
      {3, cmp::gt, -7, out::bound, -2, smt::kNoHi},
      {2, cmp::gt, 6, out::bound, 4, smt::kNoHi},
      {2, cmp::eq, 8, out::fixed, 4, 4},
      {2, cmp::eq, 7, out::fails, 0, 0},
      {-2, cmp::eq, 8, out::fixed, -4, -4},
      {2, cmp::ne, 7, out::holds, 0, 0},
      {1, cmp::le, kBig, out::bound, smt::kNoLo, kBig},
      {1, cmp::ge, -kBig, out::bound, -kBig, smt::kNoHi},
      {1, cmp::lt, -kBig, out::live, 0, 0},  // x <= -2^62 - 1: beyond the guard, left to Z3
      {1, cmp::le, LONG_MAX, out::live, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.k) + " * x op#" + std::to_string(static_cast<int>(r.c)) + " " +
                 std::to_string(r.rhs));
    push();
    term x = var("x");
    term lhs =
        r.k > 0 ? times(r.k, x) : smt::mk_sub(&ctx, std::vector<term>{num(0), times(-r.k, x)}.data(), 2);
    term rhs = num(r.rhs);
    term f = r.c == cmp::le   ? smt::mk_le(&ctx, lhs, rhs)
             : r.c == cmp::lt ? smt::mk_lt(&ctx, lhs, rhs)
             : r.c == cmp::ge ? smt::mk_ge(&ctx, lhs, rhs)
             : r.c == cmp::gt ? smt::mk_gt(&ctx, lhs, rhs)
             : r.c == cmp::eq ? smt::mk_eq(&ctx, lhs, rhs)
                              : smt::mk_diseq(&ctx, lhs, rhs);
    say(f);
    const smt::var_state& s = state(x);
    switch (r.o) {
      case out::bound:
        EXPECT_FALSE(s.fixed);
        EXPECT_EQ(s.lo, r.lo);
        EXPECT_EQ(s.hi, r.hi);
        EXPECT_EQ(s.units, 1u);
        break;
      case out::fixed:
        EXPECT_TRUE(s.fixed);
        EXPECT_EQ(s.value, r.lo);
        break;
      case out::holds:
        EXPECT_EQ(s.units, 0u);
        EXPECT_TRUE(ctx.derived.live.empty());
        break;
      case out::fails:
        EXPECT_TRUE(smt::is_inconsistent(&ctx));
        break;
      case out::live:
        EXPECT_EQ(ctx.derived.live.size(), 1u);
        EXPECT_EQ(s.lo, smt::kNoLo);
        EXPECT_EQ(s.hi, smt::kNoHi);
        break;
    }
    if (r.o != out::fails) {
      EXPECT_FALSE(smt::is_inconsistent(&ctx));
    }
    pop();
  }
}

TEST_F(Simplifier, BoundsThatWouldOverflowStayLive) {
  // x - 2^62 <= 2^62 means x <= 2^63: the bound is beyond the guard.
  term x = var("x");
  say(smt::mk_le(&ctx, sum({x, num(-kBig)}), num(kBig)));
  EXPECT_EQ(ctx.derived.live.size(), 1u);
  EXPECT_EQ(state(x).hi, smt::kNoHi);
  // Once x is fixed the constraint is decided like any other.
  say(smt::mk_eq(&ctx, x, num(kBig)));
  EXPECT_TRUE(ctx.derived.live.empty());
  EXPECT_FALSE(smt::is_inconsistent(&ctx));
}

TEST(SimplifyDomain, EmptinessAndTheValueGiven) {
  using smt::kNoHi;
  using smt::kNoLo;
  struct row {
    int64_t lo, hi;
    std::vector<int64_t> excluded;
    bool empty;
    int64_t value;  // when not empty
  } rows[] = {
      {kNoLo, kNoHi, {}, false, 0},
      {kNoLo, kNoHi, {0, 1, 3}, false, 2},
      {5, kNoHi, {5, 6, 5}, false, 7},
      {kNoLo, 5, {5, 4}, false, 3},
      {kNoLo, -3, {}, false, -3},
      {3, 5, {3, 4, 5}, true, 0},
      {3, 5, {5, 3, 4, 4, 9}, true, 0},
      {3, 5, {3, 5, 9, 2}, false, 4},
      {6, 5, {}, true, 0},
      {-kBig, kBig, {-kBig, kBig}, false, -kBig + 1},
      {kBig, kBig, {kBig}, true, 0},
  };
  for (const row& r : rows) {
    smt::var_state s;
    s.lo = r.lo;
    s.hi = r.hi;
    s.excluded = r.excluded;
    EXPECT_EQ(smt::domain_empty(s), r.empty) << r.lo << ".." << r.hi;
    if (!r.empty) {
      EXPECT_EQ(smt::domain_value(s), r.value) << r.lo << ".." << r.hi;
    }
  }
}

// What a pop must give back: every variable's knowledge (the bounds that the counting
// implied included), every constraint's place, and the sizes of the tables.
struct snapshot {
  std::vector<std::tuple<bool, int64_t, int64_t, int64_t, uint32_t, std::vector<int64_t>,
                         std::vector<uint32_t>, int64_t, int64_t>>
      vars;
  std::vector<smt::status> statuses;
  std::vector<uint32_t> live;
  std::vector<int32_t> live_pos;
  std::vector<int32_t> pool;
  size_t trail, nodes, args;
  int inconsistent_level;
  bool operator==(const snapshot&) const = default;
};

snapshot take(const smt::context& ctx) {
  snapshot s;
  for (const smt::var_state& v : ctx.derived.vs)
    s.vars.emplace_back(v.fixed, v.fixed ? v.value : 0, v.lo, v.hi, v.units, v.excluded, v.occurs,
                        v.implied_lo, v.implied_hi);
  for (const smt::constraint& c : ctx.derived.constraints) s.statuses.push_back(c.st);
  s.live = ctx.derived.live;
  std::sort(s.live.begin(), s.live.end());
  for (uint32_t c : s.live) s.live_pos.push_back(ctx.derived.live[ctx.derived.live_pos[c]] == c ? 1 : 0);
  s.live_pos.push_back(static_cast<int32_t>(ctx.derived.live_pos.size()));
  s.pool = ctx.derived.pool;
  s.trail = ctx.derived.trail.size();
  s.nodes = ctx.terms.nodes.size();
  s.args = ctx.terms.args.size();
  s.inconsistent_level = ctx.inconsistent_level;
  return s;
}

TEST_F(Simplifier, PopGivesEveryChangeBack) {
  term x = var("x"), y = var("y"), z = var("z");
  say(smt::mk_le(&ctx, sum({x, y}), z));  // live
  say(smt::mk_ge(&ctx, x, num(0)));       // unit on x at the base level: not on the trail
  say(smt::mk_diseq(&ctx, y, num(4)));
  EXPECT_TRUE(ctx.derived.trail.empty());
  snapshot base = take(ctx);

  push();
  say(smt::mk_le(&ctx, x, num(10)));
  say(smt::mk_ge(&ctx, x, num(1)));
  say(smt::mk_diseq(&ctx, x, num(3)));
  say(smt::mk_le(&ctx, sum({y, z}), num(9)));  // live, new occurrences
  snapshot level1 = take(ctx);
  push();
  // Fixing z turns y + z <= 9 into a bound on y; fixing y turns x + y <= z into a bound on x.
  say(smt::mk_eq(&ctx, z, num(5)));
  EXPECT_EQ(state(y).hi, 4);
  say(smt::mk_eq(&ctx, y, num(2)));
  EXPECT_EQ(state(x).hi, 3);
  EXPECT_TRUE(ctx.derived.live.empty());
  say(smt::mk_eq(&ctx, x, num(2)));
  EXPECT_TRUE(state(x).fixed);
  EXPECT_FALSE(smt::is_inconsistent(&ctx));
  pop();
  EXPECT_EQ(take(ctx), level1);
  push();
  say(smt::mk_eq(&ctx, x, num(3)));  // excluded: inconsistent at this level
  EXPECT_TRUE(smt::is_inconsistent(&ctx));
  pop();
  EXPECT_EQ(take(ctx), level1);
  // The bounds that the counting implies go back with their level: x + 2 <= y lifts y to 3,
  // then with x >= 5 to 7.
  push();
  say(smt::mk_le(&ctx, sum({x, num(2)}), y));
  EXPECT_FALSE(smt::refuted_by_counting(&ctx));
  EXPECT_EQ(state(y).implied_lo, 3);
  snapshot level2 = take(ctx);
  push();
  say(smt::mk_ge(&ctx, x, num(5)));
  EXPECT_FALSE(smt::refuted_by_counting(&ctx));
  EXPECT_EQ(state(y).implied_lo, 7);
  pop();
  EXPECT_EQ(take(ctx), level2);
  pop();
  EXPECT_EQ(take(ctx), level1);
  pop();
  EXPECT_EQ(take(ctx), base);
}

}  // namespace
