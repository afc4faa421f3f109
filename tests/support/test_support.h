// Helpers that every test folder shares: whole files, a fresh directory per test, runs of a
// built program or a real tool, the clock lines masked, and golden files.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace test_support {

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
bool ends_with(const std::string& text, const std::string& tail);
// The longest start of `text` that ends in a line end (or is empty) and has at most `size`
// bytes: what a log of whole lines keeps of `text` under a file-size limit of `size`.
std::string whole_lines_within(const std::string& text, size_t size);

// A new empty directory, named after the running test, in a scratch root of the process under
// $TMPDIR or /tmp (made on first use, removed when the process ends): its names stay short
// wherever the checkout lives. CTest runs each test in a process of its own and in parallel,
// so tests never share one.
std::string temp_dir();

// The names of the files in `dir`.
std::set<std::string> files_in(const std::string& dir);

struct run_result {
  int status = -1;  // the exit status, 128 + signal when killed, -1 when it could not start
  std::string out, err;
  long max_rss_kb = 0;
  double seconds = 0;
  // The CPU time that the program used (user and system): unlike `seconds`, not stretched by
  // other work on the machine.
  double cpu_seconds = 0;
};

// A started program: its pid (-1 when it could not start) and the files of its console streams.
struct process {
  int pid = -1;
  std::string out_path, err_path;
  double started = 0;  // steady-clock seconds
};

// Starts `program args...` (found on PATH unless it holds a '/') in `dir`, under the name
// `argv0` when given, with standard input from /dev/null and SIGINT at its default action (a
// background shell would pass it on ignored). The console streams go to files outside `dir`,
// so that `dir` holds only what the program writes. With `address_space_kb` the program's
// address space is limited to that many KiB, as `ulimit -v` limits it (setrlimit in the child).
// `environment` ("NAME=value" each) is added to the program's environment.
process spawn_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                 const std::string& argv0 = "", long address_space_kb = 0,
                 const std::vector<std::string>& environment = {});
// Waits for a started program and collects its status and streams.
run_result wait_for(const process& p);
// The CPU time (user and system) that the running process `pid` has used so far, in seconds;
// -1 when it cannot be read.
double cpu_seconds(int pid);
// spawn_in, then wait_for.
run_result run_in(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                  const std::string& argv0 = "", long address_space_kb = 0,
                  const std::vector<std::string>& environment = {});

// run_in with every file the program writes limited to `file_size` bytes, as `ulimit -f` limits
// them (setrlimit RLIMIT_FSIZE in the child), its console streams' files included, and SIGXFSZ,
// which a write at the limit raises, at its default action or, with `ignore_signal`, ignored.
run_result run_with_file_size_limit(const std::string& dir, const std::string& program,
                                    const std::vector<std::string>& args, const std::string& argv0,
                                    long file_size, bool ignore_signal);

// Waits until the standard output of `p` holds `text`, sends it `signal` at once, and waits
// for its end. The program must write its standard output line by line to be seen in time, as
// under `stdbuf -oL`. After `limit_seconds` without `text` it is killed.
run_result signal_when(const process& p, const std::string& text, int signal, double limit_seconds);

// Runs `program args` (as `name`) in fresh directories holding `inputs` (name, text) under
// address-space limits: from 64 MiB up in steps of 32 MiB until the run succeeds, a bisection
// for the least limit at which it does, and limits just below that, where it fails at its
// peak. Every run must end with exit status 0 and the files of the run without a limit (clock
// lines masked), or with exit status 1, "<name>: not enough memory for ..." as the only such
// line and the last of standard error, and no file besides the inputs but the solver log
// `log`, made of whole lines. Returns how many runs ended how: "ok", or the last line of
// standard error.
std::map<std::string, int> sweep_memory_limits(const std::string& program, const std::string& name,
                                               const std::vector<std::string>& args,
                                               const std::map<std::string, std::string>& inputs,
                                               const std::string& log);

// Runs `program args` (as `name`) in fresh directories holding `inputs`, with the failing
// malloc `failing_malloc` preloaded: once to count the allocations of a whole run, then with
// every allocation failing from each of the last `last` counts of that run on, and beyond
// them: the end of the run, its last check, its report, its files and its exit. Every run must
// end with exit status 0 and the files of the run without failures (clock lines masked), or
// with exit status 1 and "<name>: not enough memory for ..." as the only such line and the last
// of standard error; then each output file is absent or as the run without failures wrote it,
// no temporary is left, and the solver log `log` is made of whole lines. A run that Z3's own
// limits end otherwise (a Z3 assertion, a signal) must end inside the solver: before the
// files. Returns how many runs ended how: "ok", the last line of standard error, or "status N".
std::map<std::string, int> sweep_allocation_failures(const std::string& failing_malloc,
                                                     const std::string& program, const std::string& name,
                                                     const std::vector<std::string>& args,
                                                     const std::map<std::string, std::string>& inputs,
                                                     const std::string& log, int last);

