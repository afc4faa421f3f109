// The counting before Z3, linked without Z3: the bounds that difference constraints imply,
// the Hall intervals of groups of pairwise different variables, excluded values, and pops
// that give the tightened bounds back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simplifier.h"

namespace {

using smt::kNoHi;
using smt::kNoLo;
using smt::term;

// One assertion over the case's variables v0, v1, ...
struct fact {
  enum kind {
    le,         // vx + c <= vy
    lt,         // vx + c < vy
    ge,         // vx + c >= vy
    eq,         // vx + c = vy
    le_var,     // vx + v(c) <= vy
    ne,         // vx != vy
    sum_le,     // vx + vy <= c
    at_least,   // vx >= c
    at_most,    // vx <= c
    not_value,  // vx != c
    pin         // vx = c
  } k;
  // Indices into the case's variables; for le_var, c is also such an index rather than a constant.
  int x;
  long c = 0;
  int y = 0;
};

// Expected bounds of one variable; kNoLo and kNoHi stand for no bound on that side.
struct bound {
  int var;
  int64_t lo, hi;
};

// One scenario: its facts, whether counting refutes them, and the bounds to check when it does
// not.
struct counting_case {
  const char* name;
  int vars;
  std::vector<fact> facts;
  bool refuted;
  std::vector<bound> bounds;  // the bounds known afterwards, when not refuted
};

// Fixture on top of the simplifier fixture: it builds facts as terms, asserts them with say and
// reads the bounds that the counting layer derived.
struct Counting : smt_test::Simplifier {
  // Variables persist across cases and are only ever added, named v0, v1 and so on by their
  // position.
  void make_vars(int n) {
    while (static_cast<int>(v.size()) < n) v.push_back(var(("v" + std::to_string(v.size())).c_str()));
  }
  term build(const fact& f) {
    term x = v[f.x], y = v[f.y], c = num(f.c);
    switch (f.k) {
      case fact::le:
        return smt::mk_le(&ctx, sum({x, c}), y);
      case fact::lt:
        return smt::mk_lt(&ctx, sum({x, c}), y);
      case fact::ge:
        return smt::mk_ge(&ctx, sum({x, c}), y);
      case fact::eq:
        return smt::mk_eq(&ctx, sum({x, c}), y);
      case fact::le_var:
        return smt::mk_le(&ctx, sum({x, v[f.c]}), y);
      case fact::ne:
        return smt::mk_diseq(&ctx, x, y);
      case fact::sum_le:
        return smt::mk_le(&ctx, sum({x, y}), c);
      case fact::at_least:
        return smt::mk_ge(&ctx, x, c);
      case fact::at_most:
        return smt::mk_le(&ctx, x, c);
      case fact::not_value:
        return smt::mk_diseq(&ctx, x, c);
      case fact::pin:
        return smt::mk_eq(&ctx, x, c);
    }
    // Reached only for a kind outside the enum.
    return 0;
  }
  void say_all(const std::vector<fact>& facts) {
    for (const fact& f : facts) say(build(f));
  }
  // True when the counting layer finds the asserted facts impossible.
  bool refute() { return smt::refuted_by_counting(&ctx); }
  // The bounds the layer knows of a variable: its units' and the implied ones.
  int64_t lo(int i) { return std::max(state(v[i]).lo, state(v[i]).implied_lo); }
  int64_t hi(int i) { return std::min(state(v[i]).hi, state(v[i]).implied_hi); }

