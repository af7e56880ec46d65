/*
 * Builds the two-language start message that names which of AVX2 and FMA this processor lacks; it
 * is empty when the processor has both.
 */
#include "app/platform/processor.h"

namespace corvane::platform {

std::string processor_requirement_message(const InstructionSets& have) {
  if (have.avx2 && have.fma) return {};
  const bool both = !have.avx2 && !have.fma;
  // With one set missing, `lacking` names it. For example, with AVX2 present and FMA absent, the
  // English text gets "FMA" and the French text gets "pas FMA". With both missing, the joined
  // phrases are used instead.
  const std::string lacking = both ? "AVX2" : (have.avx2 ? "FMA" : "AVX2");
  const std::string en = both ? "AVX2 and FMA" : lacking;
  const std::string fr = both ? "ni AVX2 ni FMA" : "pas " + lacking;
  return "Corvane needs a processor with the AVX2 and FMA instructions (Intel Haswell, 2013, or later; "
         "AMD Zen or later). This processor lacks " +
         en +
         ".\n\n"
         "Corvane a besoin d\xe2\x80\x99un processeur dot\xc3\xa9 des instructions AVX2 et FMA (Intel Haswell, "
         "2013, ou plus r\xc3\xa9" "cent\xc2\xa0; AMD Zen ou plus r\xc3\xa9" "cent). Ce processeur n\xe2\x80\x99" "a " +
         fr + ".";
}

}  // namespace corvane::platform
