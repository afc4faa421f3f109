// The run plumbing that both programs share: the abort alarm and the context it interrupts,
// the end of a run without memory, the console streams, the clock lines, the command-line
// restart and range tests, the output names and the opening and closing of output files.
// Each program keeps its own texts and tables.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <span>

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

// Memory that cannot be had ends the run at once with exit status 1, the console streams and
// the open files flushed first and an output file still being written removed (it is written
// under a temporary name), and "<program>: not enough memory for <what>\n" on standard error,
// on a line of its own: `amid_trace`, once the console trace has begun and may have left its
// line open, puts a line end before it.
[[noreturn]] void out_of_memory(const char* what, bool amid_trace);
// Names the program for out_of_memory and hands it what the solver layer and operator new
// cannot have, as "the solver": only the solver layer and Z3 ask operator new for memory.
void install_memory_handler(const char* program);

// ---- console ----

// A closed standard output or standard error gets /dev/null in its place, so that no file the
// run opens takes its number and receives the console. A closed standard output is reported
// by end_console.
void keep_console_streams();
// Flushes standard output. A console report that could not be written, a closed standard
// output included, prints "<program>: cannot write the console report: <reason>\n" on
// standard error and gives 1; otherwise `status`.
[[nodiscard]] int end_console(int status);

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

// ---- output files ----

// One output file at a time, written whole or not at all: it is written under a temporary
// name beside `name` ("<name>.XXXXXX"), which replaces the file of that name only once it is
// complete. While a regular file is written (or created) the signals that would end the run
// from outside are held, from before anything is created until the file's outcome line is
// printed and the console flushed, so that they take effect between files; a fifo, terminal or
// device is written without holding them, as its write may wait for a reader. A name that a
// new file cannot replace without changing more than its content (a symbolic link, a device, a
// file with a second name, someone else's or a read-only file), or whose temporary cannot be
// made (but for lack of memory), is written in place as before; a temporary that cannot be
// renamed over the name (a file mounted there, another file system) is copied into it.

// Opens `name` for writing and prints its progress line (`progress` with its arguments) on
// standard output. A file that cannot be opened is reported with "Error, file not found \n"
// on `error_stream` in place of the progress line, and nullptr is returned; one that cannot
// be opened for lack of memory ends the run as out_of_memory does, for "the output files".
__attribute__((format(printf, 3, 4))) FILE* open_output(const char* name, FILE* error_stream,
                                                        const char* progress, ...);
// Closes the file, puts it in place of the file of its name, and prints "  --> finished\n" on
// standard output; a write, close or rename that failed leaves the file of that name as it
// was, is reported like a failed open in place of that line, and 1 is returned.
[[nodiscard]] int close_output(FILE* out, FILE* error_stream);

}  // namespace run
