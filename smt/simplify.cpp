// The simplifier of a normal context: the easy part of the solving, done by the layer itself
// so that a check costs what its live assertions cost and not what has been asserted so far.
// Every assertion is kept as a constraint and simplified under the variables fixed so far:
// - a top-level `var = constant` fixes the variable, and every live constraint that
//   mentions it is simplified again (found through the variable's occurrence list);
// - a constraint over one free variable that is a single comparison (a unit) is folded
//   into that variable's domain: bounds plus excluded values;
// - a constraint whose variables are all fixed is decided: true is dropped, false makes
//   the context inconsistent;
// - the rest is live, for Z3 at the next check (z3_solver.cpp). Variables known only
//   through their domain are decided by the layer.
// Every change to this derived state is recorded on a trail, and a pop undoes the trail
// back to its push. No Z3 here: this part builds and is tested on its own.
#include <algorithm>
#include <climits>

#include "context.h"

namespace smt {

void init_derived(context* ctx) { ctx->derived.vs.emplace_back(); }  // declaration 0: none

void add_var_state(context* ctx) { ctx->derived.vs.emplace_back(); }

void record(context* ctx, undo kind, int32_t index, int64_t old, uint8_t old_status) {
  if (ctx->levels.empty()) return;  // nothing below the base level to go back to
  ctx->derived.trail.push_back(undo_entry{kind, old_status, index, old});
}

void mark_inconsistent(context* ctx) {
  if (ctx->inconsistent_level < 0) ctx->inconsistent_level = static_cast<int>(ctx->levels.size());
}

bool is_inconsistent(const context* ctx) { return ctx->inconsistent_level >= 0; }

int64_t small_or_unknown(__int128 v) {
  return v > kMagnitude || v < -kMagnitude ? kUnknown : static_cast<int64_t>(v);
}

// lhs op rhs holds when sign * (lhs - rhs) + shift  kind  0: the one reading of the
// comparison kinds.
struct comparison {
  cmp kind;
  int sign, shift;
};

static comparison normalize(op k) {
  switch (k) {
    case op::le:
      return {cmp::le, 1, 0};
    case op::lt:
      return {cmp::le, 1, 1};
    case op::ge:
      return {cmp::le, -1, 0};
    case op::gt:
      return {cmp::le, -1, 1};
    case op::eq:
      return {cmp::eq, 1, 0};
    default:
      return {cmp::ne, 1, 0};
  }
}

static bool holds(cmp k, __int128 v) { return k == cmp::le ? v <= 0 : k == cmp::eq ? v == 0 : v != 0; }

// Evaluation under the fixed variables, memoized per node for the current stamp (terms are
// DAGs). Integer terms give their value or kUnknown; formulas 1, 0 or -1 (open). Integer
// arguments are all visited, so that saw_open_ite tells whether the term is linear.
static int64_t eval(context* ctx, term t) {
  if (t < 0) {
    const var_state& s = ctx->derived.vs[-t];
    return s.fixed ? s.value : kUnknown;
  }
  if (ctx->derived.scratch.memo_stamp[t] == ctx->derived.scratch.stamp)
    return ctx->derived.scratch.memo_value[t];
  const node nd = ctx->terms.nodes[t];
  const term* a = ctx->terms.args.data() + nd.first;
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
      comparison c = normalize(nd.kind);
      bool v = holds(c.kind, c.sign * (static_cast<__int128>(x) - y) + c.shift);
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
        if (!boolean) ctx->derived.scratch.saw_open_ite = true;
        r = x == y ? x : open;
      } else {
        r = c == 1 ? x : y;
      }
      break;
    }
  }
  ctx->derived.scratch.memo_stamp[t] = ctx->derived.scratch.stamp;
  ctx->derived.scratch.memo_value[t] = r;
  return r;
}

