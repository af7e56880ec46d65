/*
 * Holds the three machine probes as atomic function pointers. The defaults are the hardware thread
 * count, no idle count, and a no-op memory release. set_machine_probe swaps in the caller's
 * functions, and each query calls whichever pointer is current.
 */
#include "core/solver/machine.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace corvane {

namespace {

unsigned standard_processors() { return std::max(1u, std::thread::hardware_concurrency()); }
std::optional<unsigned> cannot_tell() { return std::nullopt; }
void keep_memory() {}

std::atomic<unsigned (*)()> g_usable{standard_processors};
std::atomic<std::optional<unsigned> (*)()> g_idle{cannot_tell};
std::atomic<void (*)()> g_release{keep_memory};

}  // namespace

void set_machine_probe(const MachineProbe& probe) {
  g_usable = probe.usable_processors ? probe.usable_processors : standard_processors;
  g_idle = probe.idle_processors ? probe.idle_processors : cannot_tell;
  g_release = probe.release_freed_memory ? probe.release_freed_memory : keep_memory;
}

// The max also keeps an installed probe that answers 0 at one processor.
unsigned usable_processors() { return std::max(1u, g_usable.load()()); }
std::optional<unsigned> idle_processors() { return g_idle.load()(); }
void release_freed_memory() { g_release.load()(); }

}  // namespace corvane
