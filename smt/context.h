// The solver layer's context, private to smt/. It is made of five parts, each owned by one
// file:
// - the term table (terms.cpp): nodes, arguments, variable names, and the command log;
// - the derived state (simplify.cpp): what a normal context knows without Z3 (fixed
//   variables, domains, constraints and which of them are live), with its trail; the
//   bounds that the live difference constraints imply are kept there by bounds.cpp;
// - the Z3 side (z3_solver.cpp): Z3's context and solver, the translation cache, the model;
// - the interrupt state (z3_solver.cpp): the flags and the pipe of the watcher thread;
// - the levels and the check bookkeeping, shared by all of them (smt.cpp dispatches).
// Only z3_solver.cpp includes z3.h: the term table and the simplifier build and run
// without Z3.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "smt.h"
#include "smt_testing.h"

namespace smt {

// ---- the term table ----

enum class op : uint8_t { num, tru, fals, sum, sub, and_, or_, eq, diseq, le, lt, gt, ge, ite };
enum sort : uint8_t { int_sort, bool_sort };

struct node {
  op kind;
  uint8_t srt;
  uint32_t nargs;
  uint32_t first;  // index of the first argument in `args`
  long value;      // constants only
};

// A term t > 0 is node t; a term t < 0 is the variable of declaration -t, so variable
// terms never die with a pop.
struct term_table {
  std::vector<node> nodes;  // slot 0: no term
  std::vector<term> args;
  std::vector<std::string> var_names;  // index = declaration; 0 unused
  term true_term = 0, false_term = 0;
};

// The command log. Each line is built whole in `line` and handed to the file in one write, so
// that a failed or short write can be cut back to the lines before it (terms.cpp).
struct command_log {
  int fd = -1;                  // -1: no log
  off_t whole = 0;              // bytes in the file, all of them whole lines
  bool failed = false;          // a write failed or came short: the file ends at `whole`, for good
  uint64_t limit = UINT64_MAX;  // the file-size limit when the log was opened
  std::string line;             // the line being built; kept for its capacity
};

// ---- the derived state of a normal context ----

// Bounds and constants that the layer folds stay within +-2^62, so that sums of two of
// them, and the sentinels for "no bound", never overflow. Anything larger goes to Z3.
constexpr int64_t kMagnitude = int64_t{1} << 62;
constexpr int64_t kNoLo = INT64_MIN;
constexpr int64_t kNoHi = INT64_MAX;
constexpr int64_t kUnknown = INT64_MIN;  // an evaluation that gave no value

// What the layer knows of one variable. Its domain is [lo, hi] without `excluded`; a fixed
// variable has the single value `value`.
struct var_state {
  bool fixed = false;
  int64_t value = 0;  // when fixed
  int64_t lo = kNoLo;
  int64_t hi = kNoHi;
  uint32_t units = 0;             // unit constraints folded into lo, hi and excluded
  std::vector<int64_t> excluded;  // values ruled out by unit disequalities, unsorted
  std::vector<uint32_t> occurs;   // constraints that were live with this variable free
  uint32_t seen = 0;              // scratch stamp of the variable walk
  uint32_t sent = 0;              // number of the check that handed it to Z3
  // Bounds that the live difference constraints imply on top of lo and hi (bounds.cpp).
  // Only the layer's own counting reads them: Z3 gets lo, hi and excluded as before.
  int64_t implied_lo = kNoLo;
  int64_t implied_hi = kNoHi;
};

// live: handed to Z3 at a check; unit: folded into a domain; done: true under the fixed
// variables.
enum class status : uint8_t { live, unit, done };

struct constraint {
  term formula;
  status st;
  uint32_t vars_first;  // the formula's variables, in derived_state::pool
  uint32_t nvars;
};

// One trail record: how to give back one change of the derived state. `index` is a
// variable for fix, lo, hi, exclude, unit_count and occurs, a constraint for the rest.
enum class undo : uint8_t {
  fix,         // the variable was free
  lo,          // lo was `old`
  hi,          // hi was `old`
  exclude,     // one value was appended to excluded
  unit_count,  // units was one less
  occurs,      // one constraint was appended to occurs
  status,      // the constraint's status was `old_status`
  live_in,     // the constraint entered the live set
  live_out,    // the constraint left the live set
  implied_lo,  // implied_lo was `old`
  implied_hi   // implied_hi was `old`
};

struct undo_entry {
  undo kind;
  uint8_t old_status;
  int32_t index;  // variable or constraint
  int64_t old;
};

// Scratch of the evaluator: a memo per node for the current stamp (terms are DAGs).
struct eval_scratch {
  std::vector<uint32_t> memo_stamp;  // parallel to the term table's nodes (grown lazily)
  std::vector<int64_t> memo_value;
  uint32_t stamp = 0;
  bool saw_open_ite = false;  // the last evaluation met an ite whose condition is open
};

// A constraint is live while its position in `live` is set; every change to the live set,
// to a status or to a variable's knowledge goes through record() (see simplify.cpp).
struct derived_state {
  std::vector<var_state> vs;  // index = declaration; 0 unused
  std::vector<constraint> constraints;
  std::vector<int32_t> pool;          // variables of the constraints
  std::vector<uint32_t> live;         // live constraints, in no particular order
  std::vector<int32_t> live_pos;      // position in `live`, -1 when not live; parallel to constraints
  std::vector<undo_entry> trail;      // recorded only above the base level
  std::vector<int32_t> to_propagate;  // variables fixed whose constraints wait for simplification
  eval_scratch scratch;
  std::vector<int32_t> local;  // bounds.cpp: a variable's place in the counting of a check, or -1
};

// ---- the interrupt state ----

// The signal handler only sets `pending` and writes one byte to the pipe, and takes no lock;
// the watcher thread turns that into an interrupt of the Z3 call that runs. The checking
// thread starts and ends each Z3 call under `mutex`, and the watcher holds it while it tests
// `pending` and `in_check` and interrupts: a request reaches only a call that runs while it
// is pending (the rule itself is in z3_solver.cpp).
struct interrupt_state {
  std::atomic<bool> pending{false};
  std::atomic<bool> stopping{false};
  std::mutex mutex;
  bool in_check = false;  // a Z3 call runs; under `mutex`
  int pipe_fd[2] = {-1, -1};
  std::thread watcher;
  void (*after_z3)(context*) = nullptr;  // test seams, see smt_testing.h
  void (*z3_returned)(context*) = nullptr;
  std::atomic<void (*)(context*)> watcher_hook{nullptr};
};
static_assert(std::atomic<bool>::is_always_lock_free, "interrupt needs a lock-free flag");

// ---- the context ----

// What a push records: the sizes that its pop truncates back to.
struct level {
  size_t nodes;
  size_t args;
  size_t constraints;
  size_t pool;
  size_t trail;
};

struct z3_side;  // defined in z3_solver.cpp

// The public model handle: the model itself is the Z3 side's (or the layer's own values).
struct model {
  context* ctx = nullptr;
};

struct context {
  bool pass_through = false;  // hands everything to Z3; the derived state stays empty
  term_table terms;
  derived_state derived;
  z3_side* z3 = nullptr;
  interrupt_state intr;
  command_log log;

