#include "app/platform/processor.h"

namespace corvane::platform {

// GCC's own processor probe: it counts AVX2 and FMA only where the system
// also saves the AVX registers (XGETBV), as a BLAS kernel needs.
InstructionSets processor_instruction_sets() {
  __builtin_cpu_init();
  return {__builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("fma") != 0};
}

}  // namespace corvane::platform
