// Preloaded into a program under test (LD_PRELOAD): at the first call of CALL_SHIM_FUNCTION
// (rename, lstat, open or mkstemp) whose file name holds CALL_SHIM_NAME (for rename: the new
// name), it sends the process the signal CALL_SHIM_SIGNAL, as Ctrl-C would at that moment, and
// then makes the call; or, with CALL_SHIM_ERRNO, it fails the call with that error instead.
// So a test lands a signal or a failure at one chosen step of the run, whatever the machine's
// speed. Without CALL_SHIM_FUNCTION nothing changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> struck{false};

// Whether this call is the chosen one; then the signal is sent, and the error to fail it with
// is returned (0: make the call).
int strike(const char* function, const char* name) {
  const char* chosen = std::getenv("CALL_SHIM_FUNCTION");
  const char* part = std::getenv("CALL_SHIM_NAME");
  if (!chosen || std::strcmp(chosen, function) != 0 || !name || (part && !std::strstr(name, part))) return 0;
  if (struck.exchange(true)) return 0;
  if (const char* signal = std::getenv("CALL_SHIM_SIGNAL")) kill(getpid(), std::atoi(signal));
  const char* error = std::getenv("CALL_SHIM_ERRNO");
  return error ? std::atoi(error) : 0;
}

template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

int open_with(const char* symbol, const char* name, int flags, va_list args) {
  const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  if (const int error = strike("open", name)) {
    errno = error;
    return -1;
  }
  return next<int (*)(const char*, int, ...)>(symbol)(name, flags, mode);
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  if (const int error = strike("rename", to)) {
    errno = error;
    return -1;
  }
  return next<int (*)(const char*, const char*)>("rename")(from, to);
}

int lstat(const char* name, struct stat* st) {
  if (const int error = strike("lstat", name)) {
    errno = error;
    return -1;
  }
  return next<int (*)(const char*, struct stat*)>("lstat")(name, st);
}

int mkstemp(char* name) {
  if (const int error = strike("mkstemp", name)) {
    errno = error;
    return -1;
  }
  return next<int (*)(char*)>("mkstemp")(name);
}

int open(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_with("open", name, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = open_with("open64", name, flags, args);
  va_end(args);
  return fd;
}
}