  std::vector<term> v;
};

// Each case runs in its own push and pop, so its facts and derived bounds are gone before the next
// case.
void run_cases(Counting* t, const std::vector<counting_case>& cases) {
  for (const counting_case& c : cases) {
    SCOPED_TRACE(c.name);
    t->push();
    t->make_vars(c.vars);
    t->say_all(c.facts);
    // A case the simplifier settles by itself would never reach the counting layer, so such a case
    // fails here.
    ASSERT_FALSE(smt::is_inconsistent(&t->ctx)) << "the simplifier alone decided the case";
    EXPECT_EQ(t->refute(), c.refuted);
    if (!c.refuted)
      for (const bound& b : c.bounds) {
        EXPECT_EQ(t->lo(b.var), b.lo) << "v" << b.var;
        EXPECT_EQ(t->hi(b.var), b.hi) << "v" << b.var;
      }
    t->pop();
  }
}

using fact_list = std::vector<fact>;

// vx >= lo and vx <= hi for each listed variable.
fact_list within(std::vector<int> vars, long lo, long hi) {
  fact_list f;
  for (int x : vars) {
    f.push_back({fact::at_least, x, lo});
    f.push_back({fact::at_most, x, hi});
  }
  return f;
}

// Every pair of the listed variables apart.
fact_list apart(std::vector<int> vars) {
  fact_list f;
  for (size_t i = 0; i < vars.size(); ++i)
    for (size_t j = 0; j < i; ++j) f.push_back({fact::ne, vars[i], 0, vars[j]});
  return f;
}

// Concatenates fact lists, with a's facts first.
fact_list operator+(fact_list a, const fact_list& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Worked cases: in the chain, v2 ≤ 10 gives v1 ≤ 9 and v0 ≤ 8, while v0 ≥ 0 gives v1 ≥ 1 and v2 ≥
// 2; with v0 + 4 ≥ v1, v1 ≤ 3 + 4 = 7 and v0 ≥ 0 - 4 = -4; with the offset equality, v0 ≥ 3 forces
// v1 ≥ 6, past its bound 5, so that case is refuted; in the strict case, v0 < v1 ≤ 5 leaves v0 ≤
// 4.
TEST_F(Counting, DifferencesTightenTheBounds) {
  // Removing 0, 1 and 3 from [0, 10] lifts v0 to 2 and so v1 to 3; removing 5 and 4 from [0, 5]
  // drops v1 to 3 and v0 to 2; removing 1 and 2 from [1, 3] leaves v0 only 3, but v1 ≤ 3 caps it
  // at 2. For the sum, v0 ≥ 2 and v1 ≥ 1 already exceed 2, yet counting refutes nothing and the
  // bounds stay. With two differences, v0 ≤ min(5 - 1, 5 - 2) = 3, and with v2 pinned to 4, v0 ≤
  // 10 - 4 = 6.
  run_cases(
      this,
      {
          {"chain inside its bounds",
           3,
           {{fact::at_least, 0, 0},
            {fact::at_most, 0, 10},
            {fact::at_most, 2, 10},
            {fact::le, 0, 1, 1},
            {fact::le, 1, 1, 2}},
           false,
           {{0, 0, 8}, {1, 1, 9}, {2, 2, 10}}},
          {"chain longer than its domain",
           4,
           within({0, 1, 2, 3}, 0, 2) +
               fact_list{{fact::le, 0, 1, 1}, {fact::le, 1, 1, 2}, {fact::le, 2, 1, 3}},
           true,
           {}},
          {"at most four apart",
           2,
           {{fact::ge, 0, 4, 1}, {fact::at_most, 0, 3}, {fact::at_least, 1, 0}},
           false,
           {{0, -4, 3}, {1, 0, 7}}},
          {"strict comparison", 2, {{fact::lt, 0, 0, 1}, {fact::at_most, 1, 5}}, false, {{0, kNoLo, 4}}},
          {"equality with an offset, out of range",
           2,
           {{fact::eq, 0, 3, 1}, {fact::at_most, 1, 5}, {fact::at_least, 0, 3}},
           true,
           {}},
          {"equality moves both bounds",
           2,
           within({0}, 0, 4) + fact_list{{fact::eq, 0, 3, 1}},
           false,
           {{0, 0, 4}, {1, 3, 7}}},
          {"excluded values lift the lower bound",
           2,
           within({0}, 0, 10) + fact_list{{fact::not_value, 0, 0},
                                          {fact::not_value, 0, 1},
                                          {fact::not_value, 0, 3},
                                          {fact::le, 0, 1, 1}},
           false,
           {{0, 2, 10}, {1, 3, kNoHi}}},
          {"excluded values lower the upper bound",
           2,
           within({1}, 0, 5) +
               fact_list{{fact::not_value, 1, 5}, {fact::not_value, 1, 4}, {fact::le, 0, 1, 1}},
           false,
           {{0, kNoLo, 2}, {1, 0, 3}}},
          {"excluded values empty a domain",
           2,
           within({0}, 1, 3) + fact_list{{fact::not_value, 0, 1},
                                         {fact::not_value, 0, 2},
                                         {fact::at_most, 1, 3},
                                         {fact::le, 0, 1, 1}},
           true,
           {}},
          {"no bounds, nothing to conclude",
           2,
           {{fact::le, 0, 1, 1}},
           false,
           {{0, kNoLo, kNoHi}, {1, kNoLo, kNoHi}}},
          {"cycle in a small domain",
           2,
           within({0}, 0, 5) + fact_list{{fact::le, 0, 1, 1}, {fact::le, 1, 1, 0}},
           true,
           {}},
          // Each round moves the bounds by one: the budget ends it, Z3 decides.
          {"cycle in a wide domain stops at the budget",
           2,
           within({0}, 0, 1000000000000) + fact_list{{fact::le, 0, 1, 1}, {fact::le, 1, 1, 0}},
           false,
           {}},
          {"a sum is no difference",
           2,
           {{fact::sum_le, 0, 2, 1}, {fact::at_least, 0, 2}, {fact::at_least, 1, 1}},
           false,
           {{0, 2, kNoHi}, {1, 1, kNoHi}}},
          {"one variable in two differences",
           3,
           {{fact::le, 0, 1, 1}, {fact::le, 0, 2, 2}, {fact::at_most, 1, 5}, {fact::at_most, 2, 5}},
           false,
           {{0, kNoLo, 3}}},
          {"a fixed variable inside a difference",
           3,
           {{fact::pin, 2, 4}, {fact::le_var, 0, 2, 1}, {fact::at_most, 1, 10}},
           false,
           {{0, kNoLo, 6}}},
      });
}

// Three pairwise different variables in two values are refuted, even inside a group of four or as
// a triangle of a larger component; a chain of pairs such as v0-v1 and v1-v2 is no group and needs
// only two values.
TEST_F(Counting, HallIntervalsOfPairwiseDifferentGroups) {
  // A pinned member removes its value from the others: v3 = 2 leaves {1, 3} to three variables and
  // is refuted, while v2 = 2 leaves {1, 3} to two and is not. In the squeezed case, v0 + 1 ≤ v3 ≤
  // 3 caps v0 to v2 at 2, which puts three variables in [1, 2]. Members bounded only from above
  // lie in no finite interval, so nothing is refuted.
  run_cases(
      this,
      {
          {"three in two values", 3, within({0, 1, 2}, 1, 2) + apart({0, 1, 2}), true, {}},
          {"three in three values", 3, within({0, 1, 2}, 1, 3) + apart({0, 1, 2}), false, {}},
          {"values excluded for every member",
           3,
           within({0, 1, 2}, 1, 4) + apart({0, 1, 2}) +
               fact_list{{fact::not_value, 0, 2},
                         {fact::not_value, 0, 3},
                         {fact::not_value, 1, 2},
                         {fact::not_value, 1, 3},
                         {fact::not_value, 2, 2},
                         {fact::not_value, 2, 3}},
           true,
           {}},
          // v0 {1,4}, v1 {1,3,4}, v2 {1,2,4}: v0 = 1, v1 = 3, v2 = 2.
          {"values excluded for some members only",
           3,
           within({0, 1, 2}, 1, 4) + apart({0, 1, 2}) +
               fact_list{{fact::not_value, 0, 2},
                         {fact::not_value, 0, 3},
                         {fact::not_value, 1, 2},
                         {fact::not_value, 2, 3}},
           false,
           {}},
          {"an interval inside a wider group",
           4,
           within({0, 1, 2}, 5, 6) + within({3}, 1, 10) + apart({0, 1, 2, 3}),
           true,
           {}},
          {"a wide member fits beside a full interval",
           3,
           within({0, 1}, 5, 6) + within({2}, 1, 10) + apart({0, 1, 2}),
           false,
           {}},
          // v0 = v2 = 1, v1 = 2.
          {"pairs that make no group", 3, within({0, 1, 2}, 1, 2) + apart({0, 1}) + apart({1, 2}), false, {}},
          {"a triangle inside a larger component",
           4,
           within({0, 1, 2, 3}, 1, 2) + apart({0, 1, 2}) + apart({2, 3}),
           true,
           {}},
          {"fixed variables enter as excluded values",
           4,
           fact_list{{fact::pin, 3, 2}} + within({0, 1, 2}, 1, 3) + apart({0, 1, 2, 3}),
           true,
           {}},
          {"fixed variables leave room enough",
           3,
           fact_list{{fact::pin, 2, 2}} + within({0, 1}, 1, 3) + apart({0, 1, 2}),
           false,
           {}},
          // Two links of three frames each, every hop one later: the first link
          // must fit into [1, 2].
          {"a group squeezed by differences",
           6,
           within({0, 1, 2, 3, 4, 5}, 1, 3) + apart({0, 1, 2}) + apart({3, 4, 5}) +
               fact_list{{fact::le, 0, 1, 3}, {fact::le, 1, 1, 4}, {fact::le, 2, 1, 5}},
           true,
           {}},
          {"members without a lower bound are never inside an interval",
           3,
           fact_list{{fact::at_most, 0, 1}, {fact::at_most, 1, 1}, {fact::at_most, 2, 1}} + apart({0, 1, 2}),
           false,
           {}},
      });
}

// At the base level, v1 ≤ 8 gives v0 ≤ 7 for good; each pushed level adds its own tightening,
// which pop undoes from the trail, back to the values of the level below.
TEST_F(Counting, PopGivesTightenedBoundsBack) {
  make_vars(2);
  say_all(within({0}, 0, 10) + fact_list{{fact::le, 0, 1, 1}, {fact::at_most, 1, 8}});
  EXPECT_FALSE(refute());
  EXPECT_EQ(hi(0), 7);  // at the base level: kept for good, not on the trail
  EXPECT_TRUE(ctx.derived.trail.empty());

  push();
  // v1 ≤ 5 gives v0 ≤ 4.
  say(build({fact::at_most, 1, 5}));
  EXPECT_FALSE(refute());
  EXPECT_EQ(hi(0), 4);
  push();
  say(build({fact::at_most, 1, 3}));
  // v1 ≤ 3 and v0 ≥ 1 give v0 ≤ 2 and v1 ≥ 2.
  say(build({fact::at_least, 0, 1}));
  EXPECT_FALSE(refute());
  EXPECT_EQ(hi(0), 2);
  EXPECT_EQ(lo(1), 2);
  pop();
  EXPECT_EQ(hi(0), 4);
  // v1's lower bound falls back to 1, implied by the base level's v0 ≥ 0.
  EXPECT_EQ(lo(1), 1);
  EXPECT_EQ(state(v[1]).implied_lo, 1);
  pop();
  EXPECT_EQ(hi(0), 7);
  EXPECT_EQ(state(v[0]).implied_hi, 7);
  EXPECT_EQ(state(v[1]).implied_lo, 1);
  EXPECT_TRUE(ctx.derived.trail.empty());

  // A level whose counting refutes it leaves the level below as it was.
  push();
  // v1 ≤ 0 contradicts the base level's implied v1 ≥ 1, so counting refutes the level.
  say(build({fact::at_most, 1, 0}));
  EXPECT_TRUE(refute());
  pop();
  EXPECT_FALSE(refute());
  EXPECT_EQ(hi(0), 7);
}

}  // namespace
