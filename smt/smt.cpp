// The solver layer on Z3's C API. Terms live in the context's own table (so that they
// print the same in the log and on the console, and so that a pop can release them by
// truncation).
//
// A normal context does the easy part of the solving itself, so that a check costs what
// its live assertions cost and not what has been asserted so far. Every assertion is kept
// as a constraint and simplified under the variables fixed so far:
// - a top-level `var = constant` fixes the variable, and every live constraint that
//   mentions it is simplified again (found through the variable's occurrence list);
// - a constraint over one free variable that is a single comparison (a unit) is folded
//   into that variable's domain: bounds plus excluded values;
// - a constraint whose variables are all fixed is decided: true is dropped, false makes
//   the context inconsistent;
// - the rest is live. A check hands Z3 the live constraints, with fixed variables
//   replaced by their constants, plus the domains of their free variables, inside a
//   level of Z3's solver that is closed again after the check (excluded values go over
//   only where Z3's models land on them, see check_derived). Variables known only through
//   their domain are decided by the layer.
// Every change to this derived state is recorded on a trail, and a pop undoes the trail
// back to its push. A pass-through context (smt_testing.h) hands everything to one Z3
// solver instead; the tests compare the two.
#include "smt.h"

#include <fcntl.h>
#include <unistd.h>
#include <z3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "smt_testing.h"

namespace smt {

namespace {

enum class op : uint8_t { num, tru, fals, sum, sub, and_, or_, eq, diseq, le, lt, gt, ge, ite };
enum sort : uint8_t { int_sort, bool_sort };

struct node {
  op kind;
  uint8_t srt;
  uint32_t nargs;
  uint32_t first;  // index of the first argument in the argument pool
  long value;      // constants only
};

struct variable {
  std::string name;
  Z3_ast z3 = nullptr;
};

// Bounds and constants that the layer folds stay within +-2^62, so that sums of two of
// them, and the sentinels for "no bound", never overflow. Anything larger goes to Z3.
constexpr int64_t kMagnitude = int64_t{1} << 62;
constexpr int64_t kNoLo = INT64_MIN;
constexpr int64_t kNoHi = INT64_MAX;
constexpr int64_t kUnknown = INT64_MIN;  // an evaluation that gave no value

// What the layer knows of one variable.
struct var_state {
  bool fixed = false;
  int64_t value = 0;  // when fixed
  int64_t lo = kNoLo;
  int64_t hi = kNoHi;
  uint32_t units = 0;             // unit constraints folded into lo, hi and excluded
  std::vector<int64_t> excluded;  // values ruled out by unit disequalities
  std::vector<uint32_t> occurs;   // constraints that were live with this variable free
  uint32_t seen = 0;              // scratch stamp of the variable walk
  uint32_t sent = 0;              // number of the check that handed it to Z3
};

enum class status : uint8_t { live, unit, done };

struct constraint {
  term formula;
  status st;
  uint32_t vars_first;  // the formula's variables, in the variable pool
  uint32_t nvars;
};

enum class undo : uint8_t { fix, lo, hi, exclude, unit_count, occurs, status, live_in, live_out };

struct undo_entry {
  undo kind;
  uint8_t old_status;
  int32_t index;  // variable or constraint
  int64_t old;
};

struct level {
  size_t nodes;
  size_t args;
  size_t constraints;
  size_t pool;
  size_t trail;
};

void fail(const char* what) {
  std::fprintf(stderr, "solver layer: %s\n", what);
  std::abort();
}

void z3_error(Z3_context c, Z3_error_code e) {
  std::fprintf(stderr, "solver layer: Z3 error: %s\n", Z3_get_error_msg(c, e));
  std::abort();
}

}  // namespace

struct model {
  context* ctx = nullptr;
  Z3_model z3 = nullptr;  // nullptr when the check was decided without Z3
};

struct context {
  Z3_context z3 = nullptr;
  Z3_solver solver = nullptr;  // pass-through: holds everything; normal: empty between checks
  Z3_sort int_z3 = nullptr;
  bool pass_through = false;

  // Term table. A term t > 0 is node t; a term t < 0 is the variable of declaration -t, so
  // variable terms never die with a pop.
  std::vector<node> nodes;
  std::vector<term> args;
  std::vector<Z3_ast> z3_of;   // translation cache, parallel to nodes
  std::vector<variable> vars;  // index = declaration; 0 unused
  std::vector<level> levels;
  term true_term = 0, false_term = 0;

  int inconsistent_level = -1;  // level count at which the context became inconsistent
  model current_model;
  bool model_valid = false;

  // Derived state of a normal context (see the top of this file).
  std::vector<var_state> vs;  // parallel to vars
  std::vector<constraint> constraints;
  std::vector<int32_t> pool;      // variables of the constraints
  std::vector<uint32_t> live;     // live constraints, in no particular order
  std::vector<int32_t> live_pos;  // position in `live`, -1 when not live; parallel to constraints
  std::vector<undo_entry> trail;
  std::vector<int32_t> to_propagate;  // variables fixed whose constraints wait for simplification
  std::vector<uint32_t> memo_stamp;   // scratch of the evaluator, parallel to nodes
  std::vector<int64_t> memo_value;
  uint32_t stamp = 0;
  bool saw_open_ite = false;  // the last evaluation met an ite whose condition is open
  int32_t trial_var = 0;      // variable that the evaluator reads as trial_value
  int64_t trial_value = 0;
  std::vector<uint32_t> translated;  // nodes whose z3_of entry is set during a check
  std::vector<Z3_ast> numerals;      // constants of fixed variables made during a check
  uint32_t checks = 0;
  check_stats stats;

  FILE* log = nullptr;

  // Interrupt: the signal handler only sets `pending` and writes one byte to the pipe; the
  // watcher thread turns that into Z3_interrupt while a check runs.
  std::atomic<bool> pending{false};
  std::atomic<bool> in_check{false};
  std::atomic<bool> stopping{false};
  int pipe_fd[2] = {-1, -1};
  std::thread watcher;
};

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "interrupt needs a lock-free flag");