// A signal that the preloaded call shim (call_shim.cpp) sends at one step of a run's write
// phase: at the first call of `function` whose file name holds `file`. `files_written` of the
// run's output files, in the order it writes them, are then this run's.
struct write_phase_signal {
  const char* name;
  const char* function;
  const char* file;
  int signal;
  int files_written;
};
void PrintTo(const write_phase_signal& c, std::ostream* out);

// The path under which LD_PRELOAD reaches `library`: the loader splits LD_PRELOAD at blanks
// and colons, so a library whose path holds one is reached through a link in the scratch root.
// Every preload of the tests goes through it.
std::string preload_path(const std::string& library);
// "LD_PRELOAD=" and preload_path(library).
std::string preload_variable(const std::string& library);

// The environment that preloads the call shim `shim` at the first call of `function` whose
// file name holds `file`, with `action` ("CALL_SHIM_SIGNAL=N" or "CALL_SHIM_ERRNO=N").
std::vector<std::string> call_shim_environment(const std::string& shim, const std::string& function,
                                               const std::string& file, const std::string& action);

// Runs `program args` (as `name`) in `dir`, which holds its inputs, for the files `outputs` (in
// the order the run writes them); puts an earlier run's text in their place, and runs it again
// with the signal `c` sent by the call shim `shim`. That run must end by the signal, the first
// `c.files_written` files must be the first run's (clock lines masked) and the others the
// earlier text, no other file may be left, and standard output must be the first run's up to
// and with the "  --> finished" line of the last file written.
void expect_signal_cuts_no_file(const std::string& shim, const std::string& program, const std::string& name,
                                const std::string& dir, const std::vector<std::string>& args,
                                const std::vector<std::string>& outputs, const write_phase_signal& c);

// Waits for a started program for at most `limit_seconds` (a guard against a hang, which no
// load on the machine reaches), then kills it. Its wait status; -1 when it had to be killed.
int wait_or_kill(const process& p, double limit_seconds);

// The consoles a reader does not take: a fifo at `path` of one page, with all but `room` bytes
// of it filled, whose reader reads nothing (its descriptor is returned, -1 when it cannot be
// made); and a pipe whose reader has left, as `| head` leaves it (the write end at a free
// one-digit number, which sh takes in a redirection; -1 when there is none).
int full_fifo(const std::string& path, size_t room);
int pipe_without_reader();

// The standard outputs that cannot be written, as sh redirections, with the reason a run gives:
// a full one, a closed one, and the pipe without reader at `left` (pipe_without_reader).
struct unwritable_console {
  std::string redirect, reason;
};
std::vector<unwritable_console> unwritable_consoles(int left);

// Starts `program args` in `dir` with its standard output on `console` (a name in `dir`), through
// sh, and `environment` given to the program alone: a sanitized preload loads into sanitized
// programs only.
process spawn_with_console(const std::string& dir, const std::string& program,
                           const std::vector<std::string>& args, const std::string& console,
                           const std::vector<std::string>& environment);

// Runs `program args` (as `name`) in `dir`, which holds its inputs, with its standard output on
// a fifo of one page that nobody reads, full but for what the run prints before its first file
// `first` (whose progress line begins with `progress`), and SIGTERM sent by the call shim
// `shim` as `first` is put in place. The run must end by that signal however full its console,
// with `first` as a run with a readable console writes it (clock lines masked), and no other
// file beside the inputs.
void expect_full_console_holds_no_signal_off(const std::string& shim, const std::string& program,
                                             const std::string& name, const std::string& dir,
                                             const std::vector<std::string>& args, const std::string& first,
                                             const std::string& progress);

// Whether `name` is an executable on PATH (tests that need z3 or gnuplot skip without them).
bool tool_present(const std::string& name);

// The clock readings differ from run to run. mask_lines turns each line that starts with
// `head` into "<head...>"; mask_clock_lines does so for every line of the programs that
// carries a clock reading; mask_clock_readings keeps those heads and puts "<time>" for the
// rest of the line.
std::string mask_lines(const std::string& text, const std::string& head);
std::string mask_clock_lines(const std::string& text);
std::string mask_clock_readings(const std::string& text);

// Compares `actual` with the golden file at `path`; with UPDATE_GOLDEN=1 in the environment
// it writes `actual` to that file instead, so that a deliberate change of the programs' texts
// is one run.
void expect_golden(const std::string& actual, const std::string& path);

}  // namespace test_support
