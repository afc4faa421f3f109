// The solver layer's operations, run on both the normal context and the pass-through one:
// results of small formulas, n-ary operations, printing, backtracking levels, models,
// inconsistency, the interrupt and the log.
#include "smt.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "smt_testing.h"
#include "support/test_support.h"
#include "test_support.h"

namespace {

using smt::term;
using smt_test::kinds;
using smt_test::make_context;

class SmtOps : public ::testing::TestWithParam<smt_test::kind> {
 public:
  void SetUp() override {
    ctx = make_context(GetParam());
    ynat = smt::mk_type(ctx, "int");
    for (const char* name : {"x", "y", "z"}) {
      decls.push_back(smt::mk_var_decl(ctx, name, ynat));
      vars.push_back(smt::mk_var_from_decl(ctx, decls.back()));
    }
  }
  void TearDown() override { smt::del_context(ctx); }

  term num(long v) { return smt::mk_num(ctx, v); }
  term x() { return vars[0]; }
  term y() { return vars[1]; }
  term z() { return vars[2]; }
  std::string printed(term t) {
    testing::internal::CaptureStdout();
    smt::pp_expr(ctx, t);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
  long value(int var, long unset = -999) {
    long v = unset;
    smt::get_int_value(smt::get_model(ctx), decls[var], &v);
    return v;
  }

  smt::context* ctx = nullptr;
  smt::type ynat = 0;
  std::vector<smt::decl> decls;
  std::vector<term> vars;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SmtOps, kinds(), smt_test::kind_name);

TEST_P(SmtOps, TypesAndDeclarations) {
  EXPECT_EQ(ynat, 1);
  EXPECT_EQ(smt::mk_type(ctx, "real"), 0);
  // The layer keeps its own copy of the name: one buffer serves every declaration.
  char buf[16] = "first";
  term a = smt::mk_var_from_decl(ctx, smt::mk_var_decl(ctx, buf, ynat));
  std::snprintf(buf, sizeof buf, "second");
  term b = smt::mk_var_from_decl(ctx, smt::mk_var_decl(ctx, buf, ynat));
  EXPECT_EQ(printed(a), "first");
  EXPECT_EQ(printed(b), "second");
}

// Each row builds a formula over x, y, z, asserts it alone, and expects the check result
// and, when the formula leaves x one choice, x's value.
struct formula_case {
  const char* what;
  std::function<term(SmtOps&)> build;
  int result;
  long x;  // -999: not checked
};

TEST_P(SmtOps, FormulaResults) {
  const std::vector<formula_case> cases = {
      {"eq with a sum",
       [](SmtOps& t) {
         term s[2] = {t.x(), t.num(2)};
         return smt::mk_eq(t.ctx, smt::mk_sum(t.ctx, s, 2), t.num(5));
       },
       1, 3},
      {"sum of many in order",
       [](SmtOps& t) {
         term s[4] = {t.x(), t.y(), t.z(), t.num(-4)};
         term parts[3] = {smt::mk_eq(t.ctx, smt::mk_sum(t.ctx, s, 4), t.num(6)),
                          smt::mk_eq(t.ctx, t.y(), t.num(2)), smt::mk_eq(t.ctx, t.z(), t.num(5))};
         return smt::mk_and(t.ctx, parts, 3);
       },
       1, 3},
      {"sub: first minus the others",
       [](SmtOps& t) {
         term s[3] = {t.x(), t.y(), t.z()};
         term parts[3] = {smt::mk_eq(t.ctx, smt::mk_sub(t.ctx, s, 3), t.num(1)),
                          smt::mk_eq(t.ctx, t.y(), t.num(4)), smt::mk_eq(t.ctx, t.z(), t.num(2))};
         return smt::mk_and(t.ctx, parts, 3);
       },
       1, 7},
      {"le and ge meet",
       [](SmtOps& t) {
         term parts[2] = {smt::mk_le(t.ctx, t.x(), t.num(-2)), smt::mk_ge(t.ctx, t.x(), t.num(-2))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       1, -2},
      {"lt and gt leave one",
       [](SmtOps& t) {
         term parts[2] = {smt::mk_lt(t.ctx, t.x(), t.num(3)), smt::mk_gt(t.ctx, t.x(), t.num(1))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       1, 2},
      {"lt and gt leave none",
       [](SmtOps& t) {
         term parts[2] = {smt::mk_lt(t.ctx, t.x(), t.num(3)), smt::mk_gt(t.ctx, t.x(), t.num(2))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       -1, -999},
      {"diseq in a two-value range",
       [](SmtOps& t) {
         term parts[3] = {smt::mk_diseq(t.ctx, t.x(), t.num(0)), smt::mk_ge(t.ctx, t.x(), t.num(0)),
                          smt::mk_le(t.ctx, t.x(), t.num(1))};
         return smt::mk_and(t.ctx, parts, 3);
       },
       1, 1},
      {"diseq of a term with itself", [](SmtOps& t) { return smt::mk_diseq(t.ctx, t.x(), t.x()); }, -1, -999},
      {"eq between variables",
       [](SmtOps& t) {
         term parts[2] = {smt::mk_eq(t.ctx, t.x(), t.y()), smt::mk_eq(t.ctx, t.y(), t.num(8))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       1, 8},
      {"ite on an integer, then branch",
       [](SmtOps& t) {
         term neg[2] = {t.num(0), t.x()};
         term parts[2] = {smt::mk_eq(t.ctx,
                                     smt::mk_ite(t.ctx, smt::mk_gt(t.ctx, t.y(), t.num(0)), t.x(),
                                                 smt::mk_sub(t.ctx, neg, 2)),
                                     t.num(5)),
                          smt::mk_eq(t.ctx, t.y(), t.num(1))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       1, 5},
      {"ite on an integer, else branch",
       [](SmtOps& t) {
         term neg[2] = {t.num(0), t.x()};
         term parts[2] = {smt::mk_eq(t.ctx,
                                     smt::mk_ite(t.ctx, smt::mk_gt(t.ctx, t.y(), t.num(0)), t.x(),
                                                 smt::mk_sub(t.ctx, neg, 2)),
                                     t.num(5)),
                          smt::mk_eq(t.ctx, t.y(), t.num(-1))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       1, -5},
      {"ite on formulas",
       [](SmtOps& t) {
         term parts[2] = {smt::mk_ite(t.ctx, smt::mk_gt(t.ctx, t.y(), t.num(0)),
                                      smt::mk_eq(t.ctx, t.x(), t.num(1)), smt::mk_eq(t.ctx, t.x(), t.num(2))),
                          smt::mk_eq(t.ctx, t.y(), t.num(0))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       1, 2},
      {"or picks the only possible member",
       [](SmtOps& t) {
         term alts[3] = {smt::mk_false(t.ctx), smt::mk_diseq(t.ctx, t.x(), t.x()),
                         smt::mk_eq(t.ctx, t.x(), t.num(4))};
         return smt::mk_or(t.ctx, alts, 3);
       },
       1, 4},
      {"or of impossible members",
       [](SmtOps& t) {
         term alts[2] = {smt::mk_gt(t.ctx, t.x(), t.x()), smt::mk_false(t.ctx)};
         return smt::mk_or(t.ctx, alts, 2);
       },
       -1, -999},
      {"and with a false member",
       [](SmtOps& t) {
         term parts[2] = {smt::mk_eq(t.ctx, t.x(), t.num(1)), smt::mk_false(t.ctx)};
         return smt::mk_and(t.ctx, parts, 2);
       },
       -1, -999},
      {"true", [](SmtOps& t) { return smt::mk_true(t.ctx); }, 1, -999},
      {"false", [](SmtOps& t) { return smt::mk_false(t.ctx); }, -1, -999},
      {"empty and is true", [](SmtOps& t) { return smt::mk_and(t.ctx, nullptr, 0); }, 1, -999},
      {"empty or is false", [](SmtOps& t) { return smt::mk_or(t.ctx, nullptr, 0); }, -1, -999},
      {"empty sum is 0", [](SmtOps& t) { return smt::mk_eq(t.ctx, t.x(), smt::mk_sum(t.ctx, nullptr, 0)); },
       1, 0},
      {"empty sub is 0", [](SmtOps& t) { return smt::mk_eq(t.ctx, smt::mk_sub(t.ctx, nullptr, 0), t.x()); },
       1, 0},
      {"sum of one is the member",
       [](SmtOps& t) {
         term one[1] = {t.x()};
         return smt::mk_eq(t.ctx, smt::mk_sum(t.ctx, one, 1), t.num(-6));
       },
       1, -6},
      {"sub of one is the member, not its negation",
       [](SmtOps& t) {
         term one[1] = {t.x()};
         return smt::mk_eq(t.ctx, smt::mk_sub(t.ctx, one, 1), t.num(6));
       },
       1, 6},
      {"large constants",
       [](SmtOps& t) {
         term s[2] = {t.x(), t.num(LONG_MAX)};
         return smt::mk_eq(t.ctx, smt::mk_sum(t.ctx, s, 2), t.num(LONG_MAX - 10));
       },
       1, -10},
  };
  for (const formula_case& c : cases) {
    SCOPED_TRACE(c.what);
    smt::push(ctx);
    smt::assert_formula(ctx, c.build(*this));
    EXPECT_EQ(smt::check(ctx), c.result);
    if (c.result == 1) {
      ASSERT_NE(smt::get_model(ctx), nullptr);
      if (c.x != -999) {
        EXPECT_EQ(value(0), c.x);
      }
    } else {
      EXPECT_EQ(smt::get_model(ctx), nullptr);
    }
    smt::pop(ctx);
  }
}

TEST_P(SmtOps, NaryOperationsOfOneAndNoMember) {
  term one[1] = {x()};
  EXPECT_EQ(smt::mk_sum(ctx, one, 1), x());
  EXPECT_EQ(smt::mk_sub(ctx, one, 1), x());
  term f = smt::mk_gt(ctx, x(), y());
  term fs[1] = {f};
  EXPECT_EQ(smt::mk_and(ctx, fs, 1), f);
  EXPECT_EQ(smt::mk_or(ctx, fs, 1), f);
  EXPECT_EQ(smt::mk_and(ctx, nullptr, 0), smt::mk_true(ctx));
  EXPECT_EQ(smt::mk_or(ctx, nullptr, 0), smt::mk_false(ctx));
  EXPECT_EQ(printed(smt::mk_sum(ctx, nullptr, 0)), "0");
  EXPECT_EQ(printed(smt::mk_sub(ctx, nullptr, 0)), "0");
}

TEST_P(SmtOps, PrintsSmtLib) {
  struct row {
    std::function<term(SmtOps&)> build;
    const char* text;
  };
  const std::vector<row> rows = {
      {[](SmtOps& t) { return t.num(42); }, "42"},
      {[](SmtOps& t) { return t.num(-5); }, "(- 5)"},
      {[](SmtOps& t) { return t.num(LONG_MIN); }, "(- 9223372036854775808)"},
      {[](SmtOps& t) { return smt::mk_true(t.ctx); }, "true"},
      {[](SmtOps& t) { return smt::mk_false(t.ctx); }, "false"},
      {[](SmtOps& t) {
         term s[3] = {t.x(), t.num(1), t.y()};
         return smt::mk_sum(t.ctx, s, 3);
       },
       "(+ x 1 y)"},
      {[](SmtOps& t) {
         term s[3] = {t.z(), t.y(), t.x()};
         return smt::mk_sub(t.ctx, s, 3);
       },
       "(- z y x)"},
      {[](SmtOps& t) { return smt::mk_eq(t.ctx, t.x(), t.y()); }, "(= x y)"},
      {[](SmtOps& t) { return smt::mk_diseq(t.ctx, t.x(), t.num(0)); }, "(distinct x 0)"},
      {[](SmtOps& t) { return smt::mk_le(t.ctx, t.x(), t.y()); }, "(<= x y)"},
      {[](SmtOps& t) { return smt::mk_lt(t.ctx, t.x(), t.y()); }, "(< x y)"},
      {[](SmtOps& t) { return smt::mk_gt(t.ctx, t.x(), t.y()); }, "(> x y)"},
      {[](SmtOps& t) { return smt::mk_ge(t.ctx, t.x(), t.y()); }, "(>= x y)"},
      {[](SmtOps& t) {
         term s[2] = {t.x(), t.num(4)};
         term parts[2] = {smt::mk_ge(t.ctx, smt::mk_sum(t.ctx, s, 2), t.y()),
                          smt::mk_gt(t.ctx, t.x(), t.num(0))};
         return smt::mk_and(t.ctx, parts, 2);
       },
       "(and (>= (+ x 4) y) (> x 0))"},
      {[](SmtOps& t) {
         term alts[2] = {smt::mk_eq(t.ctx, t.x(), t.num(1)), smt::mk_true(t.ctx)};
         return smt::mk_or(t.ctx, alts, 2);
       },
       "(or (= x 1) true)"},
      {[](SmtOps& t) { return smt::mk_ite(t.ctx, smt::mk_gt(t.ctx, t.x(), t.num(0)), t.y(), t.num(-1)); },
       "(ite (> x 0) y (- 1))"},
      {[](SmtOps& t) { return smt::mk_var_from_decl(t.ctx, smt::mk_var_decl(t.ctx, "offset_3_7", t.ynat)); },
       "offset_3_7"},
      {[](SmtOps& t) { return smt::mk_var_from_decl(t.ctx, smt::mk_var_decl(t.ctx, "two words", t.ynat)); },
       "|two words|"},
      {[](SmtOps& t) { return smt::mk_var_from_decl(t.ctx, smt::mk_var_decl(t.ctx, "7up", t.ynat)); },
       "|7up|"},
  };
  for (const row& r : rows) EXPECT_EQ(printed(r.build(*this)), r.text);
}

TEST_P(SmtOps, PopUndoesTheLevelsAssertions) {
  smt::assert_formula(ctx, smt::mk_ge(ctx, x(), num(0)));
  smt::assert_formula(ctx, smt::mk_le(ctx, x(), num(2)));
  smt::push(ctx);
  smt::assert_formula(ctx, smt::mk_gt(ctx, x(), num(1)));
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(0), 2);
  smt::push(ctx);
  smt::assert_formula(ctx, smt::mk_lt(ctx, x(), num(2)));
  EXPECT_EQ(smt::check(ctx), -1);
  smt::pop(ctx);  // x < 2 goes
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(0), 2);
  smt::pop(ctx);  // x > 1 goes
  smt::assert_formula(ctx, smt::mk_lt(ctx, x(), num(1)));
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(0), 0);
  smt::pop(ctx);  // no level open: nothing to undo
  EXPECT_EQ(smt::check(ctx), 1);
}

TEST_P(SmtOps, PopReleasesTermsMadeSinceItsPush) {
  term kept = smt::mk_gt(ctx, x(), num(3));
  smt::push(ctx);
  term made = smt::mk_eq(ctx, y(), num(1));
  smt::assert_formula(ctx, made);
  smt::pop(ctx);
  // The slot of a released term is handed out again; terms made before the push and the
  // variables stay valid.
  EXPECT_EQ(smt::mk_num(ctx, 9), made - 1);
  EXPECT_EQ(printed(kept), "(> x 3)");
  EXPECT_EQ(printed(y()), "y");
  smt::assert_formula(ctx, kept);
  smt::assert_formula(ctx, smt::mk_lt(ctx, x(), num(5)));
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(0), 4);
}

TEST_P(SmtOps, ModelReadBack) {
  smt::decl unused = smt::mk_var_decl(ctx, "unused", ynat);
  EXPECT_EQ(smt::get_model(ctx), nullptr);  // no check yet
  smt::assert_formula(ctx, smt::mk_eq(ctx, x(), num(-7)));
  smt::assert_formula(ctx, smt::mk_eq(ctx, y(), num(3000000000L)));
  ASSERT_EQ(smt::check(ctx), 1);
  smt::model* m = smt::get_model(ctx);
  ASSERT_NE(m, nullptr);
  long lv = 0;
  EXPECT_EQ(smt::get_int_value(m, decls[0], &lv), 1);
  EXPECT_EQ(lv, -7);
  int iv = 0;
  EXPECT_EQ(smt::get_int_value(m, decls[0], &iv), 1);
  EXPECT_EQ(iv, -7);
  // A value that does not fit an int leaves the int unchanged; a long takes it.
  iv = 11;
  EXPECT_EQ(smt::get_int_value(m, decls[1], &iv), 0);
  EXPECT_EQ(iv, 11);
  EXPECT_EQ(smt::get_int_value(m, decls[1], &lv), 1);
  EXPECT_EQ(lv, 3000000000L);
  // A variable that no assertion mentions has no value; the target keeps its content.
  lv = 55;
  EXPECT_EQ(smt::get_int_value(m, unused, &lv), 0);
  EXPECT_EQ(lv, 55);
  EXPECT_EQ(smt::get_int_value(m, 0, &lv), 0);
  EXPECT_EQ(smt::get_int_value(nullptr, decls[0], &lv), 0);
  EXPECT_EQ(lv, 55);
  // An unsatisfiable check leaves no model.
  smt::assert_formula(ctx, smt::mk_gt(ctx, x(), num(0)));
  EXPECT_EQ(smt::check(ctx), -1);
  EXPECT_EQ(smt::get_model(ctx), nullptr);
}

// A model value beyond a long is not given, even for a variable whose domain the layer
// knows: any value of that domain would break the constraint Z3 solved.
TEST_P(SmtOps, ModelValueBeyondALongIsNotGiven) {
  smt::assert_formula(ctx, smt::mk_ge(ctx, x(), num(0)));
  smt::assert_formula(ctx, smt::mk_ge(ctx, y(), num(0)));
  smt::assert_formula(ctx, smt::mk_le(ctx, y(), num(0)));
  term s[2] = {x(), y()};
  smt::assert_formula(ctx, smt::mk_gt(ctx, smt::mk_sum(ctx, s, 2), num(LONG_MAX)));  // x > LONG_MAX
  ASSERT_EQ(smt::check(ctx), 1);
  long lv = 55;
  EXPECT_EQ(smt::get_int_value(smt::get_model(ctx), decls[0], &lv), 0);
  EXPECT_EQ(lv, 55);
  EXPECT_EQ(smt::get_int_value(smt::get_model(ctx), decls[1], &lv), 1);
  EXPECT_EQ(lv, 0);
}

TEST_P(SmtOps, Inconsistent) {
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  smt::assert_formula(ctx, smt::mk_ge(ctx, x(), num(0)));
  smt::push(ctx);
  smt::assert_formula(ctx, smt::mk_false(ctx));
  EXPECT_EQ(smt::inconsistent(ctx), 1);
  smt::push(ctx);
  EXPECT_EQ(smt::inconsistent(ctx), 1);  // deeper levels stay inconsistent
  EXPECT_EQ(smt::check(ctx), -1);
  smt::pop(ctx);
  EXPECT_EQ(smt::inconsistent(ctx), 1);
  smt::pop(ctx);
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  // An unsatisfiable check makes the context inconsistent up to the pop of its level.
  smt::push(ctx);
  term s[2] = {x(), y()};
  smt::assert_formula(ctx, smt::mk_lt(ctx, smt::mk_sum(ctx, s, 2), x()));
  smt::assert_formula(ctx, smt::mk_ge(ctx, y(), num(0)));
  EXPECT_EQ(smt::check(ctx), -1);
  EXPECT_EQ(smt::inconsistent(ctx), 1);
  smt::pop(ctx);
  EXPECT_EQ(smt::inconsistent(ctx), 0);
  EXPECT_EQ(smt::check(ctx), 1);
}

// ---- interrupt ----

smt::context* alarm_target = nullptr;
volatile sig_atomic_t alarm_struck = 0;

extern "C" void on_alarm(int) {
  alarm_struck = 1;
  smt::interrupt(alarm_target);
}

// The CPU time that the calling thread has used, in seconds.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Sends `signal` to the process once the calling thread has used `seconds` more of CPU time:
// a signal that lands inside a search of that thread's, however loaded the machine, where a
// clock on the wall may strike before the search has begun.
timer_t signal_after_cpu_time(int signal, double seconds) {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = signal;
  timer_t timer{};
  EXPECT_EQ(timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer), 0);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(seconds);
  when.it_value.tv_nsec = static_cast<long>((seconds - static_cast<double>(when.it_value.tv_sec)) * 1e9);
  EXPECT_EQ(timer_settime(timer, 0, &when, nullptr), 0);
  return timer;
}

// n + 1 pigeons in n holes: far beyond a few seconds of Z3's search for n = 10. Each pair
// is kept apart by a disjunction, which the normal context's counting does not read (it
// refutes pairwise disequalities at once), so that both kinds of context leave it to Z3.
void assert_pigeonhole(smt::context* ctx, int n) {
  smt::type ynat = smt::mk_type(ctx, "int");
  std::vector<term> p;
  char name[32];
  for (int i = 0; i <= n; ++i) {
    std::snprintf(name, sizeof name, "pigeon_%d", i);
    p.push_back(smt::mk_var_from_decl(ctx, smt::mk_var_decl(ctx, name, ynat)));
    smt::assert_formula(ctx, smt::mk_ge(ctx, p.back(), smt::mk_num(ctx, 1)));
    smt::assert_formula(ctx, smt::mk_le(ctx, p.back(), smt::mk_num(ctx, n)));
    for (int j = 0; j < i; ++j) {
      term apart[2] = {smt::mk_lt(ctx, p[i], p[j]), smt::mk_gt(ctx, p[i], p[j])};
      smt::assert_formula(ctx, smt::mk_or(ctx, apart, 2));
    }
  }
}

TEST_P(SmtOps, AlarmInterruptsARunningCheck) {
  smt::push(ctx);
  assert_pigeonhole(ctx, 10);
  alarm_target = ctx;
  struct sigaction sa = {}, old = {};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  alarm_struck = 0;
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  // The alarm strikes after a second of the search.
  timer_t alarm_clock = signal_after_cpu_time(SIGALRM, 1.0);
  int result = smt::check(ctx);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_seconds = thread_cpu_seconds() - cpu_start;
  timer_delete(alarm_clock);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(alarm_struck, 1);
  EXPECT_GT(seconds, 0.5);
  EXPECT_GT(cpu_seconds, 0.5);
  // Soon after the alarm, in the search's own time, which no load on the machine stretches; the
  // time on the wall only guards a check that the alarm does not end.
  EXPECT_LT(cpu_seconds, 4.0);
  EXPECT_LT(seconds, 120.0);
  EXPECT_EQ(smt::inconsistent(ctx), 0);  // undecided is not unsatisfiable
  smt::pop(ctx);
  // The next check is not disturbed by the spent request.
  smt::assert_formula(ctx, smt::mk_eq(ctx, x(), num(2)));
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(0), 2);
}

TEST_P(SmtOps, InterruptBeforeACheckStopsThatCheckOnly) {
  smt::assert_formula(ctx, smt::mk_eq(ctx, x(), num(2)));
  term s[2] = {x(), y()};
  smt::assert_formula(ctx, smt::mk_eq(ctx, smt::mk_sum(ctx, s, 2), num(5)));
  smt::interrupt(ctx);
  EXPECT_EQ(smt::check(ctx), 0);
  EXPECT_EQ(smt::get_model(ctx), nullptr);
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(value(1), 3);
  smt::interrupt(ctx);
  smt::interrupt(ctx);  // requests do not add up
  EXPECT_EQ(smt::check(ctx), 0);
  EXPECT_EQ(smt::check(ctx), 1);
  smt::interrupt(nullptr);  // no context: nothing happens
}

// Z3 leaves SIGINT alone: during a check it ends the process as anywhere else. On the
// pass-through context, whose pigeonhole check Z3 alone searches for long.
TEST(SmtSignal, SigintDuringACheckEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_DFL);
        smt::context* c = smt::mk_context_pass_through();
        assert_pigeonhole(c, 10);
        signal_after_cpu_time(SIGINT, 0.3);  // a third of a second into the search
        std::exit(smt::check(c) + 10);       // a check that returns instead: 9, 10 or 11
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// A request that arrives once Z3 has answered, before the check returns: the check keeps
// Z3's answer and the request stops the next check instead of being lost.
extern "C" void interrupt_once(smt::context* ctx) {
  smt::set_after_z3_hook(ctx, nullptr);
  smt::interrupt(ctx);
}

TEST_P(SmtOps, InterruptAtTheEndOfACheckStopsTheNextOne) {
  term s[2] = {x(), y()};
  smt::assert_formula(ctx, smt::mk_le(ctx, smt::mk_sum(ctx, s, 2), num(5)));  // live: Z3 is called
  smt::assert_formula(ctx, smt::mk_ge(ctx, x(), num(4)));
  smt::assert_formula(ctx, smt::mk_ge(ctx, y(), num(1)));
  smt::set_after_z3_hook(ctx, interrupt_once);
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(smt::last_check_stats(ctx).z3_called, 1);
  EXPECT_EQ(value(0), 4);
  EXPECT_EQ(smt::check(ctx), 0);
  EXPECT_EQ(smt::check(ctx), 1);
  // The same for an unsatisfiable answer.
  smt::push(ctx);
  smt::assert_formula(ctx, smt::mk_ge(ctx, smt::mk_sum(ctx, s, 2), num(6)));
  smt::set_after_z3_hook(ctx, interrupt_once);
  EXPECT_EQ(smt::check(ctx), -1);
  smt::pop(ctx);
  EXPECT_EQ(smt::check(ctx), 0);
  EXPECT_EQ(smt::check(ctx), 1);
}

// Waits for the flag; true when it was set. The two minutes only guard a hang: no load on the
// machine keeps a thread from running that long.
bool wait_for(const std::atomic<bool>& flag) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!flag && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

// Holds the watcher once between finding a request pending and looking whether a check runs,
// until the test has started its next check and that check has had time to reach Z3's search.
std::atomic<bool> watcher_held{false}, next_check_started{false};
extern "C" void hold_watcher_until_next_check(smt::context* ctx) {
  smt::set_watcher_hook(ctx, nullptr);
  watcher_held = true;
  wait_for(next_check_started);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A request that one check has spent leaves the next one alone, however late the watcher
// looks at it.
TEST_P(SmtOps, SpentRequestLeavesTheNextCheckAlone) {
  smt::push(ctx);
  assert_pigeonhole(ctx, 6);  // a tenth of a second of Z3's search
  watcher_held = false;
  next_check_started = false;
  smt::set_watcher_hook(ctx, hold_watcher_until_next_check);
  smt::interrupt(ctx);
  ASSERT_TRUE(wait_for(watcher_held));
  EXPECT_EQ(smt::check(ctx), 0);  // spends the request
  next_check_started = true;
  EXPECT_EQ(smt::check(ctx), -1);
  EXPECT_EQ(smt::last_check_stats(ctx).z3_called, 1);
  smt::pop(ctx);
}

// Once Z3's call has returned, before the check counts it as ended, makes a request and waits
// until the watcher has found it pending: the watcher, which looks at the call under the lock
// that the check needs to end it, finds the call running and interrupts Z3 after its answer.
std::atomic<bool> watcher_found{false};
extern "C" void note_watcher(smt::context* ctx) {
  smt::set_watcher_hook(ctx, nullptr);
  watcher_found = true;
}
extern "C" void request_once_z3_returned(smt::context* ctx) {
  smt::set_z3_returned_hook(ctx, nullptr);
  smt::interrupt(ctx);
  wait_for(watcher_found);
}

// A request made during Z3's call that the watcher passes on only once Z3 has answered: the
// answer stands, the request stops the next check, and the check after that uses Z3 as
// before (a push and a model read).
TEST_P(SmtOps, RequestThatReachesZ3AfterItAnsweredStopsTheNextCheck) {
  smt::push(ctx);
  assert_pigeonhole(ctx, 6);
  watcher_found = false;
  smt::set_watcher_hook(ctx, note_watcher);
  smt::set_z3_returned_hook(ctx, request_once_z3_returned);
  EXPECT_EQ(smt::check(ctx), -1);
  ASSERT_TRUE(watcher_found) << "the watcher did not find the request";
  EXPECT_EQ(smt::check(ctx), 0);
  smt::pop(ctx);
  term s[2] = {x(), y()};
  smt::assert_formula(ctx, smt::mk_le(ctx, smt::mk_sum(ctx, s, 2), num(5)));
  smt::assert_formula(ctx, smt::mk_ge(ctx, x(), num(4)));
  smt::assert_formula(ctx, smt::mk_ge(ctx, y(), num(1)));
  EXPECT_EQ(smt::check(ctx), 1);
  EXPECT_EQ(smt::last_check_stats(ctx).z3_called, 1);
  EXPECT_EQ(value(0), 4);
  EXPECT_EQ(value(1), 1);
}

// The threads of this process, by their ids in /proc.
std::set<std::string> task_ids() {
  std::set<std::string> ids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(e.path().filename());
  return ids;
}

// One field of a thread's /proc status ("SigBlk", "State"), empty when there is none.
std::string task_status(const std::string& tid, const std::string& field) {
  std::ifstream in("/proc/self/task/" + tid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return line.substr(field.size() + 1);
  return "";
}

// The signals that a thread blocks (bit n - 1 for signal n), once it waits for its first
// byte: a new thread runs with every signal blocked until the C library gives it the mask
// that it inherits.
unsigned long long blocked_signals_when_waiting(const std::string& tid) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // guards a hang only
  while (task_status(tid, "State").find('S') == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return std::strtoull(task_status(tid, "SigBlk").c_str(), nullptr, 16);
}

// The alarm's handler and Ctrl-C must run on the thread that checks: the watcher thread
// blocks every signal, also when the thread that makes the context blocks none.
TEST(SmtSignal, WatcherThreadBlocksEverySignal) {
  std::set<std::string> before = task_ids();
  smt::context* c = smt::mk_context();
  std::set<std::string> added;
  for (const std::string& id : task_ids())
    if (!before.count(id)) added.insert(id);
  ASSERT_EQ(added.size(), 1u) << "the context starts one thread";
  unsigned long long mask = blocked_signals_when_waiting(*added.begin());
  for (int sig = 1; sig < 32; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) {
      EXPECT_TRUE(mask >> (sig - 1) & 1) << "signal " << sig << " is not blocked";
    }
  smt::del_context(c);
  sigset_t mine;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mine), 0);
  EXPECT_EQ(sigismember(&mine, SIGALRM), 0) << "the caller's own mask is given back";
}

// ---- the log ----

using test_support::read_file;

TEST_P(SmtOps, LogRecordsTheCallsAsTheyHappen) {
  smt::context* c = make_context(GetParam());
  std::string path = test_support::temp_dir() + "/log.log";
  ASSERT_EQ(smt::enable_log_file(c, path.c_str()), 1);
  smt::type ty = smt::mk_type(c, "int");
  term a = smt::mk_var_from_decl(c, smt::mk_var_decl(c, "a", ty));
  term b = smt::mk_var_from_decl(c, smt::mk_var_decl(c, "b c", ty));
  term s[2] = {a, smt::mk_num(c, 1)};
  smt::assert_formula(c, smt::mk_le(c, smt::mk_sum(c, s, 2), b));
  smt::push(c);
  smt::assert_formula(c, smt::mk_eq(c, a, smt::mk_num(c, -3)));
  // Written as it happens: the file holds everything up to here before the context ends.
  EXPECT_EQ(read_file(path),
            "(set-logic QF_LIA)\n(declare-fun a () Int)\n(declare-fun |b c| () Int)\n"
            "(assert (<= (+ a 1) |b c|))\n(push 1)\n(assert (= a (- 3)))\n");
  smt::check(c);
  smt::pop(c);
  smt::del_context(c);
  EXPECT_EQ(read_file(path),
            "(set-logic QF_LIA)\n(declare-fun a () Int)\n(declare-fun |b c| () Int)\n"
            "(assert (<= (+ a 1) |b c|))\n(push 1)\n(assert (= a (- 3)))\n(check-sat)\n(pop 1)\n");
}

TEST(SmtLog, UnwritableLogFileIsRefused) {
  smt::context* c = smt::mk_context();
  EXPECT_EQ(smt::enable_log_file(c, "/nonexistent-dir/x.log"), 0);
  smt::assert_formula(c, smt::mk_true(c));
  EXPECT_EQ(smt::check(c), 1);
  smt::del_context(c);
}

// Declarations, assertions (one of them a long line), levels and checks: the checks' answers,
// which tell whether a run whose log failed went on unchanged.
std::string log_some_commands(smt::context* c) {
  smt::type ty = smt::mk_type(c, "int");
  std::vector<term> v;
  for (const char* name : {"a", "b", "c d"})
    v.push_back(smt::mk_var_from_decl(c, smt::mk_var_decl(c, name, ty)));
  std::vector<term> alternatives;
  for (long k = 0; k < 40; ++k) alternatives.push_back(smt::mk_eq(c, v[0], smt::mk_num(c, 1000 * k - 7)));
  smt::assert_formula(c, smt::mk_or(c, alternatives.data(), alternatives.size()));
  smt::assert_formula(c, smt::mk_lt(c, v[0], v[1]));
  std::string answers = std::to_string(smt::check(c));
  smt::push(c);
  smt::assert_formula(c, smt::mk_lt(c, v[1], v[2]));
  smt::assert_formula(c, smt::mk_lt(c, v[2], v[0]));
  answers += " " + std::to_string(smt::check(c));
  smt::pop(c);
  smt::assert_formula(c, smt::mk_eq(c, v[2], smt::mk_num(c, -5)));
  return answers + " " + std::to_string(smt::check(c));
}

// The exit status of `body` run in a child process whose files are limited to `limit` bytes,
// with SIGXFSZ at `disposition`; 128 + the signal that ended it.
int under_file_size_limit(long limit, void (*disposition)(int), const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, disposition);
    const struct rlimit bytes = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    _exit(setrlimit(RLIMIT_FSIZE, &bytes) == 0 ? body() : 126);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file-size limit cuts a write short where it crosses the limit, and fails the write that
// starts at it, with SIGXFSZ (held by the layer: at its default it would end the process). The
// log keeps the whole lines before that write, ends there, and says so; the checks go on alike
// and the mask is given back.
TEST(SmtLog, FileSizeLimitLeavesWholeLines) {
  const std::string dir = test_support::temp_dir(), path = dir + "/limited.log";
  smt::context* c = smt::mk_context();
  ASSERT_EQ(smt::enable_log_file(c, path.c_str()), 1);
  const std::string answers = log_some_commands(c);
  smt::del_context(c);
  ASSERT_EQ(answers, "1 -1 1");
  const std::string whole = read_file(path);
  const size_t first_end = whole.find('\n') + 1, long_start = whole.find("(assert (or");
  const size_t long_end = whole.find('\n', long_start) + 1;
  ASSERT_GT(long_end - long_start, 400u);
  const struct {
    const char* where;
    size_t limit;
  } limits[] = {
      {"nothing", 0},
      {"inside the first line", 5},
      {"at the end of the first line", first_end},
      {"inside the long line", long_start + 300},
      {"at the end of the long line", long_end},
      {"inside the last line", whole.size() - 1},
      {"beyond the log", whole.size()},
  };
  for (const auto& row : limits)
    for (void (*disposition)(int) : {SIG_DFL, SIG_IGN}) {
      SCOPED_TRACE(std::string(row.where) + (disposition == SIG_IGN ? ", SIGXFSZ ignored" : ""));
      const int status = under_file_size_limit(static_cast<long>(row.limit), disposition, [&] {
        smt::context* limited = smt::mk_context();
        if (smt::enable_log_file(limited, path.c_str()) != 1) return 2;
        if (log_some_commands(limited) != answers) return 3;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        if (sigismember(&mask, SIGXFSZ)) return 4;
        return 10 + smt::log_failed(limited);
      });
      EXPECT_EQ(status, row.limit < whole.size() ? 11 : 10);
      EXPECT_EQ(read_file(path), test_support::whole_lines_within(whole, row.limit));
    }
}

TEST_P(SmtOps, Z3ReplaysTheLogToTheSameResults) {
  if (!test_support::tool_present("z3")) GTEST_SKIP() << "z3 is not on PATH; the replay test needs it";
  smt::context* c = make_context(GetParam());
  std::string dir = test_support::temp_dir(), path = dir + "/replay.log";
  ASSERT_EQ(smt::enable_log_file(c, path.c_str()), 1);
  smt::type ty = smt::mk_type(c, "int");
  std::vector<term> o;
  for (const char* name : {"offset_1_1", "offset_2_1", "offset_2_2", "q r"}) {
    o.push_back(smt::mk_var_from_decl(c, smt::mk_var_decl(c, name, ty)));
    smt::assert_formula(c, smt::mk_ge(c, o.back(), smt::mk_num(c, 0)));
    smt::assert_formula(c, smt::mk_le(c, o.back(), smt::mk_num(c, 2)));
  }
  std::vector<int> results;
  results.push_back(smt::check(c));
  smt::assert_formula(c, smt::mk_gt(c, o[0], smt::mk_num(c, 0)));
  smt::assert_formula(c, smt::mk_diseq(c, o[0], o[1]));
  term hop[2] = {o[1], smt::mk_num(c, 1)};
  smt::assert_formula(c, smt::mk_le(c, smt::mk_sum(c, hop, 2), o[2]));
  results.push_back(smt::check(c));
  smt::push(c);
  smt::assert_formula(c, smt::mk_eq(c, o[0], smt::mk_num(c, 1)));
  smt::assert_formula(c, smt::mk_eq(c, o[1], smt::mk_num(c, 1)));  // clashes with the diseq
  results.push_back(smt::check(c));
  smt::pop(c);
  smt::push(c);
  term d[3] = {o[2], o[1], o[3]};
  term alts[2] = {
      smt::mk_eq(c, smt::mk_sub(c, d, 3), smt::mk_num(c, -1)),
      smt::mk_eq(c, smt::mk_ite(c, smt::mk_gt(c, o[3], o[0]), o[3], smt::mk_num(c, 7)), smt::mk_num(c, 7))};
  smt::assert_formula(c, smt::mk_or(c, alts, 2));
  term none[1] = {smt::mk_false(c)};
  smt::assert_formula(c, smt::mk_or(c, none, 1));
  results.push_back(smt::check(c));
  smt::pop(c);
  results.push_back(smt::check(c));
  smt::del_context(c);
  ASSERT_EQ(results, (std::vector<int>{1, 1, -1, -1, 1}));

  std::string expected;
  for (int r : results) expected += r == 1 ? "sat\n" : r == -1 ? "unsat\n" : "unknown\n";
  // By its extension z3 would read a .log file as its own API trace: -smt2 says what it is.
  test_support::run_result z = test_support::run_in(dir, "z3", {"-smt2", "replay.log"});
  EXPECT_EQ(z.out + z.err, expected);
}

TEST(Smt, SmokeSatUnsat) {
  smt::context* ctx = smt::mk_context();
  smt::type ynat = smt::mk_type(ctx, "int");
  smt::decl dx = smt::mk_var_decl(ctx, "x", ynat);
  smt::term x = smt::mk_var_from_decl(ctx, dx);
  smt::assert_formula(ctx, smt::mk_gt(ctx, x, smt::mk_num(ctx, 3)));
  EXPECT_EQ(smt::check(ctx), 1);
  long v = -1;
  EXPECT_EQ(smt::get_int_value(smt::get_model(ctx), dx, &v), 1);
  EXPECT_GT(v, 3);
  smt::push(ctx);
  smt::assert_formula(ctx, smt::mk_lt(ctx, x, smt::mk_num(ctx, 2)));
  EXPECT_EQ(smt::check(ctx), -1);
  smt::pop(ctx);
  EXPECT_EQ(smt::check(ctx), 1);
  smt::del_context(ctx);
}

}  // namespace
