// The solver layer: every solver operation the two programs use, and nothing else.
// Terms are small integer handles into the context's own term table; Z3 is reached only
// from z3_solver.cpp. Each operation is named after the solver call the programs were written
// against (mk_sum for a sum, check for a satisfiability check, and so on).
#pragma once

#include <cstdint>

namespace smt {

struct context;
struct model;

using term = int32_t;  // 0 is "no term"
using decl = int32_t;  // 0 is "no declaration"
using type = int32_t;  // 1 is the integer type, 0 is "no type"

constexpr term null_term = 0;

// Memory that the layer or Z3 cannot have, anywhere (the context, the interrupt pipe and its
// watcher thread, the term table, a check): the layer calls `handler`, which must end the
// process; without a handler it aborts. Any other error of Z3 is a bug and aborts.
void set_out_of_memory_handler(void (*handler)());

// Context set-up. arith_only is accepted for the record: the layer only knows linear
// integer arithmetic anyway.
void set_arith_only(int flag);
context* mk_context();
void del_context(context* ctx);
// Starts the SMT-LIB 2 command log in `file_name`; call before any declaration. Each command
// is written as one whole line as it happens. Returns 0 when the file could not be opened (no
// log is written then), 1 otherwise.
int enable_log_file(context* ctx, const char* file_name);
// 1 when a write to the log failed or came short (a full disk, a file-size limit), else 0.
// The log was cut back then to its last whole line, and nothing more is written to it.
int log_failed(context* ctx);

// Types and variables. Only "int" is known; any other name gives 0.
type mk_type(context* ctx, const char* name);
// The layer keeps its own copy of `name`.
decl mk_var_decl(context* ctx, const char* name, type ty);
term mk_var_from_decl(context* ctx, decl d);

// Terms. n-ary operations combine args[0..n-1] in array order; n == 0 gives the neutral
// element (0 for sum and sub, true for and, false for or), n == 1 gives args[0] itself.
term mk_num(context* ctx, long value);
term mk_true(context* ctx);
term mk_false(context* ctx);
term mk_sum(context* ctx, const term* args, unsigned n);
term mk_sub(context* ctx, const term* args, unsigned n);  // args[0] - args[1] - ...
term mk_and(context* ctx, const term* args, unsigned n);
term mk_or(context* ctx, const term* args, unsigned n);
term mk_eq(context* ctx, term a, term b);
term mk_diseq(context* ctx, term a, term b);
term mk_le(context* ctx, term a, term b);
term mk_lt(context* ctx, term a, term b);
term mk_gt(context* ctx, term a, term b);
term mk_ge(context* ctx, term a, term b);
term mk_ite(context* ctx, term cond, term then_term, term else_term);

// Solving.
void assert_formula(context* ctx, term formula);
// 1 satisfiable, -1 unsatisfiable, 0 undecided or interrupted.
int check(context* ctx);
// Backtracking levels: pop closes the level of the matching push and releases every
// term made since it; terms made before it stay valid.
void push(context* ctx);
void pop(context* ctx);
// 1 when the context is known to be unsatisfiable without a check, else 0.
int inconsistent(context* ctx);
// Safe to call from a signal handler: makes a running check return 0, or the next check
// when none is running or the running one is decided before the request reaches it. One
// request stops one check; requests made before that check returns are one request.
void interrupt(context* ctx);

// Models. get_model gives the model of the last satisfiable check (nullptr when the last
// check was not satisfiable); it stays valid until the next check, push, pop or deletion.
model* get_model(context* ctx);
// Stores the variable's value in *value when the model gives it an integer value that fits,
// and returns 1; otherwise leaves *value unchanged and returns 0.
int get_int_value(model* m, decl d, long* value);
int get_int_value(model* m, decl d, int* value);

// Prints the term on standard output in SMT-LIB 2 syntax, without a line end.
void pp_expr(context* ctx, term t);

}  // namespace smt
