// The Windows dialogs' type list: each filter's extensions as the common
// item dialogs take them.

#include <gtest/gtest.h>

#include "app/platform/dialogs_win32.h"

namespace corvane {
namespace {

using platform::FileFilter;

TEST(CommonItemDialogs, TypePatterns) {
  const struct {
    FileFilter filter;
    std::string pattern;
  } cases[] = {
      {FileFilter("Projet Corvane", {"corvane", "json"}), "*.corvane;*.json"},
      {FileFilter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"}), "*.stp;*.step;*.igs;*.iges"},
      {FileFilter("Tout", {"*"}), "*.*"},
      {FileFilter("Vide", {}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::file_type_pattern(c.filter), c.pattern) << c.filter.name;
}

}  // namespace
}  // namespace corvane
