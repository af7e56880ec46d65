// The tests run the solver with the system's answers about the machine, as
// the program does from its start.

#include <gtest/gtest.h>

#include "app/platform/machine.h"

namespace {

class MachineProbe final : public ::testing::Environment {
 public:
  void SetUp() override { corvane::platform::install_machine_probe(); }
};

[[maybe_unused]] ::testing::Environment* const kMachineProbe = ::testing::AddGlobalTestEnvironment(new MachineProbe);

}  // namespace
