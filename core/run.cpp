#include "run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace run {

std::atomic<int> timeout{0};
static_assert(std::atomic<int>::is_always_lock_free, "the alarm's flag must be lock-free");

namespace {

// The handler reads this while the main flow may be replacing it: only a lock-free atomic
// is safe to read in a signal handler.
std::atomic<smt::context*> alarm_context{nullptr};
static_assert(std::atomic<smt::context*>::is_always_lock_free, "the alarm's context must be lock-free");

}  // namespace

void install_alarm_handler() {
  timeout = 0;
  std::signal(SIGALRM, sigint_handler);
}

void sigint_handler(int) {
  smt::interrupt(alarm_context.load());
  timeout = 1;
}

smt::context* make_context() {
  smt::set_arith_only(1);
  smt::context* ctx = smt::mk_context();
  alarm_context.store(ctx);
  return ctx;
}

int start_log(smt::context* ctx, const char* log_name) {
  if (smt::enable_log_file(ctx, log_name)) return 0;
  std::fprintf(stderr, "Error, cannot write solver log %s\n", log_name);
  return 1;
}

int report_log_failure(smt::context* ctx, const char* log_name) {
  if (!smt::log_failed(ctx)) return 0;
  std::fprintf(stderr, "Error, cannot write solver log %s\n", log_name);
  return 1;
}

void delete_context(smt::context* ctx) {
  // A pending alarm must not interrupt a context that no longer exists.
  alarm(0);
  smt::context* expected = ctx;
  alarm_context.compare_exchange_strong(expected, nullptr);
  smt::del_context(ctx);
}

void leave_context(smt::context* ctx) {
  if (!ctx) return;
  // The alarm keeps the context, so that it stays reachable to the leak checker.
  alarm(0);
}

namespace {

const char* memory_program = "";

void solver_out_of_memory() { out_of_memory("the solver", true); }

}  // namespace

void out_of_memory(const char* what, bool amid_trace) {
  // The file being written goes first: the console's flush may end the run by a held signal.
  abandon_output();
  std::fflush(nullptr);
  std::fprintf(stderr, "%s%s: not enough memory for %s\n", amid_trace ? "\n" : "", memory_program, what);
  // Nothing more can be asked of the heap, nor of Z3, which may hold its locks: no exit
  // handlers, no destructors.
  _exit(1);
}

const char* program_name() { return memory_program; }

void install_memory_handler(const char* program) {
  memory_program = program;
  std::set_new_handler(solver_out_of_memory);
  smt::set_out_of_memory_handler(solver_out_of_memory);
}

void* map_tables(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void unmap_tables(void* tables, std::size_t size) {
  if (tables) munmap(tables, size);
}

std::time_t print_clock(char* text) {
  const std::time_t reading = std::time(nullptr);
  std::snprintf(text, name_size, "%s", std::ctime(&reading));
  std::printf("It\u2019s %s", text);
  return reading;
}

void restart_getopt() {
  opterr = 0;
#ifdef __APPLE__
  optreset = 1;
  optind = 1;
#else
  optind = 0;  // glibc: 0 also resets its internal state
#endif
}

int check_ranges(const char* program, std::span<const range> ranges) {
  for (const range& r : ranges) {
    if (!r.given || (r.value >= r.low && r.value <= r.high)) continue;
    std::fprintf(stderr, "%s : EXIT_FAILURE, %s must be <= %d\n", program, r.name, r.high);
    return 1;
  }
  return 0;
}

int build_output_names(const char* program, const char* what, const char* base,
                       std::span<const output_name> names) {
  size_t longest = 0;
  for (const output_name& n : names) longest = std::max(longest, std::strlen(n.suffix));
  const size_t room = name_size - 1 - longest;
  if (std::strlen(base) > room) {
    std::fprintf(stderr, "%s : EXIT_FAILURE, %s must be <= %zu characters\n", program, what, room);
    return 1;
  }
  for (const output_name& n : names) std::snprintf(n.buffer, name_size, "%s%s", base, n.suffix);
  return 0;
}

}  // namespace run
