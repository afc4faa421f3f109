// The term table, the mk_* operations, term printing and the command log. Terms live in
// the context's own table, so that they print the same in the log and on the console, and
// so that a pop can release them by truncation.
#include <cstdlib>
#include <cstring>

#include "context.h"

namespace smt {

void fail(const char* what) {
  std::fprintf(stderr, "solver layer: %s\n", what);
  std::abort();
}

namespace {

void (*memory_handler)() = nullptr;

}  // namespace

void set_out_of_memory_handler(void (*handler)()) { memory_handler = handler; }

void out_of_memory() {
  if (memory_handler) memory_handler();
  fail("out of memory");
}

void init_terms(context* ctx) {
  term_table& tt = ctx->terms;
  tt.nodes.push_back(node{op::num, int_sort, 0, 0, 0});  // slot 0: no term
  tt.var_names.emplace_back();                           // declaration 0: none
  tt.true_term = add_node(ctx, op::tru, bool_sort, nullptr, 0);
  tt.false_term = add_node(ctx, op::fals, bool_sort, nullptr, 0);
}

const node& at(const context* ctx, term t) {
  if (t <= 0 || static_cast<size_t>(t) >= ctx->terms.nodes.size()) fail("invalid term");
  return ctx->terms.nodes[t];
}

uint8_t sort_of(const context* ctx, term t) {
  if (t < 0) {
    if (static_cast<size_t>(-t) >= ctx->terms.var_names.size()) fail("invalid variable term");
    return int_sort;
  }
  return at(ctx, t).srt;
}

term add_node(context* ctx, op kind, uint8_t srt, const term* a, unsigned n, long value) {
  term_table& tt = ctx->terms;
  // Beyond these sizes a new node would have no handle, or no position for its arguments.
  if (tt.nodes.size() >= INT32_MAX || tt.args.size() > UINT32_MAX - n) out_of_memory();
  node nd{kind, srt, n, static_cast<uint32_t>(tt.args.size()), value};
  tt.args.insert(tt.args.end(), a, a + n);
  tt.nodes.push_back(nd);
  return static_cast<term>(tt.nodes.size() - 1);
}

void need(const context* ctx, term t, uint8_t srt) {
  if (sort_of(ctx, t) != srt) fail(srt == int_sort ? "integer term expected" : "formula expected");
}

bool is_atom(op k) {
  return k == op::eq || k == op::diseq || k == op::le || k == op::lt || k == op::gt || k == op::ge;
}

decl add_variable(context* ctx, const char* name) {
  ctx->terms.var_names.emplace_back(name);
  return static_cast<decl>(ctx->terms.var_names.size() - 1);
}

void pop_terms(context* ctx, const level& lv) {
  ctx->terms.nodes.resize(lv.nodes);
  ctx->terms.args.resize(lv.args);
}

namespace {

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

}  // namespace

type mk_type(context*, const char* name) { return std::strcmp(name, "int") == 0 ? 1 : 0; }

term mk_var_from_decl(context* ctx, decl d) {
  if (d <= 0 || static_cast<size_t>(d) >= ctx->terms.var_names.size()) fail("invalid declaration");
  return -d;
}

term mk_num(context* ctx, long value) { return add_node(ctx, op::num, int_sort, nullptr, 0, value); }
term mk_true(context* ctx) { return ctx->terms.true_term; }
term mk_false(context* ctx) { return ctx->terms.false_term; }

term mk_sum(context* ctx, const term* a, unsigned n) {
  return n == 0 ? mk_num(ctx, 0) : nary(ctx, op::sum, int_sort, a, n, 0);
}
term mk_sub(context* ctx, const term* a, unsigned n) {
  return n == 0 ? mk_num(ctx, 0) : nary(ctx, op::sub, int_sort, a, n, 0);
}
term mk_and(context* ctx, const term* a, unsigned n) {
  return nary(ctx, op::and_, bool_sort, a, n, ctx->terms.true_term);
}
term mk_or(context* ctx, const term* a, unsigned n) {
  return nary(ctx, op::or_, bool_sort, a, n, ctx->terms.false_term);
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

// ---- printing ----

namespace {

bool simple_symbol(const std::string& s) {
  if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::strchr("~!@$%^&*_-+=<>.?/", c) != nullptr;
    if (!ok) return false;
  }
  return true;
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

}  // namespace

void print_symbol(FILE* out, const std::string& s) {
  if (simple_symbol(s)) {
    std::fputs(s.c_str(), out);
    return;
  }
  std::fputc('|', out);
  for (char c : s) std::fputc(c == '|' || c == '\\' ? '_' : c, out);
  std::fputc('|', out);
}

void print_term(const context* ctx, FILE* out, term t) {
  if (t < 0) {
    print_symbol(out, ctx->terms.var_names[-t]);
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
    print_term(ctx, out, ctx->terms.args[nd.first + i]);
  }
  std::fputc(')', out);
}

void pp_expr(context* ctx, term t) { print_term(ctx, stdout, t); }

// ---- the log: an SMT-LIB 2 script, flushed line by line ----

int enable_log_file(context* ctx, const char* file_name) {
  if (ctx->log) std::fclose(ctx->log);
  ctx->log = std::fopen(file_name, "w");
  if (!ctx->log) return 0;
  log_line(ctx, "(set-logic QF_LIA)\n");
  return 1;
}

int log_failed(context* ctx) { return ctx->log && std::ferror(ctx->log) ? 1 : 0; }

void log_line(context* ctx, const char* text) {
  if (!ctx->log) return;
  std::fputs(text, ctx->log);
  std::fflush(ctx->log);
}

void log_declaration(context* ctx, decl d) {
  if (!ctx->log) return;
  std::fputs("(declare-fun ", ctx->log);
  print_symbol(ctx->log, ctx->terms.var_names[d]);
  std::fputs(" () Int)\n", ctx->log);
  std::fflush(ctx->log);
}

void log_assertion(context* ctx, term f) {
  if (!ctx->log) return;
  std::fputs("(assert ", ctx->log);
  print_term(ctx, ctx->log, f);
  std::fputs(")\n", ctx->log);
  std::fflush(ctx->log);
}

}  // namespace smt
