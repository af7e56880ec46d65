#pragma once
// Whether this processor runs the numerical kernels the program was built
// with. The Windows build's BLAS is compiled for one processor family (AVX2
// and FMA); on an older processor its first call would stop the program
// with an illegal instruction, so the start checks first and explains.

#include <string>

namespace corvane::platform {

struct InstructionSets {
  bool avx2 = true;
  bool fma = true;
};

// What this processor and its operating system offer of the sets the
// build's kernels need (on Linux all of them: Debian's BLAS chooses its
// kernels at run time).
InstructionSets processor_instruction_sets();

// The message of a start on a processor that lacks some of them; empty when
// none is missing.
std::string processor_requirement_message(const InstructionSets& have);

}  // namespace corvane::platform
