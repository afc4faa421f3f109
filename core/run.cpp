#include "run.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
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

// The output file being written: its name, and the temporary name it is written under until
// it is whole ("" when there is none).
char output_file[name_size];
char temporary_file[name_size + 8];

}  // namespace

void out_of_memory(const char* what, bool amid_trace) {
  std::fflush(nullptr);
  if (temporary_file[0]) unlink(temporary_file);
  std::fprintf(stderr, "%s%s: not enough memory for %s\n", amid_trace ? "\n" : "", memory_program, what);
  // Nothing more can be asked of the heap, nor of Z3, which may hold its locks: no exit
  // handlers, no destructors.
  _exit(1);
}

void install_memory_handler(const char* program) {
  memory_program = program;
  std::set_new_handler(solver_out_of_memory);
  smt::set_out_of_memory_handler(solver_out_of_memory);
}

namespace {

int console_closed = 0;  // EBADF when standard output was closed at the start

}  // namespace

void keep_console_streams() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) console_closed = EBADF;
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

int end_console(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // An error whose write is long past, or a flush that gave none, leaves no reason of its own.
  const int reason = console_closed        ? console_closed
                     : !flushed            ? (errno ? errno : EIO)
                     : std::ferror(stdout) ? EIO
                                           : 0;
  if (!reason) return status;
  std::fprintf(stderr, "%s: cannot write the console report: %s\n", memory_program, std::strerror(reason));
  return 1;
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

namespace {

sigset_t unheld_signals;
bool signals_held = false;

// Every signal that would end the run from outside; the alarm is left to interrupt as always,
// and the signals of a fault in the running code cannot wait.
void hold_signals() {
  sigset_t held;
  sigfillset(&held);
  for (int s : {SIGALRM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &unheld_signals);
  signals_held = true;
}

// The console tells everything up to the file's outcome before a held signal ends the run:
// a signal's default action flushes no stdio buffer.
void release_signals() {
  if (!signals_held) return;
  std::fflush(stdout);
  std::fflush(stderr);
  signals_held = false;
  pthread_sigmask(SIG_SETMASK, &unheld_signals, nullptr);
}

// Whether a new file can take the place of `old` with nothing changed but its content.
bool replaceable(const char* name, const struct stat& old) {
  return S_ISREG(old.st_mode) && old.st_nlink == 1 && old.st_uid == geteuid() && access(name, W_OK) == 0;
}

// The temporary beside the file, with the mode (and group) that the file has, or that fopen
// would give a new one. Null with errno when it cannot be made.
FILE* open_temporary(const char* name, const struct stat* old) {
  std::snprintf(temporary_file, sizeof temporary_file, "%s.XXXXXX", name);
  const int fd = mkstemp(temporary_file);
  if (fd >= 0) {
    const mode_t mask = umask(0);
    umask(mask);
    const bool like_old = fchmod(fd, old ? old->st_mode & 07777 : 0666 & ~mask) == 0 &&
                          (!old || fchown(fd, -1, old->st_gid) == 0);
    FILE* out = like_old ? fdopen(fd, "w") : nullptr;
    if (out) return out;
    const int error = like_old ? errno : EPERM;
    close(fd);
    unlink(temporary_file);
    errno = error;
  }
  temporary_file[0] = '\0';
  return nullptr;
}

// The file itself, as fopen "w" opens it. Null with errno.
FILE* open_in_place(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return nullptr;
  FILE* out = fdopen(fd, "w");
  if (out) return out;
  const int error = errno;
  close(fd);
  errno = error;
  return nullptr;
}

// Null with errno when the file cannot be opened. The signals are held from before anything
// is created when the name leads to a regular file or to none, and not at all for a fifo, a
// terminal or a device: a write to those may wait for a reader, and Ctrl-C must still end it.
FILE* open_whole(const char* name) {
  std::snprintf(output_file, sizeof output_file, "%s", name);
  struct stat old, target;
  const bool exists = lstat(name, &old) == 0;
  if (stat(name, &target) != 0 || S_ISREG(target.st_mode)) {
    // What the console holds already goes out while a signal can still stop a write that
    // waits for its reader; only the file's own lines are left for the release.
    std::fflush(stdout);
    hold_signals();
  }
  if (!exists || replaceable(name, old)) {
    if (FILE* out = open_temporary(name, exists ? &old : nullptr)) return out;
    // A folder that takes no new file, a file system without room for one more name, may
    // still let the file be written as a plain open writes it.
    if (errno == ENOMEM) return nullptr;
  }
  return open_in_place(name);
}

// Where the temporary cannot take the file's place (a file mounted over the name, another
// file system), its content is written into the file itself. 0 when it was; errno otherwise.
int copy_in_place(const char* temporary, const char* name) {
  const int from = open(temporary, O_RDONLY);
  const int to = from < 0 ? -1 : open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int error = from < 0 || to < 0 ? errno : 0;
  char buffer[65536];
  for (ssize_t n; !error && (n = read(from, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    for (ssize_t done = 0; !error && done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno != EINTR) error = errno;
      if (w > 0) done += w;
    }
  }
  if (to >= 0 && close(to) != 0 && !error) error = errno;
  if (from >= 0) close(from);
  return error;
}

bool put_in_place(const char* temporary, const char* name) {
  if (std::rename(temporary, name) == 0) return true;
  if (errno != EBUSY && errno != EXDEV) return false;
  const int error = copy_in_place(temporary, name);
  unlink(temporary);
  errno = error;
  return error == 0;
}

}  // namespace

FILE* open_output(const char* name, FILE* error_stream, const char* progress, ...) {
  FILE* out = open_whole(name);
  if (!out) {
    if (errno == ENOMEM) out_of_memory("the output files", false);
    std::fputs("Error, file not found \n", error_stream);
    release_signals();
    return nullptr;
  }
  va_list args;
  va_start(args, progress);
  std::vprintf(progress, args);
  va_end(args);
  return out;
}

int close_output(FILE* out, FILE* error_stream) {
  // A full disk shows only when the buffer is flushed, at the latest by fclose.
  const bool write_failed = std::ferror(out) != 0;
  bool failed = std::fclose(out) != 0 || write_failed;
  if (temporary_file[0]) {
    if (!failed) failed = !put_in_place(temporary_file, output_file);
    if (failed) unlink(temporary_file);
    temporary_file[0] = '\0';
  }
  // The console tells what became of the file before a held signal ends the run.
  std::fputs(failed ? "Error, file not found \n" : "  --> finished\n", failed ? error_stream : stdout);
  release_signals();
  return failed ? 1 : 0;
}

}  // namespace run