static void new_stamp(context* ctx) {
  if (ctx->derived.scratch.memo_stamp.size() < ctx->terms.nodes.size()) {
    ctx->derived.scratch.memo_stamp.resize(ctx->terms.nodes.size(), 0);
    ctx->derived.scratch.memo_value.resize(ctx->terms.nodes.size(), 0);
  }
  if (++ctx->derived.scratch.stamp == 0) {  // wrapped: forget every old stamp
    std::fill(ctx->derived.scratch.memo_stamp.begin(), ctx->derived.scratch.memo_stamp.end(), 0);
    for (var_state& s : ctx->derived.vs) s.seen = 0;
    ctx->derived.scratch.stamp = 1;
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

// Adds sign * part to f; false when that needs more than kFormSlots variables.
static bool add_form(atom_form* f, const atom_form& part, int sign) {
  for (int i = 0; i < part.n; ++i) {
    int j = 0;
    while (j < f->n && f->var[j] != part.var[i]) ++j;
    if (j == f->n) {
      if (f->n == kFormSlots) return false;
      f->var[f->n++] = part.var[i];
    }
    f->coef[j] += sign * part.coef[i];
  }
  f->constant += sign * part.constant;
  return true;
}

// The linear form of integer term t under the fixed variables, into a fresh f. Fails where
// eval would give no value with every free variable at 0 or at 1: a constant or a partial
// sum beyond +-2^62; and on an ite whose condition is open.
static bool linear(context* ctx, term t, int* budget, atom_form* f) {
  if (--*budget < 0) return false;
  if (t < 0) {
    const var_state& s = ctx->derived.vs[-t];
    if (s.fixed) {
      f->constant = s.value;
    } else {
      f->n = 1;
      f->var[0] = -t;
      f->coef[0] = 1;
    }
    return true;
  }
  const node& nd = ctx->terms.nodes[t];
  const term* a = ctx->terms.args.data() + nd.first;
  switch (nd.kind) {
    case op::num:
      if (small_or_unknown(nd.value) == kUnknown) return false;
      f->constant = nd.value;
      return true;
    case op::ite: {
      int64_t c = eval(ctx, a[0]);
      return c != -1 && linear(ctx, a[c == 1 ? 1 : 2], budget, f);
    }
    case op::sum:
    case op::sub:
      for (uint32_t i = 0; i < nd.nargs; ++i) {
        atom_form part;
        if (!linear(ctx, a[i], budget, &part) || !add_form(f, part, nd.kind == op::sub && i > 0 ? -1 : 1))
          return false;
        __int128 at_one = f->constant;
        for (int j = 0; j < f->n; ++j) at_one += f->coef[j];
        if (small_or_unknown(f->constant) == kUnknown || small_or_unknown(at_one) == kUnknown) return false;
      }
      return true;
    default:
      return false;
  }
}

bool atom_normal_form(context* ctx, term f, int budget, atom_form* out) {
  if (f < 0 || !is_atom(ctx->terms.nodes[f].kind)) return false;
  const node& nd = ctx->terms.nodes[f];
  new_stamp(ctx);  // for the conditions of ites
  atom_form lhs, rhs;
  if (!linear(ctx, ctx->terms.args[nd.first], &budget, &lhs) ||
      !linear(ctx, ctx->terms.args[nd.first + 1], &budget, &rhs) || !add_form(&lhs, rhs, -1))
    return false;
  comparison c = normalize(nd.kind);
  for (int i = 0; i < lhs.n; ++i) lhs.coef[i] *= c.sign;
  lhs.constant = c.sign * lhs.constant + c.shift;
  lhs.kind = c.kind;
  *out = lhs;
  return true;
}

// Decides a constraint's formula under the fixed variables, or makes it a unit on its one
// free variable, or leaves it live.
verdict classify(context* ctx, const constraint& c) {
  verdict out;
  int32_t free_var = 0;
  uint32_t nfree = 0;
  for (uint32_t i = 0; i < c.nvars; ++i) {
    int32_t v = ctx->derived.pool[c.vars_first + i];
    if (!ctx->derived.vs[v].fixed) {
      free_var = v;
      ++nfree;
    }
  }
  ctx->derived.scratch.saw_open_ite = false;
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
  if (nfree != 1 || ctx->derived.scratch.saw_open_ite) return out;
  // Every node of a term without shared parts: a term that shares its parts that often stays
  // live.
  int budget = static_cast<int>(std::min<size_t>(ctx->terms.args.size() + 1, INT_MAX));
  atom_form f;
  if (!atom_normal_form(ctx, c.formula, budget, &f)) return out;
  __int128 a = 0;  // the free variable's coefficient: a*x + b kind 0
  for (int i = 0; i < f.n; ++i) a += f.coef[i];
  if (a == 0) {  // the variable cancels out: b kind 0 decides it
    out.kind = holds(f.kind, f.constant) ? verdict::truth : verdict::falsity;
    return out;
  }
  // a*x kind k with k = -b.
  __int128 k = -f.constant;
  unit_kind uk;
  __int128 bound;
  if (f.kind != cmp::le) {
    if (k % a != 0) {
      out.kind = f.kind == cmp::eq ? verdict::falsity : verdict::truth;
      return out;
    }
    bound = k / a;
    uk = f.kind == cmp::eq ? unit_kind::eq : unit_kind::ne;
  } else {
    bound = a > 0 ? floor_div(k, a) : ceil_div(k, a);
    uk = a > 0 ? unit_kind::le : unit_kind::ge;
  }
  if (small_or_unknown(bound) == kUnknown) return out;
  out.kind = verdict::unit;
  out.var = free_var;
  out.uk = uk;
  out.k = static_cast<int64_t>(bound);
  return out;
}

static bool excluded(const var_state& s, int64_t x) {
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
  var_state& s = ctx->derived.vs[v];
  if (value < s.lo || value > s.hi || excluded(s, value)) {
    mark_inconsistent(ctx);
    return;
  }
  record(ctx, undo::fix, v);
  s.fixed = true;
  s.value = value;
  ctx->derived.to_propagate.push_back(v);
}

static void apply_unit(context* ctx, const verdict& u) {
  var_state& s = ctx->derived.vs[u.var];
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

static void set_status(context* ctx, uint32_t c, status st) {
  constraint& k = ctx->derived.constraints[c];
  record(ctx, undo::status, static_cast<int32_t>(c), 0, static_cast<uint8_t>(k.st));
  k.st = st;
}

static void live_insert(context* ctx, uint32_t c) {
  ctx->derived.live_pos[c] = static_cast<int32_t>(ctx->derived.live.size());
  ctx->derived.live.push_back(c);
}

static void live_erase(context* ctx, uint32_t c) {
  int32_t p = ctx->derived.live_pos[c];
  uint32_t last = ctx->derived.live.back();
  ctx->derived.live[p] = last;
  ctx->derived.live_pos[last] = p;
  ctx->derived.live.pop_back();
  ctx->derived.live_pos[c] = -1;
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
        const constraint& k = ctx->derived.constraints[c];
        for (uint32_t i = 0; i < k.nvars; ++i) {
          int32_t var = ctx->derived.pool[k.vars_first + i];
          if (ctx->derived.vs[var].fixed) continue;
          ctx->derived.vs[var].occurs.push_back(c);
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
        ctx->derived.constraints[c].st = v.kind == verdict::truth ? status::done : status::unit;
      else
        set_status(ctx, c, v.kind == verdict::truth ? status::done : status::unit);
      if (v.kind == verdict::unit) apply_unit(ctx, v);
      return;
  }
}

// Simplifies again every live constraint of each newly fixed variable (which may fix more).
void propagate(context* ctx) {
  while (!ctx->derived.to_propagate.empty() && !is_inconsistent(ctx)) {
    int32_t v = ctx->derived.to_propagate.back();
    ctx->derived.to_propagate.pop_back();
    for (size_t i = 0; i < ctx->derived.vs[v].occurs.size() && !is_inconsistent(ctx); ++i) {
      uint32_t c = ctx->derived.vs[v].occurs[i];
      if (ctx->derived.constraints[c].st != status::live) continue;
      verdict d = classify(ctx, ctx->derived.constraints[c]);
      if (d.kind != verdict::live) settle(ctx, c, d, false);
    }
  }
  ctx->derived.to_propagate.clear();
}

static void collect_vars(context* ctx, term t) {
  if (t < 0) {
    var_state& s = ctx->derived.vs[-t];
    if (s.seen != ctx->derived.scratch.stamp) {
      s.seen = ctx->derived.scratch.stamp;
      ctx->derived.pool.push_back(-t);
    }
    return;
  }
  if (ctx->derived.scratch.memo_stamp[t] == ctx->derived.scratch.stamp) return;
  ctx->derived.scratch.memo_stamp[t] = ctx->derived.scratch.stamp;
  const node nd = ctx->terms.nodes[t];
  for (uint32_t i = 0; i < nd.nargs; ++i) collect_vars(ctx, ctx->terms.args[nd.first + i]);
}

static void add_constraint(context* ctx, term f) {
  uint32_t c = static_cast<uint32_t>(ctx->derived.constraints.size());
  size_t first = ctx->derived.pool.size();
  new_stamp(ctx);
  collect_vars(ctx, f);
  ctx->derived.constraints.push_back(constraint{f, status::live, static_cast<uint32_t>(first),
                                                static_cast<uint32_t>(ctx->derived.pool.size() - first)});
  ctx->derived.live_pos.push_back(-1);
  verdict d = classify(ctx, ctx->derived.constraints[c]);
  settle(ctx, c, d, true);
  propagate(ctx);
}

void add_formula(context* ctx, term f) {
  // Top-level conjunctions are taken apart, so that each member settles on its own.
  std::vector<term> stack{f};
  while (!stack.empty() && !is_inconsistent(ctx)) {
    term t = stack.back();
    stack.pop_back();
    if (t > 0 && ctx->terms.nodes[t].kind == op::and_) {
      const node& nd = ctx->terms.nodes[t];
      for (uint32_t i = nd.nargs; i-- > 0;) stack.push_back(ctx->terms.args[nd.first + i]);
      continue;
    }
    add_constraint(ctx, t);
  }
}

void undo_to(context* ctx, size_t mark) {
  while (ctx->derived.trail.size() > mark) {
    undo_entry e = ctx->derived.trail.back();
    ctx->derived.trail.pop_back();
    switch (e.kind) {
      case undo::fix:
        ctx->derived.vs[e.index].fixed = false;
        break;
      case undo::lo:
        ctx->derived.vs[e.index].lo = e.old;
        break;
      case undo::hi:
        ctx->derived.vs[e.index].hi = e.old;
        break;
      case undo::exclude:
        ctx->derived.vs[e.index].excluded.pop_back();
        break;
      case undo::unit_count:
        --ctx->derived.vs[e.index].units;
        break;
      case undo::occurs:
        ctx->derived.vs[e.index].occurs.pop_back();
        break;
      case undo::status:
        ctx->derived.constraints[e.index].st = static_cast<status>(e.old_status);
        break;
      case undo::live_in:
        live_erase(ctx, static_cast<uint32_t>(e.index));
        break;
      case undo::live_out:
        live_insert(ctx, static_cast<uint32_t>(e.index));
        break;
      case undo::implied_lo:
        ctx->derived.vs[e.index].implied_lo = e.old;
        break;
      case undo::implied_hi:
        ctx->derived.vs[e.index].implied_hi = e.old;
        break;
    }
  }
}

void open_level(context* ctx) {
  ctx->levels.push_back(level{ctx->terms.nodes.size(), ctx->terms.args.size(),
                              ctx->derived.constraints.size(), ctx->derived.pool.size(),
                              ctx->derived.trail.size()});
}

void close_level(context* ctx) {
  level lv = ctx->levels.back();
  ctx->levels.pop_back();
  if (!ctx->pass_through) pop_derived(ctx, lv);
  pop_terms(ctx, lv);
  if (ctx->inconsistent_level > static_cast<int>(ctx->levels.size())) ctx->inconsistent_level = -1;
}

void pop_derived(context* ctx, const level& lv) {
  derived_state& d = ctx->derived;
  undo_to(ctx, lv.trail);
  d.constraints.resize(lv.constraints);
  d.live_pos.resize(lv.constraints);
  d.pool.resize(lv.pool);
  if (d.scratch.memo_stamp.size() > lv.nodes) {
    d.scratch.memo_stamp.resize(lv.nodes);
    d.scratch.memo_value.resize(lv.nodes);
  }
}

}  // namespace smt
