// The Z3 side of the solver layer: the translation of terms to Z3, the check (a normal
// context hands Z3 its live constraints inside a level that is closed again after the check,
// with the excluded values of their variables sent lazily), the interrupt rule with the
// watcher thread that interrupts Z3, and the model reads. The only file that includes z3.h.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <z3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <system_error>

#include "context.h"

namespace smt {

struct z3_side {
  Z3_context c = nullptr;
  Z3_solver solver = nullptr;  // pass-through: holds everything; normal: empty between checks
  Z3_sort int_sort = nullptr;
  std::vector<Z3_ast> vars;          // index = declaration; 0 unused
  std::vector<Z3_ast> of;            // translation cache, parallel to the nodes (grown lazily)
  std::vector<uint32_t> translated;  // nodes whose `of` entry is set during a check
  std::vector<Z3_ast> numerals;      // constants of fixed variables made during a check
  Z3_model model = nullptr;          // of the last satisfiable check; nullptr when decided without Z3
};

namespace {

void z3_error(Z3_context c, Z3_error_code e) {
  // Z3 reports memory that it could not have, in any call and during a check, by this code.
  if (e == Z3_MEMOUT_FAIL) out_of_memory();
  std::fprintf(stderr, "solver layer: Z3 error: %s\n", Z3_get_error_msg(c, e));
  std::abort();
}

Z3_ast keep(context* ctx, Z3_ast a) {
  Z3_inc_ref(ctx->z3->c, a);
  return a;
}

// In a normal context fixed variables become their constants and the cache lives for one
// check only (`translated` lists what to release).
Z3_ast to_z3(context* ctx, term t) {
  if (t < 0) {
    if (!ctx->pass_through && ctx->derived.vs[-t].fixed) {
      Z3_ast r = keep(ctx, Z3_mk_int64(ctx->z3->c, ctx->derived.vs[-t].value, ctx->z3->int_sort));
      ctx->z3->numerals.push_back(r);
      return r;
    }
    return ctx->z3->vars[-t];
  }
  if (ctx->z3->of.size() <= static_cast<size_t>(t)) ctx->z3->of.resize(ctx->terms.nodes.size(), nullptr);
  if (Z3_ast cached = ctx->z3->of[t]) return cached;
  const node nd = at(ctx, t);
  Z3_context c = ctx->z3->c;
  std::vector<Z3_ast> a(nd.nargs);
  for (uint32_t i = 0; i < nd.nargs; ++i) a[i] = to_z3(ctx, ctx->terms.args[nd.first + i]);
  Z3_ast r = nullptr;
  switch (nd.kind) {
    case op::num:
      r = Z3_mk_int64(c, nd.value, ctx->z3->int_sort);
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
  ctx->z3->of[t] = keep(ctx, r);
  if (!ctx->pass_through) ctx->z3->translated.push_back(static_cast<uint32_t>(t));
  return r;
}

void release_translation(context* ctx) {
  for (uint32_t t : ctx->z3->translated) {
    Z3_dec_ref(ctx->z3->c, ctx->z3->of[t]);
    ctx->z3->of[t] = nullptr;
  }
  for (Z3_ast a : ctx->z3->numerals) Z3_dec_ref(ctx->z3->c, a);
  ctx->z3->translated.clear();
  ctx->z3->numerals.clear();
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
  Z3_context c = ctx->z3->c;
  const var_state& st = ctx->derived.vs[v];
  Z3_ast x = ctx->z3->vars[v];
  std::vector<int64_t> e = excluded_in_range(st);
  // Excluded values at either end of the bounds only move the bounds.
  int64_t lo = st.lo, hi = st.hi;
  size_t first = 0, last = e.size();
  if (lo != kNoLo)
    while (first < last && e[first] == lo) ++first, ++lo;
  if (hi != kNoHi)
    while (last > first && e[last - 1] == hi) --last, --hi;
  if (lo != kNoLo) Z3_solver_assert(c, s, Z3_mk_ge(c, x, Z3_mk_int64(c, lo, ctx->z3->int_sort)));
  if (hi != kNoHi) Z3_solver_assert(c, s, Z3_mk_le(c, x, Z3_mk_int64(c, hi, ctx->z3->int_sort)));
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
  Z3_context c = ctx->z3->c;
  g.sent = true;
  ++ctx->stats.z3_exclusions;
  Z3_ast below = Z3_mk_le(c, x, Z3_mk_int64(c, g.first - 1, ctx->z3->int_sort));
  Z3_inc_ref(c, below);
  Z3_ast above = Z3_mk_ge(c, x, Z3_mk_int64(c, g.last + 1, ctx->z3->int_sort));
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
    if (!Z3_model_eval(ctx->z3->c, m, ctx->z3->vars[z.v], false, &val) || !val) continue;
    Z3_inc_ref(ctx->z3->c, val);
    bool ok = Z3_get_numeral_int64(ctx->z3->c, val, &value);
    Z3_dec_ref(ctx->z3->c, val);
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
        if (!g.sent) send_gap(ctx, s, ctx->z3->vars[z.v], g), ++sent;
    return sent;
  }
  for (auto [k, at] : hits) {
    z3_var& z = zv[k];
    long from = std::max(0L, at - kNeighbourGaps);
    long to = std::min(static_cast<long>(z.gaps.size()) - 1, at + kNeighbourGaps);
    for (long i = from; i <= to; ++i)
      if (!z.gaps[i].sent) send_gap(ctx, s, ctx->z3->vars[z.v], z.gaps[i]), ++sent;
  }
  return sent;
}

// Z3's answer to one call, 0 when a request stops it (see the interrupt rule below).
int z3_check(context* ctx, Z3_solver s) {
  interrupt_state& in = ctx->intr;
  bool run = false;
  {
    std::lock_guard<std::mutex> hold(in.mutex);
    run = in.in_check = !in.pending.load();
  }
  int result = 0;
  if (run) {
    Z3_lbool r = Z3_solver_check(ctx->z3->c, s);
    result = r == Z3_L_TRUE ? 1 : r == Z3_L_FALSE ? -1 : 0;
    if (in.z3_returned) in.z3_returned(ctx);
  }
  {
    std::lock_guard<std::mutex> hold(in.mutex);
    in.in_check = false;
  }
  if (in.after_z3) in.after_z3(ctx);
  return result;
}

}  // namespace

// Z3 sees the live constraints and the bounds of their free variables; excluded values are
// added where a model lands on them, until a model avoids them all. A subset of the
// constraints that is unsatisfiable proves the whole unsatisfiable, so every answer is
// exact.
int z3_check_derived(context* ctx) {
  if (is_inconsistent(ctx)) return -1;
  ++ctx->checks;
  if (ctx->derived.live.empty()) return 1;
  Z3_context c = ctx->z3->c;
  Z3_solver s = ctx->z3->solver;
  Z3_solver_push(c, s);
  std::vector<z3_var> zv;
  for (uint32_t k : ctx->derived.live) {
    const constraint& con = ctx->derived.constraints[k];
    Z3_solver_assert(c, s, to_z3(ctx, con.formula));
    for (uint32_t i = 0; i < con.nvars; ++i) {
      int32_t v = ctx->derived.pool[con.vars_first + i];
      var_state& st = ctx->derived.vs[v];
      if (st.fixed || st.sent == ctx->checks) continue;
      st.sent = ctx->checks;
      zv.push_back(domain_for_z3(ctx, s, v));
    }
  }
  ctx->stats.z3_called = 1;
  ctx->stats.z3_assertions = static_cast<unsigned>(ctx->derived.live.size());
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
      ctx->z3->model = m;
      break;
    }
    Z3_model_dec_ref(c, m);
  }
  Z3_solver_pop(c, s, 1);
  release_translation(ctx);
  return result;
}

