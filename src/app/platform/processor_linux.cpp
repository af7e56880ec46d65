#include "app/platform/processor.h"

namespace corvane::platform {

// Debian's OpenBLAS picks its kernels for the processor it runs on.
InstructionSets processor_instruction_sets() { return {}; }

}  // namespace corvane::platform
