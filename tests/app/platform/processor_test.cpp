// The start's processor check: the message names exactly what is missing,
// and the machine that runs the tests passes it (a probe that answered
// "missing" everywhere would stop every start with the box).

#include <gtest/gtest.h>

#include "app/platform/processor.h"

namespace corvane {
namespace {

TEST(ProcessorCheck, TheMessageNamesWhatIsMissing) {
  const struct {
    bool avx2, fma;
    const char* english;  // empty: no message
    const char* french;
  } cases[] = {
      {true, true, "", ""},
      {false, true, "This processor lacks AVX2.", "n\xe2\x80\x99" "a pas AVX2."},
      {true, false, "This processor lacks FMA.", "n\xe2\x80\x99" "a pas FMA."},
      {false, false, "This processor lacks AVX2 and FMA.", "n\xe2\x80\x99" "a ni AVX2 ni FMA."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "avx2 " << c.avx2 << ", fma " << c.fma);
    const std::string message = platform::processor_requirement_message({c.avx2, c.fma});
    if (*c.english == '\0') {
      EXPECT_EQ(message, "");
      continue;
    }
    EXPECT_NE(message.find(c.english), std::string::npos) << message;
    EXPECT_NE(message.find(c.french), std::string::npos) << message;
    EXPECT_NE(message.find("Intel Haswell"), std::string::npos);
  }
}

TEST(ProcessorCheck, TheTestMachinePassesIt) {
  // The Windows build's kernels run here (its tests do), so the probe must
  // find what they need.
  EXPECT_EQ(platform::processor_requirement_message(platform::processor_instruction_sets()), "");
}

}  // namespace
}  // namespace corvane
