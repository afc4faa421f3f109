// The term table, the mk_* operations, term printing and the command log. Terms live in
// the context's own table, so that they print the same in the log and on the console, and
// so that a pop can release them by truncation.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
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

void print_symbol(std::string& out, const std::string& s) {
  if (simple_symbol(s)) {
    out += s;
    return;
  }
  out += '|';
  for (char c : s) out += c == '|' || c == '\\' ? '_' : c;
  out += '|';
}

void print_term(const context* ctx, std::string& out, term t) {
  if (t < 0) {
    print_symbol(out, ctx->terms.var_names[-t]);
    return;
  }
  const node& nd = at(ctx, t);
  switch (nd.kind) {
    case op::num: {
      // Negated as unsigned: the most negative long has no positive counterpart.
      const unsigned long magnitude = nd.value < 0 ? 0UL - static_cast<unsigned long>(nd.value) : nd.value;
      char digits[24];
      char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
      if (nd.value < 0) out += "(- ";
      out.append(digits, end - digits);
      if (nd.value < 0) out += ')';
      return;
    }
    case op::tru:
      out += "true";
      return;
    case op::fals:
      out += "false";
      return;
    default:
      break;
  }
  out += '(';
  out += op_name(nd.kind);
  for (uint32_t i = 0; i < nd.nargs; ++i) {
    out += ' ';
    print_term(ctx, out, ctx->terms.args[nd.first + i]);
  }
  out += ')';
}

void pp_expr(context* ctx, term t) {
  std::string text;
  print_term(ctx, text, t);
  std::fputs(text.c_str(), stdout);
}

// ---- the log: an SMT-LIB 2 script, written line by line ----

namespace {

bool logging(const context* ctx) { return ctx->log.fd >= 0 && !ctx->log.failed; }

// One line in one write(2): stdio would retry a short write, and at a file-size limit the
// retry raises SIGXFSZ, which ends the run with the line cut. A write that fails or comes
// short cuts the file back to its last whole line, and the log ends there; the run goes on.
void write_line(context* ctx, const char* text, size_t size) {
  command_log& lg = ctx->log;
  // Of the writes to a file under a size limit, only the one that starts at the limit raises
  // SIGXFSZ, which would end the run: that write holds it, and takes back the one it raised.
  const bool hold = static_cast<uint64_t>(lg.whole) >= lg.limit;
  sigset_t xfsz, before;
  sigemptyset(&xfsz);
  sigaddset(&xfsz, SIGXFSZ);
  if (hold) pthread_sigmask(SIG_BLOCK, &xfsz, &before);
  ssize_t n;
  do n = write(lg.fd, text, size);
  while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) == size) {
    lg.whole += n;
  } else {
    lg.failed = true;
    const bool at_limit = n < 0 && errno == EFBIG;
    // A device or a fifo cannot be cut: it keeps what it got.
    [[maybe_unused]] const int cut = n > 0 ? ftruncate(lg.fd, lg.whole) : 0;
    const struct timespec now = {0, 0};
    if (hold && at_limit && !sigismember(&before, SIGXFSZ)) sigtimedwait(&xfsz, nullptr, &now);
  }
  if (hold) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void close_log(context* ctx) {
  if (ctx->log.fd >= 0) close(ctx->log.fd);
  ctx->log.fd = -1;
}

int enable_log_file(context* ctx, const char* file_name) {
  close_log(ctx);
  // In place, as fopen "w" opens it: the log is written as the run goes.
  ctx->log = command_log{};
  ctx->log.fd = open(file_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (ctx->log.fd < 0) return 0;
  struct rlimit limit;
  ctx->log.limit = getrlimit(RLIMIT_FSIZE, &limit) != 0 ? 0 : limit.rlim_cur;
  log_line(ctx, "(set-logic QF_LIA)\n");
  return 1;
}

int log_failed(context* ctx) { return ctx->log.failed ? 1 : 0; }

void log_line(context* ctx, const char* text) {
  if (logging(ctx)) write_line(ctx, text, std::strlen(text));
}

void log_declaration(context* ctx, decl d) {
  if (!logging(ctx)) return;
  std::string& line = ctx->log.line;
  line = "(declare-fun ";
  print_symbol(line, ctx->terms.var_names[d]);
  line += " () Int)\n";
  write_line(ctx, line.data(), line.size());
}

void log_assertion(context* ctx, term f) {
  if (!logging(ctx)) return;
  std::string& line = ctx->log.line;
  line = "(assert ";
  print_term(ctx, line, f);
  line += ")\n";
  write_line(ctx, line.data(), line.size());
}

}  // namespace smt
