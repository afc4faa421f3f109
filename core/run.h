// The run plumbing that both programs share: the abort alarm and the context it interrupts,
// the end of a run without memory, the run's tables, the clock lines, the command-line
// restart and range tests and the output names; the console and the output files are in
// output.h. Each program keeps its own texts and tables.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <span>

#include "output.h"
#include "smt.h"

namespace run {

// Output names and clock texts live in buffers of this many bytes, NUL included.
constexpr int name_size = 200;

// ---- abort alarm and solver context ----

// Set by sigint_handler; the run reads it after a check. Lock-free, so that a handler may
// write it whichever thread reads it.
extern std::atomic<int> timeout;

// Clears timeout and installs sigint_handler for SIGALRM.
void install_alarm_handler();
// Interrupts the context that make_context handed to the alarm (if any), then sets timeout.
void sigint_handler(int);

// Makes the run's context, arithmetic only, and hands it to the alarm.
smt::context* make_context();
// Starts the solver log in `log_name`. A log that cannot be opened is reported on standard
// error and the run goes on without it; returns 1 then.
[[nodiscard]] int start_log(smt::context* ctx, const char* log_name);
// Reports on standard error, and returns 1, when a write to the log of `ctx` failed.
int report_log_failure(smt::context* ctx, const char* log_name);
// Cancels a pending alarm and takes the context from it, then deletes the context.
void delete_context(smt::context* ctx);
// Cancels a pending alarm and leaves the context to the end of the process, which frees it
// with everything else: once the files are written, freeing it (which asks Z3 for memory, and
// may fail inside Z3) must not decide how the run ends. Null is left alone.
void leave_context(smt::context* ctx);

// ---- memory ----

// Memory that cannot be had ends the run at once with exit status 1: an output file still
// being written under a temporary name is removed, the console streams and the open files are
// flushed, and "<program>: not enough memory for <what>\n" on standard error,
// on a line of its own: `amid_trace`, once the console trace has begun and may have left its
// line open, puts a line end before it.
[[noreturn]] void out_of_memory(const char* what, bool amid_trace);
// Names the program for out_of_memory and hands it what the solver layer and operator new
// cannot have, as "the solver": only the solver layer and Z3 ask operator new for memory.
void install_memory_handler(const char* program);
// The program's name as install_memory_handler was given it, for the run's own messages.
const char* program_name();

// ---- tables ----

// A run's tables as one private anonymous mapping: fresh zero pages that stay untouched until
// the run writes them, so a small run stays small. Null when the system has no room.
// A mapping is not heap memory: the address sanitizer neither poisons nor quarantines its
// 120-170 MB, which otherwise costs every sanitized run (and fuzz input) a fresh table's
// worth of shadow writes. Indexing within the tables stays checked by the bounds sanitizer.
void* map_tables(std::size_t size);
// Gives back a mapping of map_tables, of the same size; null is left alone.
void unmap_tables(void* tables, std::size_t size);

// ---- clock lines ----

// Takes a clock reading, keeps its ctime text in `text` (name_size bytes) and prints it as
// the clock line "It’s %s" on standard output.
std::time_t print_clock(char* text);

// ---- command line ----

// getopt keeps its position between calls: starts it afresh, and silent, for a new command
// line.
void restart_getopt();

// An option value and the range it must lie in when it was given.
struct range {
  const char* name;  // as the message names it
  bool given;
  int value;
  int low, high;
};
// Tests the ranges in order; the first value outside its range prints
// "%s : EXIT_FAILURE, <name> must be <= <high>\n" with the program name and returns 1.
[[nodiscard]] int check_ranges(const char* program, std::span<const range> ranges);

struct output_name {
  char* buffer;  // name_size bytes
  const char* suffix;
};
// Fills each buffer with the base name followed by its suffix. A base name too long for the
// longest suffix is refused with "%s : EXIT_FAILURE, <what> must be <= %zu characters\n"
// and 1 is returned.
[[nodiscard]] int build_output_names(const char* program, const char* what, const char* base,
                                     std::span<const output_name> names);

}  // namespace run