namespace {

// Z3's resource units for a check that the layer has refuted already: enough for the small
// refutations that Z3 finds at once, far too few for a pigeonhole of a dozen variables.
constexpr unsigned kRefutedBudget = 30000;

// Z3 would catch SIGINT during a check and make it return undecided, which a program takes
// for a failed check; Ctrl-C is to end the program as it does outside a check. Z3 replaces a
// solver's parameters as a whole, so ctrl_c goes with every setting. rlimit 0 is no limit.
void set_solver_params(Z3_context c, Z3_solver solver, unsigned rlimit) {
  Z3_params params = Z3_mk_params(c);
  Z3_params_inc_ref(c, params);
  Z3_params_set_uint(c, params, Z3_mk_string_symbol(c, "rlimit"), rlimit);
  Z3_params_set_bool(c, params, Z3_mk_string_symbol(c, "ctrl_c"), false);
  Z3_solver_set_params(c, solver, params);
  Z3_params_dec_ref(c, params);
}

}  // namespace

// Z3's solver keeps state from check to check (its term numbering, among others), so a
// check that the layer answered by counting still goes to Z3, within a budget: the checks
// after it get the models they got before the counting existed, unless Z3 needed more than
// the budget there. Z3's refutation or its running out changes nothing; a model proves the
// counting wrong, and the check answers with it.
int z3_check_refuted(context* ctx) {
  ctx->stats.counted = 1;
  set_solver_params(ctx->z3->c, ctx->z3->solver, kRefutedBudget);
  int z3_answer = z3_check_derived(ctx);
  set_solver_params(ctx->z3->c, ctx->z3->solver, 0);
  if (z3_answer == 1) {
    ctx->stats.disagreed = 1;
    return 1;
  }
  drop_model(ctx);
  return -1;
}

