// What a run writes besides its solver log: the console streams, and the output files, each
// written whole or not at all. How each output name is written, whether signals are held
// meanwhile, and what a full disk does to it is decided by one table in output.cpp, which the
// README shows too.
#pragma once

#include <cstdio>

namespace run {

// ---- console ----

// A closed standard output or standard error gets /dev/null in its place, so that no file the
// run opens takes its number and receives the console; a closed standard output is reported
// by end_console. A console reader that leaves does not end the run: SIGPIPE is ignored, and
// the failed write is reported by end_console, once every output file is written.
void keep_console_streams();
// Flushes standard output. A console report that could not be written, a closed standard
// output included, prints "<program>: cannot write the console report: <reason>\n" on
// standard error and gives 1; otherwise `status`.
[[nodiscard]] int end_console(int status);

// ---- output files ----

// Opens `name` for writing and prints its progress line (`progress` with its arguments) on
// standard output. A file that cannot be opened is reported with "Error, file not found \n"
// on `error_stream` in place of the progress line, and nullptr is returned; one that cannot
// be opened for lack of memory ends the run as out_of_memory does, for "the output files".
// The console is flushed first, whatever the name leads to.
__attribute__((format(printf, 3, 4))) FILE* open_output(const char* name, FILE* error_stream,
                                                        const char* progress, ...);
// Closes the file, puts it in place of the file of its name, and prints "  --> finished\n" on
// standard output; a write, close or rename that failed leaves the file of that name as it
// was (where the table says it can), is reported like a failed open in place of that line,
// and 1 is returned.
[[nodiscard]] int close_output(FILE* out, FILE* error_stream);

// For a run that ends at once (out_of_memory): removes the temporary of the file being
// written, then lets the held signals through, so that no write of the console that follows
// waits on a reader while they are held.
void abandon_output();

}  // namespace run
