#include "output.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstring>

#include "run.h"

#ifdef __linux__
#include <stdio_ext.h>
#endif

namespace run {

namespace {

// ---- how each output name is written ----

// What an output name leads to, as far as writing its file goes.
enum class lead {
  regular_or_none,  // a regular file or none, in a folder that takes new names
  no_room,          // the temporary cannot be made: no room (ENOSPC, EDQUOT), or any other failure
  no_new_names,     // a folder that refuses new names (EACCES, EPERM), a temporary name too long
  linked,           // a symbolic link, a second hard link, another user's or a read-only file
  mounted_over,     // the temporary cannot be renamed over the name (EBUSY, EXDEV)
  stream,           // a fifo, a terminal, a device, a socket
};

enum class way {
  temporary,         // beside the name, then renamed over it
  refused,           // nothing opened in place: the earlier file stays
  in_place,          // opened as fopen "w" opens it: a full disk may cut it
  reserve_and_copy,  // room for the whole content reserved in the file, then copied over it
};

struct rule {
  lead what;
  way how;
  bool held;  // the signals that end a run from outside wait until the file is in place
};

// The one table of how an output file is written; the README shows the same. A fifo, terminal
// or device is written without holding the signals, as its write may wait for a reader.
// clang-format off
constexpr rule rules[] = {
    // what the name leads to   how it is written         held
    {lead::regular_or_none,     way::temporary,           true},
    {lead::no_room,             way::refused,             true},
    {lead::no_new_names,        way::in_place,            true},
    {lead::linked,              way::in_place,            true},
    {lead::mounted_over,        way::reserve_and_copy,    true},
    {lead::stream,              way::in_place,            false},
};
// clang-format on

constexpr bool rules_in_lead_order() {
  for (size_t i = 0; i < sizeof rules / sizeof rules[0]; ++i)
    if (static_cast<size_t>(rules[i].what) != i) return false;
  return sizeof rules / sizeof rules[0] == static_cast<size_t>(lead::stream) + 1;
}
static_assert(rules_in_lead_order(), "a row for every lead, in the order of its values");

const rule& rule_for(lead what) { return rules[static_cast<int>(what)]; }

// Whether a new file can take the place of `old` with nothing changed but its content.
bool replaceable(const char* name, const struct stat& old) {
  return S_ISREG(old.st_mode) && old.st_nlink == 1 && old.st_uid == geteuid() && access(name, W_OK) == 0;
}

// `old` is the name's own lstat, null when there is nothing under the name.
lead lead_of_name(const char* name, const struct stat* old) {
  struct stat target;
  if (stat(name, &target) == 0 && (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode) ||
                                   S_ISBLK(target.st_mode) || S_ISSOCK(target.st_mode)))
    return lead::stream;
  return !old || replaceable(name, *old) ? lead::regular_or_none : lead::linked;
}

lead lead_of_temporary_error(int error) {
  return error == EACCES || error == EPERM || error == ENAMETOOLONG ? lead::no_new_names : lead::no_room;
}

// ---- signals held while a file is written ----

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

// ---- the console ----

int console_closed = 0;  // EBADF when standard output was closed at the start
int console_error = 0;   // the reason of the first flush of standard output that failed

void flush_console(FILE* stream) {
  errno = 0;
  if (std::fflush(stream) != 0 && stream == stdout && !console_error) console_error = errno ? errno : EIO;
}

// What the console holds and has not written; where the C library cannot tell, as much as
// a pipe never takes at once.
size_t pending(FILE* stream) {
#ifdef __linux__
  return __fpending(stream);
#else
  return stream == stderr ? 0 : PIPE_BUF + 1;
#endif
}

// Whether `bytes` more of the console go out without waiting on a reader: a file always; a
// pipe or fifo when it has a free page, which takes a write of up to PIPE_BUF bytes whole (or
// when its reader has left: the write fails at once); a terminal or socket never surely.
bool takes_at_once(FILE* stream, size_t bytes) {
  if (bytes == 0) return true;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return false;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return true;
  if (!S_ISFIFO(st.st_mode) || bytes > PIPE_BUF) return false;
  struct pollfd p = {fileno(stream), POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLOUT | POLLERR)) != 0;
}

// The console tells everything up to the file's outcome before a held signal ends the run (a
// signal's default action flushes no stdio buffer), as far as it takes its lines at once;
// what would wait on a reader stays buffered until the signals are let through.
void release_signals() {
  if (!signals_held) return;
  for (FILE* stream : {stdout, stderr})
    if (takes_at_once(stream, pending(stream))) flush_console(stream);
  signals_held = false;
  pthread_sigmask(SIG_SETMASK, &unheld_signals, nullptr);
  flush_console(stdout);
}

// A line of the console that ends a file's writing, then the signals let through. Standard
// output buffers the line, and the release flushes it; an unbuffered stream that could wait on
// its reader gets the line only after the release.
void put_outcome(const char* line, FILE* stream) {
  if (stream == stdout || takes_at_once(stream, std::strlen(line))) {
    std::fputs(line, stream);
    release_signals();
  } else {
    release_signals();
    std::fputs(line, stream);
  }
}

