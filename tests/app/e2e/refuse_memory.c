/* Memory refused on demand in the real program, as when memory or address
 * space runs out: preloaded (LD_PRELOAD) into the program, it makes every
 * allocation of at least MIN bytes fail (malloc, calloc, realloc and the
 * aligned forms return NULL, so operator new throws std::bad_alloc) while
 * the file named by REFUSE_MEMORY_TRIGGER exists and holds MIN. Every
 * thread's allocations, the libraries' (Mesa, Xlib, FreeType) included.
 * The file is looked at every 20 ms. Only a process whose name starts with
 * "corvane" is affected (not the helpers it starts).
 *
 *   REFUSE_MEMORY_TRIGGER=/dir/refuse LD_PRELOAD=librefuse_memory.so corvane …
 *   echo 4194304 > /dir/refuse   # from now on, nothing of 4 MiB or more
 *   rm /dir/refuse               # memory is back
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);

/* The smallest size refused; 0: nothing is refused. */
static atomic_size_t refused_from = 0;
static const char *trigger = NULL;

static void *watch(void *unused) {
  (void)unused;
  for (;;) {
    size_t from = 0;
    int fd = open(trigger, O_RDONLY);
    if (fd >= 0) {
      char text[32] = {0};
      ssize_t n = read(fd, text, sizeof text - 1);
      close(fd);
      if (n > 0) from = (size_t)strtoull(text, NULL, 10);
      if (from == 0) from = 1; /* present, unreadable: refuse everything */
    }
    atomic_store(&refused_from, from);
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  return NULL;
}

__attribute__((constructor)) static void start(void) {
  char name[32] = {0};
  int fd = open("/proc/self/comm", O_RDONLY);
  if (fd < 0) return;
  ssize_t n = read(fd, name, sizeof name - 1);
  close(fd);
  if (n <= 0 || strncmp(name, "corvane", 7) != 0) return;
  trigger = getenv("REFUSE_MEMORY_TRIGGER");
  if (!trigger || !*trigger) return;
  pthread_t t;
  if (pthread_create(&t, NULL, watch, NULL) == 0) pthread_detach(t);
}

static int refused(size_t bytes) {
  const size_t from = atomic_load_explicit(&refused_from, memory_order_relaxed);
  return from != 0 && bytes >= from;
}

void *malloc(size_t n) {
  if (refused(n)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(n);
}

void *calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) {
    errno = ENOMEM;
    return NULL;
  }
  if (refused(count * size)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_calloc(count, size);
}

void *realloc(void *p, size_t n) {
  if (n != 0 && refused(n)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_realloc(p, n);
}

void *memalign(size_t alignment, size_t n) {
  if (refused(n)) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_memalign(alignment, n);
}

void *aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void **out, size_t alignment, size_t n) {
  void *p = memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
