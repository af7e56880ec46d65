#pragma once
// What the solver's thread policy asks of the machine: the processors this
// process may use, those that other work leaves idle, and handing freed
// memory back to the system. The answers depend on the operating system, so
// the program installs its own at start (app/platform); until then the
// processors are the standard library's count, whether any is idle cannot
// be told, and freed memory stays with the process.

#include <optional>

namespace corvane {

struct MachineProbe {
  // Processors this process may run on (at least 1).
  unsigned (*usable_processors)() = nullptr;
  // Processors that other work leaves idle now; none when the system cannot
  // tell. May take a moment to measure.
  std::optional<unsigned> (*idle_processors)() = nullptr;
  // Gives the memory freed so far back to the system.
  void (*release_freed_memory)() = nullptr;
};

// Replaces the answers; a missing function keeps the default one. Meant to be
// called once at start, before the solver runs.
void set_machine_probe(const MachineProbe& probe);

unsigned usable_processors();
std::optional<unsigned> idle_processors();
void release_freed_memory();

}  // namespace corvane
