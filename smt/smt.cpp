// The solver layer's life cycle and the dispatch of each operation to the parts of the
// context (context.h). A normal context hands each assertion to its simplifier and only
// the live constraints to Z3 at a check; a pass-through context (smt_testing.h) hands
// everything to one Z3 solver instead, and the tests compare the two.
#include <cstring>

#include "context.h"

namespace smt {

namespace {

context* new_context(bool pass_through) {
  auto* ctx = new context;
  ctx->pass_through = pass_through;
  z3_open(ctx);
  init_terms(ctx);
  init_derived(ctx);
  ctx->current_model.ctx = ctx;
  start_watcher(ctx);
  return ctx;
}

}  // namespace

void set_arith_only(int) {}

context* mk_context() { return new_context(false); }
context* mk_context_pass_through() { return new_context(true); }

void del_context(context* ctx) {
  if (!ctx) return;
  stop_watcher(ctx);
  z3_close(ctx);
  close_log(ctx);
  delete ctx;
}

decl mk_var_decl(context* ctx, const char* name, type ty) {
  if (ty != 1) fail("unknown type");
  decl d = add_variable(ctx, name);
  z3_declare(ctx, d);
  add_var_state(ctx);
  log_declaration(ctx, d);
  return d;
}

void assert_formula(context* ctx, term f) {
  need(ctx, f, bool_sort);
  log_assertion(ctx, f);
  drop_model(ctx);
  if (ctx->pass_through) {
    if (f == ctx->terms.false_term) mark_inconsistent(ctx);
    z3_assert(ctx, f);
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
  if (request_pending(ctx)) {
    result = 0;
  } else if (ctx->pass_through) {
    result = z3_check_pass_through(ctx);
  } else {
    // Counting may refute the live constraints without Z3's search (bounds.cpp).
    result = refuted_by_counting(ctx) ? z3_check_refuted(ctx) : z3_check_derived(ctx);
  }
  check_answered(ctx, result);
  if (result == 1)
    ctx->model_valid = true;
  else if (result == -1)
    mark_inconsistent(ctx);
  return result;
}

void push(context* ctx) {
  log_line(ctx, "(push 1)\n");
  drop_model(ctx);
  open_level(ctx);
  if (ctx->pass_through) z3_push(ctx);
}

void pop(context* ctx) {
  if (ctx->levels.empty()) return;
  log_line(ctx, "(pop 1)\n");
  drop_model(ctx);
  z3_pop(ctx, ctx->levels.back());
  close_level(ctx);
}

int inconsistent(context* ctx) { return is_inconsistent(ctx) ? 1 : 0; }

model* get_model(context* ctx) { return ctx->model_valid ? &ctx->current_model : nullptr; }

check_stats last_check_stats(context* ctx) { return ctx->stats; }

}  // namespace smt