  std::vector<level> levels;
  int inconsistent_level = -1;  // level count at which the context became inconsistent
  model current_model;
  bool model_valid = false;
  uint32_t checks = 0;  // checks of the derived state made so far
  check_stats stats;    // of the last check
};

// ---- terms.cpp ----

[[noreturn]] void fail(const char* what);
// Calls the handler of set_out_of_memory_handler; aborts when there is none or it returns.
[[noreturn]] void out_of_memory();
void init_terms(context* ctx);
const node& at(const context* ctx, term t);
uint8_t sort_of(const context* ctx, term t);
void need(const context* ctx, term t, uint8_t srt);
term add_node(context* ctx, op kind, uint8_t srt, const term* a, unsigned n, long value = 0);
bool is_atom(op k);
decl add_variable(context* ctx, const char* name);
void pop_terms(context* ctx, const level& lv);
void print_symbol(std::string& out, const std::string& s);
void print_term(const context* ctx, std::string& out, term t);
void close_log(context* ctx);
void log_line(context* ctx, const char* text);
void log_declaration(context* ctx, decl d);
void log_assertion(context* ctx, term f);

// ---- simplify.cpp ----

void init_derived(context* ctx);
void add_var_state(context* ctx);
void mark_inconsistent(context* ctx);
bool is_inconsistent(const context* ctx);
// Asserts f in a normal context: takes top-level conjunctions apart, decides, folds or
// keeps each member live, and propagates what gets fixed.
void add_formula(context* ctx, term f);
// What push and pop do to the term table, the derived state and the levels (smt.cpp adds
// the log and Z3): open_level records the sizes, close_level gives back everything since the
// matching open_level, the inconsistency found above it included.
void open_level(context* ctx);
void close_level(context* ctx);
// Gives back every change of the derived state made since the push of lv.
void pop_derived(context* ctx, const level& lv);
void undo_to(context* ctx, size_t mark);
// Records one change of the derived state for the pop that undoes it; nothing at the base
// level, which no pop reaches. A new kind of change needs its `undo` kind and its case in
// undo_to.
void record(context* ctx, undo kind, int32_t index, int64_t old = 0, uint8_t old_status = 0);

// Evaluation under the fixed variables: integer terms give their value or kUnknown (also
// beyond +-2^62), formulas 1, 0 or -1 (open).
int64_t eval_fresh(context* ctx, term t);
int64_t small_or_unknown(__int128 v);
__int128 floor_div(__int128 a, __int128 b);
__int128 ceil_div(__int128 a, __int128 b);

enum class unit_kind { le, ge, eq, ne };

// A constraint decided, folded into one variable's domain (var uk k), or left live.
struct verdict {
  enum { truth, falsity, unit, live } kind;
  int32_t var = 0;
  unit_kind uk = unit_kind::le;
  int64_t k = 0;
};
verdict classify(context* ctx, const constraint& c);

// The normal form of an atom lhs op rhs: sum(coef[i] * var[i]) + constant  kind  0 over its
// free variables, the fixed ones folded into the constant, with lt tightened to le by one
// and ge and gt turned round to le. Read alike for the simplifier's units and the
// counting's edges.
enum class cmp : uint8_t { le, eq, ne };
constexpr int kFormSlots = 4;
struct atom_form {
  cmp kind = cmp::le;
  int n = 0;  // slots in order of first appearance; a coefficient may have cancelled to 0
  int32_t var[kFormSlots] = {};
  __int128 coef[kFormSlots] = {};
  __int128 constant = 0;
};
// False when f is no atom, or is not linear under the fixed variables (an integer ite whose
// condition is open), has more than kFormSlots free variables or more than `budget` nodes,
// or holds a value that the evaluation would not give (beyond +-2^62 with every free
// variable 0 or 1).
bool atom_normal_form(context* ctx, term f, int budget, atom_form* out);

// The domain of a variable.
std::vector<int64_t> excluded_in_range(const var_state& s);  // sorted, without repeats
bool domain_empty(const var_state& s);
int64_t domain_value(const var_state& s);  // the value the layer gives a domain-only variable

// ---- bounds.cpp ----

// The layer's own refutation before Z3 (normal context): the bounds that the live
// difference constraints imply, propagated to a fixpoint and kept on the trail, and the
// Hall-interval count of each group of variables that must pairwise differ. True only when
// that proves the live constraints unsatisfiable.
bool refuted_by_counting(context* ctx);

// ---- z3_solver.cpp ----

void z3_open(context* ctx);
void z3_close(context* ctx);
void z3_declare(context* ctx, decl d);
void z3_assert(context* ctx, term f);  // pass-through only
int z3_check_pass_through(context* ctx);
int z3_check_derived(context* ctx);
int z3_check_refuted(context* ctx);  // -1, or 1 on a model of Z3 within its budget
void z3_push(context* ctx);          // pass-through only
void z3_pop(context* ctx, const level& lv);
void drop_model(context* ctx);
void start_watcher(context* ctx);
void stop_watcher(context* ctx);
// The interrupt rule's part in check(): a request pending as a check begins stops it, and
// the check that answers 0 spends the request.
bool request_pending(context* ctx);
void check_answered(context* ctx, int result);

}  // namespace smt
