// The normal context against the pass-through one on random, reproducible sequences of
// declarations, assertions, pins, pushes, pops and checks: the same check result at every
// step, and every model satisfying every assertion still in force. Constants come from a
// small range, or also from the boundaries of the layer's arithmetic (+-2^62, the ends of a
// long, their neighbours), with coefficients; the test evaluates in 128 bits. One kind of
// sequence is made of the shapes that the layer's counting reads, so that its refutations are
// checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "smt.h"
#include "smt_testing.h"

namespace {

// The test's own copy of a formula, so that it can evaluate it under a model.
enum class op { var, num, sum, sub, ite, tru, fals, and_, or_, eq, diseq, le, lt, gt, ge };

struct expr {
  op kind;
  long value = 0;  // num: the constant; var: the variable's index
  std::vector<std::shared_ptr<expr>> kids;
};
using expr_ptr = std::shared_ptr<expr>;

expr_ptr mk(op k, std::vector<expr_ptr> kids = {}, long value = 0) {
  auto e = std::make_shared<expr>();
  e->kind = k;
  e->value = value;
  e->kids = std::move(kids);
  return e;
}

std::string show(const expr& e) {
  static const char* names[] = {"",   "",  "+",        "-",  "ite", "true", "false", "and",
                                "or", "=", "distinct", "<=", "<",   ">",    ">="};
  if (e.kind == op::var) return "v" + std::to_string(e.value);
  if (e.kind == op::num) return std::to_string(e.value);
  std::string s = std::string("(") + names[static_cast<int>(e.kind)];
  for (const expr_ptr& k : e.kids) s += " " + show(*k);
  return s + ")";
}

struct side {
  smt::context* ctx;
  std::vector<smt::decl> decls;
  std::vector<smt::term> vars;
};

smt::term build(side& s, const expr& e) {
  std::vector<smt::term> k;
  for (const expr_ptr& c : e.kids) k.push_back(build(s, *c));
  smt::context* c = s.ctx;
  unsigned n = static_cast<unsigned>(k.size());
  switch (e.kind) {
    case op::var:
      return s.vars[e.value];
    case op::num:
      return smt::mk_num(c, e.value);
    case op::sum:
      return smt::mk_sum(c, k.data(), n);
    case op::sub:
      return smt::mk_sub(c, k.data(), n);
    case op::ite:
      return smt::mk_ite(c, k[0], k[1], k[2]);
    case op::tru:
      return smt::mk_true(c);
    case op::fals:
      return smt::mk_false(c);
    case op::and_:
      return smt::mk_and(c, k.data(), n);
    case op::or_:
      return smt::mk_or(c, k.data(), n);
    case op::eq:
      return smt::mk_eq(c, k[0], k[1]);
    case op::diseq:
      return smt::mk_diseq(c, k[0], k[1]);
    case op::le:
      return smt::mk_le(c, k[0], k[1]);
    case op::lt:
      return smt::mk_lt(c, k[0], k[1]);
    case op::gt:
      return smt::mk_gt(c, k[0], k[1]);
    case op::ge:
      return smt::mk_ge(c, k[0], k[1]);
  }
  return 0;
}

// Three-valued evaluation: a variable without a value in the model is unknown, and a
// formula must come out true whatever the unknown variables hold.
using value = std::optional<__int128>;

value eval_int(const expr& e, const std::vector<value>& m);
std::optional<bool> eval_bool(const expr& e, const std::vector<value>& m);

value eval_int(const expr& e, const std::vector<value>& m) {
  switch (e.kind) {
    case op::var:
      return m[e.value];
    case op::num:
      return e.value;
    case op::sum:
    case op::sub: {
      __int128 total = 0;
      for (size_t i = 0; i < e.kids.size(); ++i) {
        value v = eval_int(*e.kids[i], m);
        if (!v) return std::nullopt;
        total += (e.kind == op::sub && i > 0) ? -*v : *v;
      }
      return total;
    }
    case op::ite: {
      std::optional<bool> c = eval_bool(*e.kids[0], m);
      value a = eval_int(*e.kids[1], m), b = eval_int(*e.kids[2], m);
      if (c) return *c ? a : b;
      return a && b && *a == *b ? a : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<bool> eval_bool(const expr& e, const std::vector<value>& m) {
  switch (e.kind) {
    case op::tru:
      return true;
    case op::fals:
      return false;
    case op::and_:
    case op::or_: {
      bool absorbing = e.kind == op::or_;
      std::optional<bool> r = !absorbing;
      for (const expr_ptr& k : e.kids) {
        std::optional<bool> v = eval_bool(*k, m);
        if (v && *v == absorbing) return absorbing;
        if (!v) r = std::nullopt;
      }
      return r;
    }
    case op::ite: {
      std::optional<bool> c = eval_bool(*e.kids[0], m);
      std::optional<bool> a = eval_bool(*e.kids[1], m), b = eval_bool(*e.kids[2], m);
      if (c) return *c ? a : b;
      return a && b && *a == *b ? a : std::nullopt;
    }
    default:
      break;
  }
  value a = eval_int(*e.kids[0], m), b = eval_int(*e.kids[1], m);
  if (!a || !b) return std::nullopt;
  switch (e.kind) {
    case op::eq:
      return *a == *b;
    case op::diseq:
      return *a != *b;
    case op::le:
      return *a <= *b;
    case op::lt:
      return *a < *b;
    case op::gt:
      return *a > *b;
    default:
      return *a >= *b;
  }
}

// Where the layer's arithmetic changes hands: its folding stops beyond +-2^62, and a long
// ends at LONG_MIN and LONG_MAX.
constexpr long kGuard = 1L << 62;
const long boundary_constants[] = {kGuard,      kGuard - 1,   kGuard + 1,  -kGuard,        -kGuard + 1,
                                   -kGuard - 1, kGuard / 2,   -kGuard / 2, LONG_MAX,       LONG_MAX - 1,
                                   LONG_MIN,    LONG_MIN + 1, kGuard / 3,  -kGuard / 3 - 1};

// What the sequences assert besides pushes, pops and checks.
enum class shapes { programs, boundary, counting };

struct generator {
  std::mt19937 rng;
  int nvars;
  bool boundary;              // also boundary constants and coefficients
  bool counting;              // the shapes that the layer's counting reads, in small domains
  bool common_holes = false;  // counting shapes also exclude one value from every variable

  generator(unsigned seed, int n, shapes kind)
      : rng(seed), nvars(n), boundary(kind == shapes::boundary), counting(kind == shapes::counting) {}
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }
  expr_ptr var() { return mk(op::var, {}, pick(nvars)); }
  expr_ptr num() {
    if (boundary && chance(40))
      return mk(op::num, {}, boundary_constants[pick(std::size(boundary_constants))]);
    return mk(op::num, {}, pick(10) - 2);
  }
  // k * x as a sum of copies (plus constants), or -k * x + c as c - x - x ...
  expr_ptr scaled_var() {
    expr_ptr x = var();
    std::vector<expr_ptr> k(2 + pick(3), x);
    if (chance(50)) {
      for (int n = pick(3); n > 0; --n) k.push_back(num());  // partial sums beyond +-2^62
      return mk(op::sum, k);
    }
    k.insert(k.begin(), num());
    return mk(op::sub, k);
  }

  expr_ptr int_term(int depth) {
    if (boundary && chance(15)) return scaled_var();
    int r = pick(depth > 0 ? 10 : 6);
    if (r < 4) return var();
    if (r < 6) return num();
    if (r < 8) {
      std::vector<expr_ptr> k;
      for (int i = 0, n = 1 + pick(3); i < n; ++i) k.push_back(int_term(depth - 1));
      return mk(r == 6 ? op::sum : op::sub, k);
    }
    if (r < 9) return mk(op::ite, {formula(depth - 1), int_term(depth - 1), int_term(depth - 1)});
    return mk(op::sum, {var(), num()});
  }

  expr_ptr atom(int depth) {
    static const op cmp[] = {op::eq, op::diseq, op::le, op::lt, op::gt, op::ge};
    op k = cmp[pick(6)];
    if (chance(50)) return mk(k, {var(), chance(50) ? num() : var()});
    return mk(k, {int_term(depth), int_term(depth)});
  }

  expr_ptr formula(int depth) {
    int r = pick(depth > 0 ? 12 : 8);
    if (r < 7) return atom(depth);
    if (r < 8) return mk(chance(85) ? op::tru : op::fals);
    if (r < 11) {
      std::vector<expr_ptr> k;
      for (int i = 0, n = 1 + pick(3); i < n; ++i) k.push_back(formula(depth - 1));
      return mk(r < 10 ? op::or_ : op::and_, k);
    }
    return mk(op::ite, {formula(depth - 1), formula(depth - 1), formula(depth - 1)});
  }

  // What a step asserts: mostly the shapes of the programs' constraints (bounds, pins,
  // disequalities, hop distances), the rest random.
  expr_ptr assertion() {
    if (counting) return counting_assertion();
    static const op cmp[] = {op::eq, op::diseq, op::le, op::lt, op::gt, op::ge};
    if (boundary && chance(25)) return mk(cmp[pick(6)], {scaled_var(), num()});  // a unit with a coefficient
    int r = pick(100);
    if (r < 20) return mk(chance(50) ? op::ge : op::le, {var(), mk(op::num, {}, pick(7))});
    if (r < 35) return mk(op::eq, {var(), mk(op::num, {}, pick(7))});
    if (r < 50) return mk(op::diseq, {var(), chance(60) ? var() : mk(op::num, {}, pick(7))});
    if (r < 60)
      return mk(chance(50) ? op::le : op::ge, {mk(op::sum, {var(), mk(op::num, {}, 1 + pick(3))}), var()});
    return formula(2);
  }

  expr_ptr other_var(const expr_ptr& x) {
    expr_ptr y = var();
    return y->value == x->value ? mk(op::var, {}, (x->value + 1) % nvars) : y;
  }
  expr_ptr small(int lo, int n) { return mk(op::num, {}, lo + pick(n)); }

  // Groups of pairwise different variables in domains of a few values, difference chains
  // between them, excluded values and pins: both refutable by counting and not.
  expr_ptr counting_assertion() {
    int r = pick(100);
    expr_ptr x = var();
    if (common_holes && chance(10)) {
      // Z3's first model lands in the hole, which goes over only in its next round.
      std::vector<expr_ptr> apart;
      expr_ptr c = small(0, 4);
      for (int i = 0; i < nvars; ++i) apart.push_back(mk(op::diseq, {mk(op::var, {}, i), c}));
      return mk(op::and_, apart);
    }
    if (r < 32) return chance(50) ? mk(op::ge, {x, small(0, 2)}) : mk(op::le, {x, small(1, 4)});
    if (r < 47) {  // three or four variables pairwise apart, in one conjunction
      std::vector<int> members(nvars);
      std::iota(members.begin(), members.end(), 0);
      std::shuffle(members.begin(), members.end(), rng);
      members.resize(std::min(nvars, 3 + pick(2)));
      std::vector<expr_ptr> pairs;
      for (size_t i = 0; i < members.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          pairs.push_back(mk(op::diseq, {mk(op::var, {}, members[i]), mk(op::var, {}, members[j])}));
      return mk(op::and_, pairs);
    }
    if (r < 57) return mk(op::diseq, {x, other_var(x)});
    if (r < 77) {
      static const op cmp[] = {op::le, op::lt, op::ge, op::gt};
      return mk(cmp[pick(4)], {mk(op::sum, {x, small(0, 3)}), other_var(x)});
    }
    if (r < 82) return mk(op::eq, {mk(op::sum, {x, small(-1, 3)}), other_var(x)});
    if (r < 94) return mk(op::diseq, {x, small(0, 5)});
    return mk(op::eq, {x, small(0, 5)});
  }
};

void unvalued_vars(const expr& e, const std::vector<value>& m, std::vector<int>* out) {
  if (e.kind == op::var && !m[e.value] &&
      std::find(out->begin(), out->end(), static_cast<int>(e.value)) == out->end())
    out->push_back(static_cast<int>(e.value));
  for (const expr_ptr& k : e.kids) unvalued_vars(*k, m, out);
}

// A model may leave a variable open when the formula holds whatever it is: try every
// completion from a small range (where the constants of these formulas live), or a sample
// of them when many variables are open.
bool holds_for_every_completion(const expr& f, std::vector<value> m) {
  std::optional<bool> direct = eval_bool(f, m);
  if (direct) return *direct;
  std::vector<int> open;
  unvalued_vars(f, m, &open);
  if (open.size() > 3) {  // too many to try them all: a fixed sample of completions
    std::mt19937 rng(7);
    for (int n = 0; n < 5000; ++n) {
      for (int v : open) m[v] = std::uniform_int_distribution<long>(-20, 20)(rng);
      std::optional<bool> v = eval_bool(f, m);
      if (!v || !*v) return false;
    }
    return true;
  }
  std::vector<long> at(open.size(), -4);
  for (;;) {
    for (size_t i = 0; i < open.size(); ++i) m[open[i]] = at[i];
    std::optional<bool> v = eval_bool(f, m);
    if (!v || !*v) return false;
    size_t i = 0;
    while (i < at.size() && ++at[i] > 12) at[i++] = -4;
    if (i == at.size()) return true;
  }
}

std::vector<value> read_model(side& s, int nvars) {
  std::vector<value> m(nvars);
  smt::model* mdl = smt::get_model(s.ctx);
  for (int i = 0; i < nvars; ++i) {
    long v = 0;
    if (smt::get_int_value(mdl, s.decls[i], &v)) m[i] = v;
  }
  return m;
}

std::string show_model(const std::vector<value>& m) {
  std::string s;
  for (size_t i = 0; i < m.size(); ++i)
    s += " v" + std::to_string(i) + "=" + (m[i] ? std::to_string(static_cast<long>(*m[i])) : "?");
  return s;
}

// What a run of sequences did.
struct figures {
  int sequences = 0;
  int checks = 0;       // compared with the reference
  int counted = 0;      // of them refuted by the layer's counting
  int disagreed = 0;    // counted, yet Z3 found a model: must stay 0
  int interrupted = 0;  // checks that met an interrupt request
  int counted_met = 0;  // counted checks that met one while Z3 looked at them
};

// How a sequence runs: inside a level of its own on contexts that many sequences share, or
// from the base level of fresh contexts (checks before any push, as in the programs' first
// window); with or without interrupt requests.
struct sequence_mode {
  bool base_level = false;
  bool interrupts = false;
};

// The interrupt hook makes one request per check that reaches Z3 and notes which context
// made it.
std::vector<smt::context*> requested;
extern "C" void request_once(smt::context* ctx) {
  smt::set_after_z3_hook(ctx, nullptr);
  smt::interrupt(ctx);
  requested.push_back(ctx);
}

// A check that meets a request once Z3 has answered (in the normal context, maybe between
// its rounds): either it answers 0, cut short, or it keeps its answer and the request stops
// the next check. Returns the answer, 0 when cut short; *met tells whether a request came,
// *st gives the check's stats.
int check_meeting_a_request(side& s, const std::string& where, bool* met, smt::check_stats* st) {
  requested.clear();
  smt::set_after_z3_hook(s.ctx, request_once);
  int a = smt::check(s.ctx);
  smt::set_after_z3_hook(s.ctx, nullptr);
  *st = smt::last_check_stats(s.ctx);
  *met = !requested.empty();
  if (*met && a != 0) {
    EXPECT_EQ(smt::check(s.ctx), 0) << "request lost after a check that answered " << a << "; " << where;
  }
  return a;
}

// One sequence of `steps` steps; in shared contexts inside a level of its own, so that the
// pops at its end leave them as they were for the next one.
void run_sequence(side& fast, side& ref, unsigned seed, int steps, shapes kind, sequence_mode mode,
                  figures* fig) {
  const int nvars = 3 + static_cast<int>(seed % 4);
  generator g(seed, nvars, kind);
  // Holes that every variable shares: from the base level, where nothing is popped, they
  // pile up into pigeonholes that take the reference long.
  g.common_holes = mode.interrupts && !mode.base_level;
  std::vector<std::vector<expr_ptr>> levels(1);  // assertions per level of this sequence
  if (!mode.base_level) {
    smt::push(fast.ctx);
    smt::push(ref.ctx);
  }
  ++fig->sequences;
  std::ostringstream trace;
  if (kind == shapes::boundary) {
    // Every value within a long, so that a variable without a value in a model is open,
    // not one whose value does not fit. The bounds are beyond the layer's folding: live.
    for (int i = 0; i < nvars; ++i)
      for (op k : {op::ge, op::le})
        levels[0].push_back(mk(k, {mk(op::var, {}, i), mk(op::num, {}, k == op::ge ? LONG_MIN : LONG_MAX)}));
    for (const expr_ptr& f : levels[0]) {
      trace << "assert " << show(*f) << "\n";
      smt::assert_formula(fast.ctx, build(fast, *f));
      smt::assert_formula(ref.ctx, build(ref, *f));
    }
  }
  bool failed = false;  // the last check was not satisfiable: like the programs, back off
  bool was_inconsistent = false;
  for (int step = 0; step < steps; ++step) {
    // A few levels first, so that pops have work; from the base level, assertions and
    // checks first.
    int r = step >= 3 ? g.pick(100) : mode.base_level ? (step == 1 ? 30 : 50) : 0;
    if (failed && levels.size() > 1 && g.chance(80)) r = 15;
    failed = false;
    if (r < 12) {
      trace << "push\n";
      smt::push(fast.ctx);
      smt::push(ref.ctx);
      levels.emplace_back();
    } else if (r < 22 && levels.size() > 1) {
      trace << "pop\n";
      smt::pop(fast.ctx);
      smt::pop(ref.ctx);
      levels.pop_back();
    } else if (r < 40) {
      if (mode.interrupts && g.chance(40)) {
        const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
        ++fig->interrupted;
        if (g.chance(30)) {  // a request before the check stops it at once
          trace << "interrupt, check 0\n";
          smt::interrupt(fast.ctx);
          smt::interrupt(ref.ctx);
          ASSERT_EQ(smt::check(fast.ctx), 0) << where << "\n" << trace.str();
          ASSERT_EQ(smt::check(ref.ctx), 0) << where;
          ASSERT_EQ(smt::get_model(fast.ctx), nullptr) << where;
        } else {
          bool met = false;
          smt::check_stats st;
          int a = check_meeting_a_request(fast, where, &met, &st);
          fig->disagreed += st.disagreed;
          if (met && st.counted) ++fig->counted_met;
          int b = check_meeting_a_request(ref, where, &met, &st);
          trace << "check meeting a request " << a << " " << b << "\n";
          ASSERT_FALSE(::testing::Test::HasFailure()) << trace.str();
          if (a != 0 && b != 0) {
            ASSERT_EQ(a, b) << where << "\n" << trace.str();
          }
        }
      }
      int a = smt::check(fast.ctx), b = smt::check(ref.ctx);
      trace << "check " << a << "\n";
      ++fig->checks;
      ASSERT_EQ(a, b) << "seed " << seed << " step " << step << "\n" << trace.str();
      ASSERT_NE(a, 0) << "seed " << seed;
      if (smt::last_check_stats(fast.ctx).counted) ++fig->counted;
      if (smt::last_check_stats(fast.ctx).disagreed) ++fig->disagreed;
      failed = a != 1;
      if (a == 1) {
        for (side* s : {&fast, &ref}) {
          std::vector<value> m = read_model(*s, nvars);
          for (const auto& level : levels)
            for (const expr_ptr& f : level) {
              ASSERT_TRUE(holds_for_every_completion(*f, m))
                  << (s == &fast ? "normal" : "pass-through") << " model " << show_model(m) << " breaks "
                  << show(*f) << "\nseed " << seed << " step " << step << "\n"
                  << trace.str();
            }
        }
      }
    } else {
      expr_ptr f = g.assertion();
      trace << "assert " << show(*f) << "\n";
      smt::assert_formula(fast.ctx, build(fast, *f));
      smt::assert_formula(ref.ctx, build(ref, *f));
      levels.back().push_back(f);
    }
    // Known inconsistent means unsatisfiable: the reference must agree at once.
    bool now_inconsistent = smt::inconsistent(fast.ctx);
    if (now_inconsistent && !was_inconsistent && !smt::inconsistent(ref.ctx)) {
      smt::push(ref.ctx);
      int b = smt::check(ref.ctx);
      smt::pop(ref.ctx);
      ASSERT_EQ(b, -1) << "normal context inconsistent, reference not; seed " << seed << " step " << step
                       << "\n"
                       << trace.str();
    }
    was_inconsistent = now_inconsistent;
    ASSERT_FALSE(smt::inconsistent(ref.ctx) && !smt::inconsistent(fast.ctx))
        << "seed " << seed << " step " << step << "\n"
        << trace.str();
  }
  if (mode.base_level) return;  // the contexts go with the sequence
  for (size_t i = 0; i < levels.size(); ++i) {
    smt::pop(fast.ctx);
    smt::pop(ref.ctx);
  }
  ASSERT_EQ(smt::inconsistent(fast.ctx), 0) << "seed " << seed;
  ASSERT_EQ(smt::check(fast.ctx), 1) << "seed " << seed;
  ASSERT_EQ(smt::last_check_stats(fast.ctx).z3_called, 0) << "seed " << seed << ": something is still live";
}

side make_side(bool pass_through) {
  side s{pass_through ? smt::mk_context_pass_through() : smt::mk_context(), {}, {}};
  smt::type ynat = smt::mk_type(s.ctx, "int");
  for (int i = 0; i < 6; ++i) {
    s.decls.push_back(smt::mk_var_decl(s.ctx, ("v" + std::to_string(i)).c_str(), ynat));
    s.vars.push_back(smt::mk_var_from_decl(s.ctx, s.decls.back()));
  }
  return s;
}

// Runs seeds first..last, on one pair of contexts or (from the base level) a fresh pair per
// sequence; prints the figures and checks that the counting never met a model.
figures run_sequences(unsigned first, unsigned last, shapes kind, sequence_mode mode = {}) {
  figures fig;
  side fast = make_side(false), ref = make_side(true);
  for (unsigned seed = first; seed <= last && !::testing::Test::HasFatalFailure(); ++seed) {
    if (mode.base_level && seed != first) {
      smt::del_context(fast.ctx);
      smt::del_context(ref.ctx);
      fast = make_side(false);
      ref = make_side(true);
    }
    run_sequence(fast, ref, seed, 60, kind, mode, &fig);
  }
  smt::del_context(fast.ctx);
  smt::del_context(ref.ctx);
  std::printf(
      "%d sequences, %d checks compared, %d counted, %d disagreements, %d more met a request (%d "
      "counted ones while Z3 looked at them)\n",
      fig.sequences, fig.checks, fig.counted, fig.disagreed, fig.interrupted, fig.counted_met);
  EXPECT_EQ(fig.disagreed, 0);
  return fig;
}

TEST(Differential, RandomSequencesAgreeWithPassThrough) {
  EXPECT_GT(run_sequences(1, 500, shapes::programs).checks, 2000);
}

TEST(Differential, BoundaryConstantsAgreeWithPassThrough) {
  EXPECT_GT(run_sequences(1, 300, shapes::boundary).checks, 1200);
}

// Where the layer answers by counting, its answer must be Z3's too.
TEST(Differential, CountingSequencesAgreeWithPassThrough) {
  figures fig = run_sequences(1, 400, shapes::counting);
  EXPECT_GT(fig.checks, 2000);
  EXPECT_GT(fig.counted, 100) << "of " << fig.checks << " checks";
}

// mirelo's first window and dovrin's only check run before any push. One test per shape, so
// that the two run side by side.
TEST(Differential, BaseLevelSequencesAgreeWithPassThrough) {
  EXPECT_GT(run_sequences(1001, 1080, shapes::programs, {.base_level = true}).checks, 800);
}

TEST(Differential, BaseLevelCountingSequencesAgreeWithPassThrough) {
  EXPECT_GT(run_sequences(1001, 1080, shapes::counting, {.base_level = true}).checks, 800);
}

// Requests before a check and while Z3 looks at it, on counted and uncounted checks alike:
// a request is spent by the check that it cut short, and only by that one.
TEST(Differential, InterruptsAmongCountedAndUncountedChecks) {
  // Fresh contexts come first: made after the long run on one pair, they were slow to make
  // (50 to 200 ms each under load, measured here).
  figures base = run_sequences(2301, 2360, shapes::counting, {.base_level = true, .interrupts = true});
  figures fig = run_sequences(2001, 2300, shapes::counting, {.interrupts = true});
  EXPECT_GT(fig.counted_met + base.counted_met, 20);
  EXPECT_GT(fig.interrupted + base.interrupted, 1000);
}

}  // namespace
