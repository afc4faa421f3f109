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

// Whether this call is the chosen one to fail: the signal is sent first, and errno set.
bool fails(const char* function, const char* name) {
  const char* chosen = std::getenv("CALL_SHIM_FUNCTION");
  const char* part = std::getenv("CALL_SHIM_NAME");
  if (!chosen || std::strcmp(chosen, function) != 0 || !name || (part && !std::strstr(name, part)))
    return false;
  if (struck.exchange(true)) return false;
  if (const char* signal = std::getenv("CALL_SHIM_SIGNAL")) kill(getpid(), std::atoi(signal));
  const char* error = std::getenv("CALL_SHIM_ERRNO");
  if (!error) return false;
  errno = std::atoi(error);
  return true;
}

template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
  return fails("rename", to) ? -1 : next<int (*)(const char*, const char*)>("rename")(from, to);
}

int lstat(const char* name, struct stat* st) {
  return fails("lstat", name) ? -1 : next<int (*)(const char*, struct stat*)>("lstat")(name, st);
}

int mkstemp(char* name) { return fails("mkstemp", name) ? -1 : next<int (*)(char*)>("mkstemp")(name); }

int open(const char* name, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return fails("open", name) ? -1 : next<int (*)(const char*, int, ...)>("open")(name, flags, mode);
}

// The same call under its large-file name.
int open64(const char* name, int flags, ...) __attribute__((alias("open")));
}