const node& at(const context* ctx, term t) {
  if (t <= 0 || static_cast<size_t>(t) >= ctx->nodes.size()) fail("invalid term");
  return ctx->nodes[t];
}

uint8_t sort_of(const context* ctx, term t) {
  if (t < 0) {
    if (static_cast<size_t>(-t) >= ctx->vars.size()) fail("invalid variable term");
    return int_sort;
  }
  return at(ctx, t).srt;
}

term add_node(context* ctx, op kind, uint8_t srt, const term* a, unsigned n, long value = 0) {
  node nd{kind, srt, n, static_cast<uint32_t>(ctx->args.size()), value};
  ctx->args.insert(ctx->args.end(), a, a + n);
  ctx->nodes.push_back(nd);
  ctx->z3_of.push_back(nullptr);
  return static_cast<term>(ctx->nodes.size() - 1);
}

void need(const context* ctx, term t, uint8_t srt) {
  if (sort_of(ctx, t) != srt) fail(srt == int_sort ? "integer term expected" : "formula expected");
}

term nary(context* ctx, op kind, uint8_t srt, const term* a, unsigned n, term neutral) {
  for (unsigned i = 0; i < n; ++i) need(ctx, a[i], srt);
  if (n == 0) return neutral;
  if (n == 1) return a[0];
  return add_node(ctx, kind, srt, a, n);
}

term binary(context* ctx, op kind, uint8_t arg_sort, term a, term b) {
  need(ctx, a, arg_sort);
  need(ctx, b, arg_sort);
  term pair[2] = {a, b};
  return add_node(ctx, kind, bool_sort, pair, 2);
}

bool is_atom(op k) {
  return k == op::eq || k == op::diseq || k == op::le || k == op::lt || k == op::gt || k == op::ge;
}

// ---- printing ----

bool simple_symbol(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::strchr("~!@$%^&*_-+=<>.?/", c) != nullptr;
    if (!ok) return false;
  }
  return true;
}

void print_symbol(FILE* out, const std::string& s) {
  if (simple_symbol(s)) {
    std::fputs(s.c_str(), out);
    return;
  }
  std::fputc('|', out);
  for (char c : s) std::fputc(c == '|' || c == '\\' ? '_' : c, out);
  std::fputc('|', out);
}

const char* op_name(op k) {
  switch (k) {
    case op::sum:
      return "+";
    case op::sub:
      return "-";
    case op::and_:
      return "and";
    case op::or_:
      return "or";
    case op::eq:
      return "=";
    case op::diseq:
      return "distinct";
    case op::le:
      return "<=";
    case op::lt:
      return "<";
    case op::gt:
      return ">";
    case op::ge:
      return ">=";
    case op::ite:
      return "ite";
    default:
      return "?";
  }
}

void print_term(const context* ctx, FILE* out, term t) {
  if (t < 0) {
    print_symbol(out, ctx->vars[-t].name);
    return;
  }
  const node& nd = at(ctx, t);
  switch (nd.kind) {
    case op::num:
      // Negated as unsigned: the most negative long has no positive counterpart.
      if (nd.value < 0)
        std::fprintf(out, "(- %lu)", 0UL - static_cast<unsigned long>(nd.value));
      else
        std::fprintf(out, "%ld", nd.value);
      return;
    case op::tru:
      std::fputs("true", out);
      return;
    case op::fals:
      std::fputs("false", out);
      return;
    default:
      break;
  }
  std::fprintf(out, "(%s", op_name(nd.kind));
  for (uint32_t i = 0; i < nd.nargs; ++i) {
    std::fputc(' ', out);
    print_term(ctx, out, ctx->args[nd.first + i]);
  }
  std::fputc(')', out);
}

void log_line(context* ctx, const char* text) {
  if (!ctx->log) return;
  std::fputs(text, ctx->log);
  std::fflush(ctx->log);
}

// ---- translation to Z3 ----

Z3_ast keep(context* ctx, Z3_ast a) {
  Z3_inc_ref(ctx->z3, a);
  return a;
}

// In a normal context fixed variables become their constants and the cache lives for one
// check only (`translated` lists what to release).
Z3_ast to_z3(context* ctx, term t) {
  if (t < 0) {
    if (!ctx->pass_through && ctx->vs[-t].fixed) {
      Z3_ast r = keep(ctx, Z3_mk_int64(ctx->z3, ctx->vs[-t].value, ctx->int_z3));
      ctx->numerals.push_back(r);
      return r;
    }
    return ctx->vars[-t].z3;
  }
  if (Z3_ast cached = ctx->z3_of[t]) return cached;
  const node nd = at(ctx, t);
  Z3_context c = ctx->z3;
  std::vector<Z3_ast> a(nd.nargs);
  for (uint32_t i = 0; i < nd.nargs; ++i) a[i] = to_z3(ctx, ctx->args[nd.first + i]);
  Z3_ast r = nullptr;
  switch (nd.kind) {
    case op::num:
      r = Z3_mk_int64(c, nd.value, ctx->int_z3);
      break;
    case op::tru:
      r = Z3_mk_true(c);
      break;
    case op::fals:
      r = Z3_mk_false(c);
      break;
    case op::sum:
      r = Z3_mk_add(c, nd.nargs, a.data());
      break;
    case op::sub:
      r = Z3_mk_sub(c, nd.nargs, a.data());
      break;
    case op::and_:
      r = Z3_mk_and(c, nd.nargs, a.data());
      break;
    case op::or_:
      r = Z3_mk_or(c, nd.nargs, a.data());
      break;
    case op::eq:
      r = Z3_mk_eq(c, a[0], a[1]);
      break;
    case op::diseq:
      r = Z3_mk_distinct(c, 2, a.data());
      break;
    case op::le:
      r = Z3_mk_le(c, a[0], a[1]);
      break;
    case op::lt:
      r = Z3_mk_lt(c, a[0], a[1]);
      break;
    case op::gt:
      r = Z3_mk_gt(c, a[0], a[1]);
      break;
    case op::ge:
      r = Z3_mk_ge(c, a[0], a[1]);
      break;
    case op::ite:
      r = Z3_mk_ite(c, a[0], a[1], a[2]);
      break;
  }
  ctx->z3_of[t] = keep(ctx, r);
  if (!ctx->pass_through) ctx->translated.push_back(static_cast<uint32_t>(t));
  return r;
}

