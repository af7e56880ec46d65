#include "app/shell/memory_reserve.h"

#include <atomic>
#include <new>

#include "app/platform/session_end.h"

namespace corvane {

namespace {

std::atomic<void*> g_block{nullptr};
std::atomic<std::size_t> g_bytes{0};

}  // namespace

void install_memory_reserve(std::size_t bytes) {
  g_bytes.store(bytes);
  std::set_new_handler(&memory_reserve_new_handler);
  // Every ending, and a library that says memory ran out, give it back too.
  platform::set_spare_memory_release(&release_memory_reserve);
  (void)replenish_memory_reserve();
}

void release_memory_reserve() noexcept {
  // Through operator delete, as it was made: memory accounting sees it come back.
  if (void* block = g_block.exchange(nullptr)) ::operator delete(block);
}

bool replenish_memory_reserve() noexcept {
  if (g_block.load()) return true;
  const std::size_t bytes = g_bytes.load();
  if (bytes == 0) return false;
  // The nothrow form calls the new handler too, which finds no block to give
  // back and throws; the form then returns null.
  void* block = ::operator new(bytes, std::nothrow);
  if (!block) return false;
  void* none = nullptr;
  if (!g_block.compare_exchange_strong(none, block)) ::operator delete(block);  // another thread made it first
  return true;
}

bool memory_reserve_held() noexcept { return g_block.load() != nullptr; }

void memory_reserve_new_handler() {
  release_memory_reserve();
  throw std::bad_alloc();
}

}  // namespace corvane
