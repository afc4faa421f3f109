// Preloaded into a program under test (LD_PRELOAD): every call of malloc, calloc and realloc
// after the first FAILING_MALLOC_AFTER ones fails as on an exhausted heap; operator new and
// the C library's own allocations come here too. FAILING_MALLOC_COUNT names a file that
// receives the number of calls made, written when the process exits normally, so that a test
// can choose counts within a run. Without either variable nothing changes.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
}

namespace {

std::atomic<long> calls{0};
std::atomic<long> allowed{-1};  // -1: not read yet; -2: no limit

bool fails() {
  if (allowed.load() == -1) {
    const char* text = std::getenv("FAILING_MALLOC_AFTER");
    allowed.store(text ? std::atol(text) : -2);
  }
  const long n = calls.fetch_add(1) + 1;
  const long limit = allowed.load();
  if (limit == -2 || n <= limit) return false;
  errno = ENOMEM;
  return true;
}

__attribute__((destructor)) void report_count() {
  const char* path = std::getenv("FAILING_MALLOC_COUNT");
  if (!path) return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%ld\n", calls.load());
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, text, static_cast<std::size_t>(length)) != length) std::perror(path);
  close(fd);
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) noexcept { return fails() ? nullptr : __libc_malloc(size); }
void* calloc(std::size_t count, std::size_t size) noexcept {
  return fails() ? nullptr : __libc_calloc(count, size);
}
// A failed realloc keeps the block, as the C library's does.
void* realloc(void* p, std::size_t size) noexcept { return fails() ? nullptr : __libc_realloc(p, size); }
}
