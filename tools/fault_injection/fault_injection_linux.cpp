// Allocations refused on demand in the real program, for fault sweeps under
// AddressSanitizer. Linked into corvane only when the build is configured
// with -DCORVANE_FAULT_INJECTION=ON: never part of a shipped program.
//
// It replaces the global operator new and delete (ImGui allocates through
// them too), so unlike an LD_PRELOAD shim of malloc it keeps the sanitizer's
// own malloc: every block still comes from, and goes back to, malloc and
// free. A refused allocation behaves as when the heap refuses one: the new
// handler runs (the program's gives its memory reserve back and throws
// std::bad_alloc).
//
// Environment:
//   CORVANE_FAULT_TRIGGER  a file; while it exists, allocations are refused
//                          as it says (looked at every 10 ms)
//   CORVANE_FAULT_LOG      optional: a file the arming, each refusal and the
//                          disarming are appended to
// The trigger holds "MIN COUNT SKIP [THREADS]": allocations of at least MIN
// bytes count; SKIP of them go through, then COUNT are refused (-1: every
// one while the file exists; 0: none, which only counts them); after the
// last of a counted burst the file is removed. THREADS is "ui" (default:
// the thread that started the program, which runs every frame) or "all".
// The log's disarm line says how many allocations counted since arming, so a
// run armed with "0 0 0" measures the allocations of what it did.

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const char* g_trigger = nullptr;
const char* g_log = nullptr;
pthread_t g_ui_thread;

std::atomic<bool> g_armed{false};
std::atomic<bool> g_all_threads{false};
std::atomic<long> g_min{0}, g_left{-1}, g_skip{0};
std::atomic<long> g_seen{0}, g_refused{0};

void log_line(const char* text) {
  if (!g_log) return;
  const int fd = ::open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, text, std::strlen(text));
  (void)written;
  ::close(fd);
}

double now_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void* poll_trigger(void*) {
  bool was = false;
  for (;;) {
    const int fd = ::open(g_trigger, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      if (!was) {
        char buf[128] = {};
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        (void)n;
        long min = 0, count = -1, skip = 0;
        char threads[16] = "ui";
        std::sscanf(buf, "%ld %ld %ld %15s", &min, &count, &skip, threads);
        g_min.store(min);
        g_left.store(count);
        g_skip.store(skip);
        g_seen.store(0);
        g_refused.store(0);
        g_all_threads.store(std::strcmp(threads, "all") == 0);
        g_armed.store(true);
        was = true;
        char msg[200];
        std::snprintf(msg, sizeof msg, "[%.3f] armed min=%ld count=%ld skip=%ld threads=%s\n", now_s(), min, count,
                      skip, threads);
        log_line(msg);
      }
      ::close(fd);
    } else if (was) {
      g_armed.store(false);
      was = false;
      char msg[200];
      std::snprintf(msg, sizeof msg, "[%.3f] disarmed seen=%ld refused=%ld\n", now_s(), g_seen.load(),
                    g_refused.load());
      log_line(msg);
    }
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return nullptr;
}

// Started before main, on the thread that runs it.
__attribute__((constructor)) void start_injection() {
  g_ui_thread = pthread_self();
  g_trigger = std::getenv("CORVANE_FAULT_TRIGGER");
  g_log = std::getenv("CORVANE_FAULT_LOG");
  if (!g_trigger) return;
  pthread_t poller;
  if (pthread_create(&poller, nullptr, &poll_trigger, nullptr) == 0) pthread_detach(poller);
}

bool refuse(std::size_t size) {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  if (!g_all_threads.load(std::memory_order_relaxed) && !pthread_equal(pthread_self(), g_ui_thread)) return false;
  if (static_cast<long>(size) < g_min.load()) return false;
  g_seen.fetch_add(1);
  if (g_skip.load() > 0 && g_skip.fetch_sub(1) > 0) return false;
  const long left = g_left.load();
  if (left == 0) return false;
  if (left > 0 && g_left.fetch_sub(1) <= 0) return false;
  const long n = g_refused.fetch_add(1) + 1;
  char msg[120];
  std::snprintf(msg, sizeof msg, "[%.3f] refused %zu bytes (allocation %ld since armed)\n", now_s(), size,
                g_seen.load());
  log_line(msg);
  if (left == 1) {
    ::unlink(g_trigger);  // the end of a counted burst
  }
  (void)n;
  return true;
}

void* allocate(std::size_t size, std::size_t align) {
  if (size == 0) size = 1;
  for (;;) {
    if (!refuse(size)) {
      void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                                  : std::malloc(size);
      if (p) return p;
    }
    // As the library's operator new does when the heap refuses.
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* allocate_nothrow(std::size_t size, std::size_t align) noexcept {
  try {
    return allocate(size, align);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_nothrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_nothrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
