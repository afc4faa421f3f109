// Hooks for the solver layer's own tests and benchmarks; the programs do not use them.
#pragma once

#include "smt.h"

namespace smt {

// A context that hands every assertion straight to one Z3 solver and lets Z3 do all the
// work: the reference that the normal context's answers are compared with.
context* mk_context_pass_through();

// What the last check handed to Z3. A check that was decided by the layer alone (no
// multi-variable assertion live, an empty domain, or a pending interrupt) has z3_called 0.
struct check_stats {
  int z3_called = 0;
  unsigned z3_assertions = 0;  // live assertions handed over
  unsigned z3_variables = 0;   // free variables whose bounds were handed over
  unsigned z3_exclusions = 0;  // runs of excluded values handed over for them
  unsigned z3_rounds = 0;      // Z3 checks made (excluded values go over lazily)
  int counted = 0;             // the layer's counting refuted the check
  int disagreed = 0;           // ... yet Z3 found a model within its budget: the check answered 1 with it
};
check_stats last_check_stats(context* ctx);

// Calls hook(ctx) each time Z3 has answered within a check, before the check returns: lets
// a test make an interrupt request arrive exactly then. nullptr removes it.
void set_after_z3_hook(context* ctx, void (*hook)(context*));

// Calls hook(ctx) each time Z3's call has returned, before the check counts the call as ended:
// lets a test make a request that the watcher finds with the call still running. nullptr
// removes it.
void set_z3_returned_hook(context* ctx, void (*hook)(context*));

// Calls hook(ctx) on the watcher thread each time it has found an interrupt request pending,
// before it looks whether a check runs: lets a test hold the watcher between the two.
// nullptr removes it.
void set_watcher_hook(context* ctx, void (*hook)(context*));

}  // namespace smt