void drop_model(context* ctx) {
  if (ctx->current_model.z3) Z3_model_dec_ref(ctx->z3, ctx->current_model.z3);
  ctx->current_model.z3 = nullptr;
  ctx->model_valid = false;
}

void watch(context* ctx) {
  char byte;
  for (;;) {
    ssize_t got = read(ctx->pipe_fd[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || ctx->stopping.load()) return;
    // Keep interrupting while a check runs and the request is not yet consumed: a request
    // that lands just before Z3 starts its search would otherwise be lost.
    while (ctx->pending.load() && !ctx->stopping.load()) {
      if (ctx->in_check.load())
        Z3_interrupt(ctx->z3);
      else
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// ---- the derived state of a normal context ----

void record(context* ctx, undo kind, int32_t index, int64_t old = 0, uint8_t old_status = 0) {
  if (ctx->levels.empty()) return;  // nothing below the base level to go back to
  ctx->trail.push_back(undo_entry{kind, old_status, index, old});
}

void mark_inconsistent(context* ctx) {
  if (ctx->inconsistent_level < 0) ctx->inconsistent_level = static_cast<int>(ctx->levels.size());
}

bool is_inconsistent(const context* ctx) { return ctx->inconsistent_level >= 0; }

int64_t small_or_unknown(__int128 v) {
  return v > kMagnitude || v < -kMagnitude ? kUnknown : static_cast<int64_t>(v);
}

// Evaluation under the fixed variables, memoized per node for the current stamp (terms are
// DAGs). Integer terms give their value or kUnknown; formulas 1, 0 or -1 (open). Integer
// arguments are all visited, so that saw_open_ite tells whether the term is linear.
int64_t eval(context* ctx, term t) {
  if (t < 0) {
    if (-t == ctx->trial_var) return ctx->trial_value;
    const var_state& s = ctx->vs[-t];
    return s.fixed ? s.value : kUnknown;
  }
  if (ctx->memo_stamp[t] == ctx->stamp) return ctx->memo_value[t];
  const node nd = ctx->nodes[t];
  const term* a = ctx->args.data() + nd.first;
  int64_t r = kUnknown;
  switch (nd.kind) {
    case op::num:
      r = small_or_unknown(nd.value);
      break;
    case op::tru:
      r = 1;
      break;
    case op::fals:
      r = 0;
      break;
    case op::sum:
    case op::sub: {
      __int128 total = 0;
      bool known = true;
      for (uint32_t i = 0; i < nd.nargs; ++i) {
        int64_t v = eval(ctx, a[i]);
        if (v == kUnknown)
          known = false;
        else if (nd.kind == op::sub && i > 0)
          total -= v;
        else
          total += v;
        if (known && (total > kMagnitude || total < -kMagnitude)) known = false;
      }
      r = known ? total : kUnknown;
      break;
    }
    case op::and_:
    case op::or_: {
      int64_t absorbing = nd.kind == op::and_ ? 0 : 1;
      r = 1 - absorbing;
      for (uint32_t i = 0; i < nd.nargs && r != absorbing; ++i) {
        int64_t v = eval(ctx, a[i]);
        if (v == absorbing)
          r = absorbing;
        else if (v == -1)
          r = -1;
      }
      break;
    }
    case op::eq:
    case op::diseq:
    case op::le:
    case op::lt:
    case op::gt:
    case op::ge: {
      int64_t x = eval(ctx, a[0]);
      int64_t y = eval(ctx, a[1]);
      if (x == kUnknown || y == kUnknown) {
        r = -1;
        break;
      }
      bool v = false;
      switch (nd.kind) {
        case op::eq:
          v = x == y;
          break;
        case op::diseq:
          v = x != y;
          break;
        case op::le:
          v = x <= y;
          break;
        case op::lt:
          v = x < y;
          break;
        case op::gt:
          v = x > y;
          break;
        default:
          v = x >= y;
          break;
      }
      r = v ? 1 : 0;
      break;
    }
    case op::ite: {
      int64_t c = eval(ctx, a[0]);
      int64_t x = eval(ctx, a[1]);
      int64_t y = eval(ctx, a[2]);
      bool boolean = nd.srt == bool_sort;
      int64_t open = boolean ? -1 : kUnknown;
      if (c == -1) {
        if (!boolean) ctx->saw_open_ite = true;
        r = x == y ? x : open;
      } else {
        r = c == 1 ? x : y;
      }
      break;
    }
  }
  ctx->memo_stamp[t] = ctx->stamp;
  ctx->memo_value[t] = r;
  return r;
}

void new_stamp(context* ctx) {
  if (ctx->memo_stamp.size() < ctx->nodes.size()) {
    ctx->memo_stamp.resize(ctx->nodes.size(), 0);
    ctx->memo_value.resize(ctx->nodes.size(), 0);
  }
  if (++ctx->stamp == 0) {  // wrapped: forget every old stamp
    std::fill(ctx->memo_stamp.begin(), ctx->memo_stamp.end(), 0);
    for (var_state& s : ctx->vs) s.seen = 0;
    ctx->stamp = 1;
  }
}

int64_t eval_fresh(context* ctx, term t) {
  new_stamp(ctx);
  return eval(ctx, t);
}

__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

__int128 ceil_div(__int128 a, __int128 b) { return -floor_div(-a, b); }

enum class unit_kind { le, ge, eq, ne };

struct verdict {
  enum { truth, falsity, unit, live } kind;
  int32_t var = 0;
  unit_kind uk = unit_kind::le;
  int64_t k = 0;
};

// Decides a constraint's formula under the fixed variables, or makes it a unit on its one
// free variable, or leaves it live.
verdict classify(context* ctx, const constraint& c) {
  verdict out;
  int32_t free_var = 0;
  uint32_t nfree = 0;
  for (uint32_t i = 0; i < c.nvars; ++i) {
    int32_t v = ctx->pool[c.vars_first + i];
    if (!ctx->vs[v].fixed) {
      free_var = v;
      ++nfree;
    }
  }
  ctx->saw_open_ite = false;
  int64_t r = eval_fresh(ctx, c.formula);
  if (r == 1) {
    out.kind = verdict::truth;
    return out;
  }
  if (r == 0) {
    out.kind = verdict::falsity;
    return out;
  }
  out.kind = verdict::live;
  if (nfree != 1 || ctx->saw_open_ite || c.formula < 0) return out;
  const node& nd = ctx->nodes[c.formula];
  if (!is_atom(nd.kind)) return out;
  // Both sides are linear in the free variable x: lhs - rhs = a*x + b, read off at x = 0, 1.
  term lhs = ctx->args[nd.first], rhs = ctx->args[nd.first + 1];
  __int128 at0, at1;
  {
    ctx->trial_var = free_var;
    ctx->trial_value = 0;
    int64_t l0 = eval_fresh(ctx, lhs), r0 = eval_fresh(ctx, rhs);
    ctx->trial_value = 1;
    int64_t l1 = eval_fresh(ctx, lhs), r1 = eval_fresh(ctx, rhs);
    ctx->trial_var = 0;
    if (l0 == kUnknown || r0 == kUnknown || l1 == kUnknown || r1 == kUnknown) return out;
    at0 = static_cast<__int128>(l0) - r0;
    at1 = static_cast<__int128>(l1) - r1;
  }
  __int128 a = at1 - at0, b = at0;
  if (a == 0) {  // the variable cancels out: b op 0 decides it
    bool holds = false;
    switch (nd.kind) {
      case op::le:
        holds = b <= 0;
        break;
      case op::lt:
        holds = b < 0;
        break;
      case op::ge:
        holds = b >= 0;
        break;
      case op::gt:
        holds = b > 0;
        break;
      case op::eq:
        holds = b == 0;
        break;
      default:
        holds = b != 0;
        break;
    }
    out.kind = holds ? verdict::truth : verdict::falsity;
    return out;
  }
  // a*x + b op 0, i.e. a*x op k with k = -b (lt and gt tightened by one).
  __int128 k = -b;
  unit_kind uk;
  switch (nd.kind) {
    case op::le:
      uk = unit_kind::le;
      break;
    case op::lt:
      uk = unit_kind::le;
      k -= 1;
      break;
    case op::ge:
      uk = unit_kind::ge;
      break;
    case op::gt:
      uk = unit_kind::ge;
      k += 1;
      break;
    case op::eq:
      uk = unit_kind::eq;
      break;
    default:
      uk = unit_kind::ne;
      break;
  }
  __int128 bound;
  if (uk == unit_kind::eq || uk == unit_kind::ne) {
    if (k % a != 0) {
      out.kind = uk == unit_kind::eq ? verdict::falsity : verdict::truth;
      return out;
    }
    bound = k / a;
  } else {
    bool upper = (uk == unit_kind::le) == (a > 0);
    bound = upper ? floor_div(k, a) : ceil_div(k, a);
    uk = upper ? unit_kind::le : unit_kind::ge;
  }
  if (small_or_unknown(bound) == kUnknown) return out;
  out.kind = verdict::unit;
  out.var = free_var;
  out.uk = uk;
  out.k = static_cast<int64_t>(bound);
  return out;
}

bool excluded(const var_state& s, int64_t x) {
  return std::find(s.excluded.begin(), s.excluded.end(), x) != s.excluded.end();
}

// The excluded values inside the bounds, sorted and without repeats.
std::vector<int64_t> excluded_in_range(const var_state& s) {
  std::vector<int64_t> e;
  for (int64_t x : s.excluded)
    if (x >= s.lo && x <= s.hi) e.push_back(x);
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());
  return e;
}

bool domain_empty(const var_state& s) {
  if (s.lo > s.hi) return true;
  if (s.lo == kNoLo || s.hi == kNoHi) return false;
  __int128 size = static_cast<__int128>(s.hi) - s.lo + 1;
  if (size > static_cast<__int128>(s.excluded.size())) return false;  // the usual, cheap answer
  return static_cast<__int128>(excluded_in_range(s).size()) == size;
}

// The value the layer gives a variable that only its domain constrains: the least allowed
// one (the greatest without a lower bound, the least from 0 up without any bound).
int64_t domain_value(const var_state& s) {
  std::vector<int64_t> e = excluded_in_range(s);
  if (s.lo != kNoLo || s.hi == kNoHi) {
    int64_t x = s.lo != kNoLo ? s.lo : 0;
    for (int64_t v : e)
      if (v == x)
        ++x;
      else if (v > x)
        break;
    return x;
  }
  int64_t x = s.hi;
  for (auto it = e.rbegin(); it != e.rend(); ++it)
    if (*it == x)
      --x;
    else if (*it < x)
      break;
  return x;
}

void fix(context* ctx, int32_t v, int64_t value) {
  var_state& s = ctx->vs[v];
  if (value < s.lo || value > s.hi || excluded(s, value)) {
    mark_inconsistent(ctx);
    return;
  }
  record(ctx, undo::fix, v);
  s.fixed = true;
  s.value = value;
  ctx->to_propagate.push_back(v);
}

void apply_unit(context* ctx, const verdict& u) {
  var_state& s = ctx->vs[u.var];
  record(ctx, undo::unit_count, u.var);
  ++s.units;
  switch (u.uk) {
    case unit_kind::eq:
      fix(ctx, u.var, u.k);
      return;
    case unit_kind::le:
      if (u.k >= s.hi) return;
      record(ctx, undo::hi, u.var, s.hi);
      s.hi = u.k;
      break;
    case unit_kind::ge:
      if (u.k <= s.lo) return;
      record(ctx, undo::lo, u.var, s.lo);
      s.lo = u.k;
      break;
    case unit_kind::ne:
      record(ctx, undo::exclude, u.var);
      s.excluded.push_back(u.k);
      break;
  }
  if (domain_empty(s)) mark_inconsistent(ctx);
}

void set_status(context* ctx, uint32_t c, status st) {
  constraint& k = ctx->constraints[c];
  record(ctx, undo::status, static_cast<int32_t>(c), 0, static_cast<uint8_t>(k.st));
  k.st = st;
}

void live_insert(context* ctx, uint32_t c) {
  ctx->live_pos[c] = static_cast<int32_t>(ctx->live.size());
  ctx->live.push_back(c);
}

void live_erase(context* ctx, uint32_t c) {
  int32_t p = ctx->live_pos[c];
  uint32_t last = ctx->live.back();
  ctx->live[p] = last;
  ctx->live_pos[last] = p;
  ctx->live.pop_back();
  ctx->live_pos[c] = -1;
}

// Applies a verdict on constraint c, which is either new or was live.
void settle(context* ctx, uint32_t c, const verdict& v, bool is_new) {
  switch (v.kind) {
    case verdict::falsity:
      mark_inconsistent(ctx);
      return;
    case verdict::live:
      if (is_new) {
        live_insert(ctx, c);
        record(ctx, undo::live_in, static_cast<int32_t>(c));
        const constraint& k = ctx->constraints[c];
        for (uint32_t i = 0; i < k.nvars; ++i) {
          int32_t var = ctx->pool[k.vars_first + i];
          if (ctx->vs[var].fixed) continue;
          ctx->vs[var].occurs.push_back(c);
          record(ctx, undo::occurs, var);
        }
      }
      return;
    case verdict::truth:
    case verdict::unit:
      if (!is_new) {
        live_erase(ctx, c);
        record(ctx, undo::live_out, static_cast<int32_t>(c));
      }
      if (is_new)
        ctx->constraints[c].st = v.kind == verdict::truth ? status::done : status::unit;
      else
        set_status(ctx, c, v.kind == verdict::truth ? status::done : status::unit);
      if (v.kind == verdict::unit) apply_unit(ctx, v);
      return;
  }
}

// Simplifies again every live constraint of each newly fixed variable (which may fix more).
void propagate(context* ctx) {
  while (!ctx->to_propagate.empty() && !is_inconsistent(ctx)) {
    int32_t v = ctx->to_propagate.back();
    ctx->to_propagate.pop_back();
    for (size_t i = 0; i < ctx->vs[v].occurs.size() && !is_inconsistent(ctx); ++i) {
      uint32_t c = ctx->vs[v].occurs[i];
      if (ctx->constraints[c].st != status::live) continue;
      verdict d = classify(ctx, ctx->constraints[c]);
      if (d.kind != verdict::live) settle(ctx, c, d, false);
    }
  }
  ctx->to_propagate.clear();
}

void collect_vars(context* ctx, term t) {
  if (t < 0) {
    var_state& s = ctx->vs[-t];
    if (s.seen != ctx->stamp) {
      s.seen = ctx->stamp;
      ctx->pool.push_back(-t);
    }
    return;
  }
  if (ctx->memo_stamp[t] == ctx->stamp) return;
  ctx->memo_stamp[t] = ctx->stamp;
  const node nd = ctx->nodes[t];
  for (uint32_t i = 0; i < nd.nargs; ++i) collect_vars(ctx, ctx->args[nd.first + i]);
}

void add_constraint(context* ctx, term f) {
  uint32_t c = static_cast<uint32_t>(ctx->constraints.size());
  size_t first = ctx->pool.size();
  new_stamp(ctx);
  collect_vars(ctx, f);
  ctx->constraints.push_back(constraint{f, status::live, static_cast<uint32_t>(first),
                                        static_cast<uint32_t>(ctx->pool.size() - first)});
  ctx->live_pos.push_back(-1);
  verdict d = classify(ctx, ctx->constraints[c]);
  settle(ctx, c, d, true);
  propagate(ctx);
}

void add_formula(context* ctx, term f) {
  // Top-level conjunctions are taken apart, so that each member settles on its own.
  std::vector<term> stack{f};
  while (!stack.empty() && !is_inconsistent(ctx)) {
    term t = stack.back();
    stack.pop_back();
    if (t > 0 && ctx->nodes[t].kind == op::and_) {
      const node& nd = ctx->nodes[t];
      for (uint32_t i = nd.nargs; i-- > 0;) stack.push_back(ctx->args[nd.first + i]);
      continue;
    }
    add_constraint(ctx, t);
  }
}

void undo_to(context* ctx, size_t mark) {
  while (ctx->trail.size() > mark) {
    undo_entry e = ctx->trail.back();
    ctx->trail.pop_back();
    switch (e.kind) {
      case undo::fix:
        ctx->vs[e.index].fixed = false;
        break;
      case undo::lo:
        ctx->vs[e.index].lo = e.old;
        break;
      case undo::hi:
        ctx->vs[e.index].hi = e.old;
        break;
      case undo::exclude:
        ctx->vs[e.index].excluded.pop_back();
        break;
      case undo::unit_count:
        --ctx->vs[e.index].units;
        break;
      case undo::occurs:
        ctx->vs[e.index].occurs.pop_back();
        break;
      case undo::status:
        ctx->constraints[e.index].st = static_cast<status>(e.old_status);
        break;
      case undo::live_in:
        live_erase(ctx, static_cast<uint32_t>(e.index));
        break;
      case undo::live_out:
        live_insert(ctx, static_cast<uint32_t>(e.index));
        break;
    }
  }
}

void release_translation(context* ctx) {
  for (uint32_t t : ctx->translated) {
    Z3_dec_ref(ctx->z3, ctx->z3_of[t]);
    ctx->z3_of[t] = nullptr;
  }
  for (Z3_ast a : ctx->numerals) Z3_dec_ref(ctx->z3, a);
  ctx->translated.clear();
  ctx->numerals.clear();
}

// A free variable handed to Z3: its bounds, and the runs of excluded values between them
// (gaps), each handed over only once a model lands in it or a neighbour of it.
struct gap {
  int64_t first, last;
  bool sent;
};

struct z3_var {
  int32_t v;
  std::vector<gap> gaps;
};

constexpr int kNeighbourGaps = 2;  // gaps sent on each side of one that a model hit
constexpr int kLazyRounds = 8;     // then every gap left goes at once

z3_var domain_for_z3(context* ctx, Z3_solver s, int32_t v) {
  Z3_context c = ctx->z3;
  const var_state& st = ctx->vs[v];
  Z3_ast x = ctx->vars[v].z3;
  std::vector<int64_t> e = excluded_in_range(st);
  // Excluded values at either end of the bounds only move the bounds.
  int64_t lo = st.lo, hi = st.hi;
  size_t first = 0, last = e.size();
  if (lo != kNoLo)
    while (first < last && e[first] == lo) ++first, ++lo;
  if (hi != kNoHi)
    while (last > first && e[last - 1] == hi) --last, --hi;
  if (lo != kNoLo) Z3_solver_assert(c, s, Z3_mk_ge(c, x, Z3_mk_int64(c, lo, ctx->int_z3)));
  if (hi != kNoHi) Z3_solver_assert(c, s, Z3_mk_le(c, x, Z3_mk_int64(c, hi, ctx->int_z3)));
  z3_var out{v, {}};
  for (size_t i = first; i < last; ++i) {
    if (!out.gaps.empty() && out.gaps.back().last + 1 == e[i])
      out.gaps.back().last = e[i];
    else
      out.gaps.push_back(gap{e[i], e[i], false});
  }
  return out;
}

void send_gap(context* ctx, Z3_solver s, Z3_ast x, gap& g) {
  Z3_context c = ctx->z3;
  g.sent = true;
  ++ctx->stats.z3_exclusions;
  Z3_ast below = Z3_mk_le(c, x, Z3_mk_int64(c, g.first - 1, ctx->int_z3));
  Z3_inc_ref(c, below);
  Z3_ast above = Z3_mk_ge(c, x, Z3_mk_int64(c, g.last + 1, ctx->int_z3));
  Z3_inc_ref(c, above);
  Z3_ast both[2] = {below, above};
  Z3_solver_assert(c, s, Z3_mk_or(c, 2, both));
  Z3_dec_ref(c, below);
  Z3_dec_ref(c, above);
}

// Sends the gaps around every value of the model that falls into one, or every gap not yet
// sent when `all`; returns 0 when the model falls into none.
unsigned refine(context* ctx, Z3_solver s, Z3_model m, std::vector<z3_var>& zv, bool all) {
  std::vector<std::pair<size_t, long>> hits;  // variable, gap
  for (size_t k = 0; k < zv.size(); ++k) {
    const z3_var& z = zv[k];
    if (z.gaps.empty()) continue;
    Z3_ast val = nullptr;
    int64_t value = 0;
    if (!Z3_model_eval(ctx->z3, m, ctx->vars[z.v].z3, false, &val) || !val) continue;
    Z3_inc_ref(ctx->z3, val);
    bool ok = Z3_get_numeral_int64(ctx->z3, val, &value);
    Z3_dec_ref(ctx->z3, val);
    if (!ok) continue;
    auto after = std::upper_bound(z.gaps.begin(), z.gaps.end(), value,
                                  [](int64_t v, const gap& g) { return v < g.first; });
    if (after != z.gaps.begin() && (after - 1)->last >= value)
      hits.emplace_back(k, (after - 1) - z.gaps.begin());
  }
  if (hits.empty()) return 0;
  unsigned sent = 0;
  if (all) {
    for (z3_var& z : zv)
      for (gap& g : z.gaps)
        if (!g.sent) send_gap(ctx, s, ctx->vars[z.v].z3, g), ++sent;
    return sent;
  }
  for (auto [k, at] : hits) {
    z3_var& z = zv[k];
    long from = std::max(0L, at - kNeighbourGaps);
    long to = std::min(static_cast<long>(z.gaps.size()) - 1, at + kNeighbourGaps);
    for (long i = from; i <= to; ++i)
      if (!z.gaps[i].sent) send_gap(ctx, s, ctx->vars[z.v].z3, z.gaps[i]), ++sent;
  }
  return sent;
}

int z3_check(context* ctx, Z3_solver s) {
  int result = 0;
  ctx->in_check.store(true);
  if (!ctx->pending.load()) {
    Z3_lbool r = Z3_solver_check(ctx->z3, s);
    result = r == Z3_L_TRUE ? 1 : r == Z3_L_FALSE ? -1 : 0;
  }
  ctx->in_check.store(false);
  return result;
}

void keep_model(context* ctx, Z3_solver s) {
  ctx->current_model.z3 = Z3_solver_get_model(ctx->z3, s);
  Z3_model_inc_ref(ctx->z3, ctx->current_model.z3);
}

// Z3 sees the live constraints and the bounds of their free variables; excluded values are
// added where a model lands on them, until a model avoids them all. A subset of the
// constraints that is unsatisfiable proves the whole unsatisfiable, so every answer is
// exact.
int check_derived(context* ctx) {
  if (is_inconsistent(ctx)) return -1;
  ++ctx->checks;
  if (ctx->live.empty()) return 1;
  Z3_context c = ctx->z3;
  Z3_solver s = ctx->solver;
  Z3_solver_push(c, s);
  std::vector<z3_var> zv;
  for (uint32_t k : ctx->live) {
    const constraint& con = ctx->constraints[k];
    Z3_solver_assert(c, s, to_z3(ctx, con.formula));
    for (uint32_t i = 0; i < con.nvars; ++i) {
      int32_t v = ctx->pool[con.vars_first + i];
      var_state& st = ctx->vs[v];
      if (st.fixed || st.sent == ctx->checks) continue;
      st.sent = ctx->checks;
      zv.push_back(domain_for_z3(ctx, s, v));
    }
  }
  ctx->stats.z3_called = 1;
  ctx->stats.z3_assertions = static_cast<unsigned>(ctx->live.size());
  ctx->stats.z3_variables = static_cast<unsigned>(zv.size());
  int result = 0;
  for (int round = 0;; ++round) {
    ++ctx->stats.z3_rounds;
    result = z3_check(ctx, s);
    if (result != 1) break;
    Z3_model m = Z3_solver_get_model(c, s);
    Z3_model_inc_ref(c, m);
    unsigned sent = refine(ctx, s, m, zv, round + 1 >= kLazyRounds);
    if (sent == 0) {
      ctx->current_model.z3 = m;
      break;
    }
    Z3_model_dec_ref(c, m);
  }
  Z3_solver_pop(c, s, 1);
  release_translation(ctx);
  return result;
}

context* new_context(bool pass_through) {
  auto* ctx = new context;
  ctx->pass_through = pass_through;
  Z3_config cfg = Z3_mk_config();
  Z3_set_param_value(cfg, "model", "true");
  ctx->z3 = Z3_mk_context_rc(cfg);
  Z3_del_config(cfg);
  Z3_set_error_handler(ctx->z3, z3_error);
  ctx->solver = Z3_mk_simple_solver(ctx->z3);
  Z3_solver_inc_ref(ctx->z3, ctx->solver);
  ctx->int_z3 = Z3_mk_int_sort(ctx->z3);
  Z3_inc_ref(ctx->z3, Z3_sort_to_ast(ctx->z3, ctx->int_z3));
  ctx->nodes.push_back(node{op::num, int_sort, 0, 0, 0});  // slot 0: no term
  ctx->z3_of.push_back(nullptr);
  ctx->vars.emplace_back();  // declaration 0: none
  ctx->vs.emplace_back();
  ctx->true_term = add_node(ctx, op::tru, bool_sort, nullptr, 0);
  ctx->false_term = add_node(ctx, op::fals, bool_sort, nullptr, 0);
  ctx->current_model.ctx = ctx;
  if (pipe(ctx->pipe_fd) != 0) fail("cannot create the interrupt pipe");
  fcntl(ctx->pipe_fd[1], F_SETFL, O_NONBLOCK);
  ctx->watcher = std::thread(watch, ctx);
  return ctx;
}

}  // namespace

void set_arith_only(int) {}

context* mk_context() { return new_context(false); }
context* mk_context_pass_through() { return new_context(true); }

void del_context(context* ctx) {
  if (!ctx) return;
  ctx->stopping.store(true);
  char byte = 's';
  while (write(ctx->pipe_fd[1], &byte, 1) < 0 && errno == EINTR) {
  }
  ctx->watcher.join();
  close(ctx->pipe_fd[0]);
  close(ctx->pipe_fd[1]);
  drop_model(ctx);
  for (Z3_ast a : ctx->z3_of)
    if (a) Z3_dec_ref(ctx->z3, a);
  for (variable& v : ctx->vars)
    if (v.z3) Z3_dec_ref(ctx->z3, v.z3);
  Z3_dec_ref(ctx->z3, Z3_sort_to_ast(ctx->z3, ctx->int_z3));
  if (ctx->solver) Z3_solver_dec_ref(ctx->z3, ctx->solver);
  Z3_del_context(ctx->z3);
  if (ctx->log) std::fclose(ctx->log);
  delete ctx;
}

int enable_log_file(context* ctx, const char* file_name) {
  if (ctx->log) std::fclose(ctx->log);
  ctx->log = std::fopen(file_name, "w");
  if (!ctx->log) return 0;
  log_line(ctx, "(set-logic QF_LIA)\n");
  return 1;
}

int log_failed(context* ctx) { return ctx->log && std::ferror(ctx->log) ? 1 : 0; }

type mk_type(context*, const char* name) { return std::strcmp(name, "int") == 0 ? 1 : 0; }

decl mk_var_decl(context* ctx, const char* name, type ty) {
  if (ty != 1) fail("unknown type");
  variable v;
  v.name = name;
  Z3_symbol sym = Z3_mk_string_symbol(ctx->z3, name);
  v.z3 = keep(ctx, Z3_mk_const(ctx->z3, sym, ctx->int_z3));
  ctx->vars.push_back(std::move(v));
  ctx->vs.emplace_back();
  if (ctx->log) {
    std::fputs("(declare-fun ", ctx->log);
    print_symbol(ctx->log, ctx->vars.back().name);
    std::fputs(" () Int)\n", ctx->log);
    std::fflush(ctx->log);
  }
  return static_cast<decl>(ctx->vars.size() - 1);
}

term mk_var_from_decl(context* ctx, decl d) {
  if (d <= 0 || static_cast<size_t>(d) >= ctx->vars.size()) fail("invalid declaration");
  return -d;
}

term mk_num(context* ctx, long value) { return add_node(ctx, op::num, int_sort, nullptr, 0, value); }
term mk_true(context* ctx) { return ctx->true_term; }
term mk_false(context* ctx) { return ctx->false_term; }

term mk_sum(context* ctx, const term* a, unsigned n) {
  return n == 0 ? mk_num(ctx, 0) : nary(ctx, op::sum, int_sort, a, n, 0);
}
term mk_sub(context* ctx, const term* a, unsigned n) {
  return n == 0 ? mk_num(ctx, 0) : nary(ctx, op::sub, int_sort, a, n, 0);
}
term mk_and(context* ctx, const term* a, unsigned n) {
  return nary(ctx, op::and_, bool_sort, a, n, ctx->true_term);
}
term mk_or(context* ctx, const term* a, unsigned n) {
  return nary(ctx, op::or_, bool_sort, a, n, ctx->false_term);
}
term mk_eq(context* ctx, term a, term b) { return binary(ctx, op::eq, int_sort, a, b); }
term mk_diseq(context* ctx, term a, term b) { return binary(ctx, op::diseq, int_sort, a, b); }
term mk_le(context* ctx, term a, term b) { return binary(ctx, op::le, int_sort, a, b); }
term mk_lt(context* ctx, term a, term b) { return binary(ctx, op::lt, int_sort, a, b); }
term mk_gt(context* ctx, term a, term b) { return binary(ctx, op::gt, int_sort, a, b); }
term mk_ge(context* ctx, term a, term b) { return binary(ctx, op::ge, int_sort, a, b); }

term mk_ite(context* ctx, term c, term t, term e) {
  need(ctx, c, bool_sort);
  uint8_t srt = sort_of(ctx, t);
  need(ctx, e, srt);
  term a[3] = {c, t, e};
  return add_node(ctx, op::ite, srt, a, 3);
}

void assert_formula(context* ctx, term f) {
  need(ctx, f, bool_sort);
  if (ctx->log) {
    std::fputs("(assert ", ctx->log);
    print_term(ctx, ctx->log, f);
    std::fputs(")\n", ctx->log);
    std::fflush(ctx->log);
  }
  drop_model(ctx);
  if (ctx->pass_through) {
    if (f == ctx->false_term) mark_inconsistent(ctx);
    Z3_solver_assert(ctx->z3, ctx->solver, to_z3(ctx, f));
    return;
  }
  // Once inconsistent, nothing asserted until the pop that clears it can matter.
  if (!is_inconsistent(ctx)) add_formula(ctx, f);
}

int check(context* ctx) {
  log_line(ctx, "(check-sat)\n");
  drop_model(ctx);
  ctx->stats = check_stats{};
  int result = 0;
  if (ctx->pending.load()) {
    result = 0;
  } else if (ctx->pass_through) {
    result = z3_check(ctx, ctx->solver);
    ctx->stats.z3_called = 1;
    if (result == 1) keep_model(ctx, ctx->solver);
  } else {
    result = check_derived(ctx);
  }
  ctx->pending.store(false);
  if (result == 1)
    ctx->model_valid = true;
  else if (result == -1)
    mark_inconsistent(ctx);
  return result;
}

void push(context* ctx) {
  log_line(ctx, "(push 1)\n");
  drop_model(ctx);
  ctx->levels.push_back(level{ctx->nodes.size(), ctx->args.size(), ctx->constraints.size(), ctx->pool.size(),
                              ctx->trail.size()});
  if (ctx->pass_through) Z3_solver_push(ctx->z3, ctx->solver);
}

void pop(context* ctx) {
  if (ctx->levels.empty()) return;
  log_line(ctx, "(pop 1)\n");
  drop_model(ctx);
  level lv = ctx->levels.back();
  ctx->levels.pop_back();
  if (ctx->pass_through) {
    Z3_solver_pop(ctx->z3, ctx->solver, 1);
    for (size_t i = lv.nodes; i < ctx->z3_of.size(); ++i)
      if (ctx->z3_of[i]) Z3_dec_ref(ctx->z3, ctx->z3_of[i]);
  } else {
    undo_to(ctx, lv.trail);
    ctx->constraints.resize(lv.constraints);
    ctx->live_pos.resize(lv.constraints);
    ctx->pool.resize(lv.pool);
    if (ctx->memo_stamp.size() > lv.nodes) {
      ctx->memo_stamp.resize(lv.nodes);
      ctx->memo_value.resize(lv.nodes);
    }
  }
  ctx->nodes.resize(lv.nodes);
  ctx->z3_of.resize(lv.nodes);
  ctx->args.resize(lv.args);
  if (ctx->inconsistent_level > static_cast<int>(ctx->levels.size())) ctx->inconsistent_level = -1;
}

int inconsistent(context* ctx) { return is_inconsistent(ctx) ? 1 : 0; }

void interrupt(context* ctx) {
  if (!ctx) return;
  int saved = errno;
  ctx->pending.store(true);
  char byte = 'i';
  ssize_t ignored = write(ctx->pipe_fd[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

model* get_model(context* ctx) { return ctx->model_valid ? &ctx->current_model : nullptr; }

namespace {

bool z3_value(context* ctx, Z3_model m, decl d, long* value) {
  Z3_ast v = nullptr;
  if (!m || !Z3_model_eval(ctx->z3, m, ctx->vars[d].z3, false, &v) || !v) return false;
  Z3_inc_ref(ctx->z3, v);
  int64_t x = 0;
  bool ok = Z3_is_numeral_ast(ctx->z3, v) && Z3_get_numeral_int64(ctx->z3, v, &x);
  Z3_dec_ref(ctx->z3, v);
  if (ok) *value = static_cast<long>(x);
  return ok;
}

}  // namespace

int get_int_value(model* m, decl d, long* value) {
  if (!m || !m->ctx->model_valid) return 0;
  context* ctx = m->ctx;
  if (d <= 0 || static_cast<size_t>(d) >= ctx->vars.size()) return 0;
  if (ctx->pass_through) return z3_value(ctx, m->z3, d, value) ? 1 : 0;
  const var_state& s = ctx->vs[d];
  if (s.fixed) {
    *value = static_cast<long>(s.value);
    return 1;
  }
  if (s.sent == ctx->checks && z3_value(ctx, m->z3, d, value)) return 1;
  // Known to the layer alone, or left open by Z3's model (no live constraint needs a
  // particular value): any value of its domain will do.
  if (s.units == 0) return 0;  // in no constraint at all: the model has no value for it
  *value = static_cast<long>(domain_value(s));
  return 1;
}

int get_int_value(model* m, decl d, int* value) {
  long v = 0;
  if (!get_int_value(m, d, &v) || v < INT32_MIN || v > INT32_MAX) return 0;
  *value = static_cast<int>(v);
  return 1;
}

void pp_expr(context* ctx, term t) { print_term(ctx, stdout, t); }

check_stats last_check_stats(context* ctx) { return ctx->stats; }

}  // namespace smt
