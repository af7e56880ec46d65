#pragma once
// The operating system's answers to what the solver's thread policy asks of
// the machine (core/solver/machine.h).

namespace corvane::platform {

// Installs them; called at start by the program, its tests and benchmarks.
void install_machine_probe();

}  // namespace corvane::platform
