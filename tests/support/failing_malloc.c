// Preloaded into a program under test: every call of malloc, calloc and realloc after the
// first FAILING_MALLOC_AFTER ones fails as when the heap is exhausted. Without that variable
// nothing fails; FAILING_MALLOC_COUNT names a file that receives the number of calls made by
// the time the process exits normally, so that a test can choose counts within a run.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);

static atomic_long calls;
static long allowed = -1;  // -1: not read yet; -2: no limit
static atomic_int read_limit;

static int fails(void) {
  if (atomic_exchange(&read_limit, 1) == 0) {
    const char* text = getenv("FAILING_MALLOC_AFTER");
    allowed = text ? atol(text) : -2;
  }
  const long n = atomic_fetch_add(&calls, 1) + 1;
  if (allowed < -1 || n <= allowed) return 0;
  errno = ENOMEM;
  return 1;
}

void* malloc(size_t size) { return fails() ? NULL : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return fails() ? NULL : __libc_calloc(count, size); }
// A shrinking or failing realloc keeps the block: null alone tells the caller.
void* realloc(void* p, size_t size) { return fails() ? NULL : __libc_realloc(p, size); }

__attribute__((destructor)) static void report_count(void) {
  const char* path = getenv("FAILING_MALLOC_COUNT");
  if (!path) return;
  char text[32];
  const int length = snprintf(text, sizeof text, "%ld\n", (long)atomic_load(&calls));
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  if (write(fd, text, (size_t)length) < 0) {
  }
  close(fd);
}