void z3_open(context* ctx) {
  auto* z = new z3_side;
  ctx->z3 = z;
  // Until the context exists there is no error handler: a lack of memory shows as null.
  Z3_config cfg = Z3_mk_config();
  if (!cfg) out_of_memory();
  Z3_set_param_value(cfg, "model", "true");
  z->c = Z3_mk_context_rc(cfg);
  Z3_del_config(cfg);
  if (!z->c) out_of_memory();
  Z3_set_error_handler(z->c, z3_error);
  z->solver = Z3_mk_simple_solver(z->c);
  Z3_solver_inc_ref(z->c, z->solver);
  set_solver_params(z->c, z->solver, 0);
  z->int_sort = Z3_mk_int_sort(z->c);
  Z3_inc_ref(z->c, Z3_sort_to_ast(z->c, z->int_sort));
  z->vars.push_back(nullptr);  // declaration 0: none
}

void z3_close(context* ctx) {
  z3_side* z = ctx->z3;
  drop_model(ctx);
  for (Z3_ast a : z->of)
    if (a) Z3_dec_ref(z->c, a);
  for (Z3_ast v : z->vars)
    if (v) Z3_dec_ref(z->c, v);
  Z3_dec_ref(z->c, Z3_sort_to_ast(z->c, z->int_sort));
  if (z->solver) Z3_solver_dec_ref(z->c, z->solver);
  Z3_del_context(z->c);
  delete z;
  ctx->z3 = nullptr;
}

void z3_declare(context* ctx, decl d) {
  Z3_symbol sym = Z3_mk_string_symbol(ctx->z3->c, ctx->terms.var_names[d].c_str());
  ctx->z3->vars.push_back(keep(ctx, Z3_mk_const(ctx->z3->c, sym, ctx->z3->int_sort)));
}

void z3_assert(context* ctx, term f) { Z3_solver_assert(ctx->z3->c, ctx->z3->solver, to_z3(ctx, f)); }

int z3_check_pass_through(context* ctx) {
  int result = z3_check(ctx, ctx->z3->solver);
  ctx->stats.z3_called = 1;
  if (result == 1) {
    ctx->z3->model = Z3_solver_get_model(ctx->z3->c, ctx->z3->solver);
    Z3_model_inc_ref(ctx->z3->c, ctx->z3->model);
  }
  return result;
}

void z3_push(context* ctx) { Z3_solver_push(ctx->z3->c, ctx->z3->solver); }

void z3_pop(context* ctx, const level& lv) {
  z3_side* z = ctx->z3;
  if (ctx->pass_through) Z3_solver_pop(z->c, z->solver, 1);
  // A normal context's cache is empty between checks.
  for (size_t i = lv.nodes; i < z->of.size(); ++i)
    if (z->of[i]) Z3_dec_ref(z->c, z->of[i]);
  if (z->of.size() > lv.nodes) z->of.resize(lv.nodes);
}

void drop_model(context* ctx) {
  if (ctx->z3->model) Z3_model_dec_ref(ctx->z3->c, ctx->z3->model);
  ctx->z3->model = nullptr;
  ctx->model_valid = false;
}

// ---- the interrupt rule ----
//
// A request stops the check that runs while it is pending, and no other:
// - a check that begins with a request pending answers 0 at once (request_pending);
// - a Z3 call begins only while none is pending (z3_check), and the watcher interrupts the
//   call that runs while one is pending (interrupt_running_call);
// - an answer that Z3 gave before the interrupt reached it stands, and so does the counting's
//   refutation, which does not wait for Z3: the request then stops the next check;
// - the check that answers 0 spends the request (check_answered). A request that arrives
//   before that is one with it; one that arrives after it waits for the next check.