// ---- writing one file ----

// The output file being written: its name, and the temporary name it is written under until
// it is whole ("" when it is written in place).
struct output_file {
  char name[name_size];
  char temporary[name_size + 8];
};
output_file file;

// The temporary beside the file, with the mode (and group) that the file has, or that fopen
// would give a new one. Null with errno when it cannot be made.
FILE* open_temporary(const struct stat* old) {
  std::snprintf(file.temporary, sizeof file.temporary, "%s.XXXXXX", file.name);
  const int fd = mkstemp(file.temporary);
  if (fd >= 0) {
    const mode_t mask = umask(0);
    umask(mask);
    const bool like_old = fchmod(fd, old ? old->st_mode & 07777 : 0666 & ~mask) == 0 &&
                          (!old || fchown(fd, -1, old->st_gid) == 0);
    FILE* out = like_old ? fdopen(fd, "w") : nullptr;
    if (out) return out;
    const int error = like_old ? errno : EPERM;
    close(fd);
    unlink(file.temporary);
    errno = error;
  }
  file.temporary[0] = '\0';
  return nullptr;
}

// The file itself, as fopen "w" opens it. Null with errno.
FILE* open_in_place() {
  const int fd = open(file.name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return nullptr;
  FILE* out = fdopen(fd, "w");
  if (out) return out;
  const int error = errno;
  close(fd);
  errno = error;
  return nullptr;
}

// Null with errno when the file cannot be opened, or is refused. The signals are held, where
// the table says so, from before anything is created.
FILE* open_whole(const char* name) {
  const size_t length = std::strlen(name);
  if (length >= sizeof file.name) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(file.name, name, length + 1);
  file.temporary[0] = '\0';
  struct stat old;
  const bool exists = lstat(name, &old) == 0;
  const rule& by_name = rule_for(lead_of_name(name, exists ? &old : nullptr));
  if (by_name.held) hold_signals();
  if (by_name.how == way::temporary) {
    if (FILE* out = open_temporary(exists ? &old : nullptr)) return out;
    if (errno == ENOMEM) return nullptr;
    if (rule_for(lead_of_temporary_error(errno)).how == way::refused) return nullptr;
  }
  return open_in_place();
}

// The temporary's content written over the file of the name, room for all of it reserved
// first, so that a full disk leaves the earlier content as it was. A file system that cannot
// reserve gets the copy unreserved. 0 when it was copied; errno otherwise.
int reserve_and_copy() {
  const int from = open(file.temporary, O_RDONLY);
  const int to = from < 0 ? -1 : open(file.name, O_WRONLY | O_CREAT, 0666);
  struct stat st;
  int error = from < 0 || to < 0 ? errno : fstat(from, &st) != 0 ? errno : 0;
#ifdef __linux__
  if (!error && st.st_size > 0 && fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    error = errno;
#endif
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
  if (!error && ftruncate(to, st.st_size) != 0) error = errno;
  if (to >= 0 && close(to) != 0 && !error) error = errno;
  if (from >= 0) close(from);
  return error;
}

// Puts the whole temporary in place of the file of the name, the temporary gone either way; a
// rename that EBUSY or EXDEV refuses is the table's mounted_over row. False when it could not be.
bool put_in_place() {
  if (std::rename(file.temporary, file.name) == 0) return true;
  const bool copied = (errno == EBUSY || errno == EXDEV) && reserve_and_copy() == 0;
  unlink(file.temporary);
  return copied;
}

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
  std::signal(SIGPIPE, SIG_IGN);
}

int end_console(int status) {
  flush_console(stdout);
  // An error whose write is long past, or a flush that gave none, leaves no reason of its own.
  const int reason = console_closed        ? console_closed
                     : console_error       ? console_error
                     : std::ferror(stdout) ? EIO
                                           : 0;
  if (!reason) return status;
  std::fprintf(stderr, "%s: cannot write the console report: %s\n", program_name(), std::strerror(reason));
  return 1;
}

FILE* open_output(const char* name, FILE* error_stream, const char* progress, ...) {
  // What the console holds goes out before anything can wait: a fifo's open waits for its reader.
  flush_console(stdout);
  FILE* out = open_whole(name);
  if (!out) {
    if (errno == ENOMEM) out_of_memory("the output files", false);
    put_outcome("Error, file not found \n", error_stream);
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
  if (file.temporary[0]) {
    if (failed)
      unlink(file.temporary);
    else
      failed = !put_in_place();
    file.temporary[0] = '\0';
  }
  put_outcome(failed ? "Error, file not found \n" : "  --> finished\n", failed ? error_stream : stdout);
  return failed ? 1 : 0;
}

void abandon_output() {
  if (file.temporary[0]) unlink(file.temporary);
  file.temporary[0] = '\0';
  release_signals();
}

}  // namespace run
