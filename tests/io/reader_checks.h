#pragma once
// Helpers shared by the CAD reader tests: a reader's result taken as a
// success, a STEP file around a DATA section, a point compared component by
// component.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/model.h"
#include "io/cad_import.h"

namespace corvane::test {

// The reader's result; on a failure, an empty one and a test failure naming
// the error.
inline ImportResult imported(ImportOutcome r) {
  if (!r.ok()) {
    ADD_FAILURE() << import_error_text(r.error());
    return {};
  }
  return std::move(*r);
}

// A STEP file whose DATA section is `data`.
inline std::string step_file(const std::string& data) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('essai'),'2;1');\nENDSEC;\nDATA;\n" + data +
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

inline void expect_point(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

}  // namespace corvane::test