void interrupt(context* ctx) {
  if (!ctx) return;
  int saved = errno;
  ctx->intr.pending.store(true);
  char byte = 'i';
  ssize_t ignored = write(ctx->intr.pipe_fd[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

bool request_pending(context* ctx) { return ctx->intr.pending.load(); }

void check_answered(context* ctx, int result) {
  if (result == 0) ctx->intr.pending.store(false);
}

namespace {

// Under the mutex that z3_check holds to begin and end a call, so that the request and the
// call are seen at one moment. Z3_solver_interrupt, unlike Z3_interrupt, leaves Z3 alone
// once the call has returned: Z3_interrupt would leave the context cancelled, and the next
// push or model read would fail.
bool interrupt_running_call(context* ctx) {
  interrupt_state& in = ctx->intr;
  std::lock_guard<std::mutex> hold(in.mutex);
  if (!in.pending.load() || in.stopping.load()) return false;
  if (auto hook = in.watcher_hook.load()) hook(ctx);
  if (!in.in_check) return false;
  Z3_solver_interrupt(ctx->z3->c, ctx->z3->solver);
  return true;
}

void watch(context* ctx) {
  char byte;
  for (;;) {
    ssize_t got = read(ctx->intr.pipe_fd[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || ctx->intr.stopping.load()) return;
    // Z3 misses an interrupt that lands before its search has begun: keep interrupting
    // until the call ends or the request is spent.
    while (interrupt_running_call(ctx)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Blocks every signal of the calling thread while it lives, and gives the old mask back.
struct signals_blocked {
  sigset_t old;
  signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
  }
  ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

}  // namespace

// The watcher starts with every signal blocked and keeps them so: the alarm's handler and
// Ctrl-C run on the thread that checks, never beside it.
void start_watcher(context* ctx) {
  signals_blocked while_starting;
  // Without the pipe and its watcher no check could be interrupted: the run cannot go on.
  if (pipe(ctx->intr.pipe_fd) != 0 || fcntl(ctx->intr.pipe_fd[1], F_SETFL, O_NONBLOCK) != 0) out_of_memory();
  try {
    ctx->intr.watcher = std::thread(watch, ctx);
  } catch (const std::system_error&) {
    out_of_memory();  // no room for the thread
  }
}

void stop_watcher(context* ctx) {
  ctx->intr.stopping.store(true);
  char byte = 's';
  while (write(ctx->intr.pipe_fd[1], &byte, 1) < 0 && errno == EINTR) {
  }
  ctx->intr.watcher.join();
  close(ctx->intr.pipe_fd[0]);
  close(ctx->intr.pipe_fd[1]);
}

void set_after_z3_hook(context* ctx, void (*hook)(context*)) { ctx->intr.after_z3 = hook; }

void set_z3_returned_hook(context* ctx, void (*hook)(context*)) { ctx->intr.z3_returned = hook; }

void set_watcher_hook(context* ctx, void (*hook)(context*)) { ctx->intr.watcher_hook.store(hook); }

// ---- model reads ----

namespace {

// What Z3's model says of a variable: a value that fits, a value that does not, or nothing
// (the model leaves the variable open).
enum class z3_read { fits, unfit, open };

z3_read z3_value(context* ctx, decl d, long* value) {
  Z3_model m = ctx->z3->model;
  Z3_ast v = nullptr;
  if (!m || !Z3_model_eval(ctx->z3->c, m, ctx->z3->vars[d], false, &v) || !v) return z3_read::open;
  Z3_inc_ref(ctx->z3->c, v);
  int64_t x = 0;
  z3_read r = !Z3_is_numeral_ast(ctx->z3->c, v)         ? z3_read::open
              : Z3_get_numeral_int64(ctx->z3->c, v, &x) ? z3_read::fits
                                                        : z3_read::unfit;
  Z3_dec_ref(ctx->z3->c, v);
  if (r == z3_read::fits) *value = static_cast<long>(x);
  return r;
}

}  // namespace

int get_int_value(model* m, decl d, long* value) {
  if (!m || !m->ctx->model_valid) return 0;
  context* ctx = m->ctx;
  if (d <= 0 || static_cast<size_t>(d) >= ctx->terms.var_names.size()) return 0;
  if (ctx->pass_through) return z3_value(ctx, d, value) == z3_read::fits ? 1 : 0;
  const var_state& s = ctx->derived.vs[d];
  if (s.fixed) {
    *value = static_cast<long>(s.value);
    return 1;
  }
  if (s.sent == ctx->checks) {
    z3_read r = z3_value(ctx, d, value);
    if (r != z3_read::open) return r == z3_read::fits ? 1 : 0;
  }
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

}  // namespace smt
