// The solver layer on Z3's C API. Terms live in the context's own table (so that they
// print the same in the log and on the console, and so that a pop can release them by
// truncation); they are translated to Z3 when they are asserted.
#include "smt.h"

#include <fcntl.h>
#include <unistd.h>
#include <z3.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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

struct level {
  size_t nodes;
  size_t args;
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
  Z3_model z3 = nullptr;
};

struct context {
  Z3_context z3 = nullptr;
  Z3_solver solver = nullptr;
  Z3_sort int_z3 = nullptr;

  // Term table. A term t > 0 is node t; a term t < 0 is the variable of declaration -t, so
  // variable terms never die with a pop.
  std::vector<node> nodes;
  std::vector<term> args;
  std::vector<Z3_ast> z3_of;  // translation cache, parallel to nodes
  std::vector<variable> vars;  // index = declaration; 0 unused
  std::vector<level> levels;
  term true_term = 0, false_term = 0;

  int inconsistent_level = -1;  // level count at which the context became inconsistent
  model current_model;
  bool model_valid = false;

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
    case op::sum: return "+";
    case op::sub: return "-";
    case op::and_: return "and";
    case op::or_: return "or";
    case op::eq: return "=";
    case op::diseq: return "distinct";
    case op::le: return "<=";
    case op::lt: return "<";
    case op::gt: return ">";
    case op::ge: return ">=";
    case op::ite: return "ite";
    default: return "?";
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
      if (nd.value < 0)
        std::fprintf(out, "(- %ld)", -nd.value);
      else
        std::fprintf(out, "%ld", nd.value);
      return;
    case op::tru: std::fputs("true", out); return;
    case op::fals: std::fputs("false", out); return;
    default: break;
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

Z3_ast to_z3(context* ctx, term t) {
  if (t < 0) return ctx->vars[-t].z3;
  if (Z3_ast cached = ctx->z3_of[t]) return cached;
  const node nd = at(ctx, t);
  Z3_context c = ctx->z3;
  std::vector<Z3_ast> a(nd.nargs);
  for (uint32_t i = 0; i < nd.nargs; ++i) a[i] = to_z3(ctx, ctx->args[nd.first + i]);
  Z3_ast r = nullptr;
  switch (nd.kind) {
    case op::num: r = Z3_mk_int64(c, nd.value, ctx->int_z3); break;
    case op::tru: r = Z3_mk_true(c); break;
    case op::fals: r = Z3_mk_false(c); break;
    case op::sum: r = Z3_mk_add(c, nd.nargs, a.data()); break;
    case op::sub: r = Z3_mk_sub(c, nd.nargs, a.data()); break;
    case op::and_: r = Z3_mk_and(c, nd.nargs, a.data()); break;
    case op::or_: r = Z3_mk_or(c, nd.nargs, a.data()); break;
    case op::eq: r = Z3_mk_eq(c, a[0], a[1]); break;
    case op::diseq: r = Z3_mk_distinct(c, 2, a.data()); break;
    case op::le: r = Z3_mk_le(c, a[0], a[1]); break;
    case op::lt: r = Z3_mk_lt(c, a[0], a[1]); break;
    case op::gt: r = Z3_mk_gt(c, a[0], a[1]); break;
    case op::ge: r = Z3_mk_ge(c, a[0], a[1]); break;
    case op::ite: r = Z3_mk_ite(c, a[0], a[1], a[2]); break;
  }
  ctx->z3_of[t] = keep(ctx, r);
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
      if (ctx->in_check.load()) Z3_interrupt(ctx->z3);
      else break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

}  // namespace

void set_arith_only(int) {}

context* mk_context() {
  auto* ctx = new context;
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
  ctx->true_term = add_node(ctx, op::tru, bool_sort, nullptr, 0);
  ctx->false_term = add_node(ctx, op::fals, bool_sort, nullptr, 0);
  ctx->current_model.ctx = ctx;
  if (pipe(ctx->pipe_fd) != 0) fail("cannot create the interrupt pipe");
  fcntl(ctx->pipe_fd[1], F_SETFL, O_NONBLOCK);
  ctx->watcher = std::thread(watch, ctx);
  return ctx;
}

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
  Z3_solver_dec_ref(ctx->z3, ctx->solver);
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

type mk_type(context*, const char* name) { return std::strcmp(name, "int") == 0 ? 1 : 0; }

decl mk_var_decl(context* ctx, const char* name, type ty) {
  if (ty != 1) fail("unknown type");
  variable v;
  v.name = name;
  Z3_symbol sym = Z3_mk_string_symbol(ctx->z3, name);
  v.z3 = keep(ctx, Z3_mk_const(ctx->z3, sym, ctx->int_z3));
  ctx->vars.push_back(std::move(v));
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
term mk_and(context* ctx, const term* a, unsigned n) { return nary(ctx, op::and_, bool_sort, a, n, ctx->true_term); }
term mk_or(context* ctx, const term* a, unsigned n) { return nary(ctx, op::or_, bool_sort, a, n, ctx->false_term); }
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
  if (f == ctx->false_term && ctx->inconsistent_level < 0)
    ctx->inconsistent_level = static_cast<int>(ctx->levels.size());
  Z3_solver_assert(ctx->z3, ctx->solver, to_z3(ctx, f));
}

int check(context* ctx) {
  log_line(ctx, "(check-sat)\n");
  drop_model(ctx);
  int result = 0;
  ctx->in_check.store(true);
  if (!ctx->pending.load()) {
    Z3_lbool r = Z3_solver_check(ctx->z3, ctx->solver);
    result = r == Z3_L_TRUE ? 1 : r == Z3_L_FALSE ? -1 : 0;
  }
  ctx->in_check.store(false);
  ctx->pending.store(false);
  if (result == 1) {
    ctx->current_model.z3 = Z3_solver_get_model(ctx->z3, ctx->solver);
    Z3_model_inc_ref(ctx->z3, ctx->current_model.z3);
    ctx->model_valid = true;
  } else if (result == -1 && ctx->inconsistent_level < 0) {
    ctx->inconsistent_level = static_cast<int>(ctx->levels.size());
  }
  return result;
}

void push(context* ctx) {
  log_line(ctx, "(push 1)\n");
  drop_model(ctx);
  ctx->levels.push_back(level{ctx->nodes.size(), ctx->args.size()});
  Z3_solver_push(ctx->z3, ctx->solver);
}

void pop(context* ctx) {
  if (ctx->levels.empty()) return;
  log_line(ctx, "(pop 1)\n");
  drop_model(ctx);
  Z3_solver_pop(ctx->z3, ctx->solver, 1);
  level lv = ctx->levels.back();
  ctx->levels.pop_back();
  for (size_t i = lv.nodes; i < ctx->z3_of.size(); ++i)
    if (ctx->z3_of[i]) Z3_dec_ref(ctx->z3, ctx->z3_of[i]);
  ctx->nodes.resize(lv.nodes);
  ctx->z3_of.resize(lv.nodes);
  ctx->args.resize(lv.args);
  if (ctx->inconsistent_level > static_cast<int>(ctx->levels.size())) ctx->inconsistent_level = -1;
}

int inconsistent(context* ctx) { return ctx->inconsistent_level >= 0 ? 1 : 0; }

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

int get_int_value(model* m, decl d, long* value) {
  if (!m || !m->ctx->model_valid) return 0;
  context* ctx = m->ctx;
  if (d <= 0 || static_cast<size_t>(d) >= ctx->vars.size()) return 0;
  Z3_ast v = nullptr;
  if (!Z3_model_eval(ctx->z3, m->z3, ctx->vars[d].z3, false, &v) || !v) return 0;
  Z3_inc_ref(ctx->z3, v);
  int64_t x = 0;
  bool ok = Z3_is_numeral_ast(ctx->z3, v) && Z3_get_numeral_int64(ctx->z3, v, &x);
  Z3_dec_ref(ctx->z3, v);
  if (!ok) return 0;
  *value = static_cast<long>(x);
  return 1;
}

int get_int_value(model* m, decl d, int* value) {
  long v = 0;
  if (!get_int_value(m, d, &v) || v < INT32_MIN || v > INT32_MAX) return 0;
  *value = static_cast<int>(v);
  return 1;
}

void pp_expr(context* ctx, term t) {
  print_term(ctx, stdout, t);
}

}  // namespace smt
