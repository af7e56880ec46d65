#pragma once
// Nastran bulk data for the linear static solution sequence: one subcase per
// load case, then grid points, materials, bar properties and elements,
// single-point constraints, loads, gravity and load combinations, written as
// free-field cards. A pure text builder.

#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"

namespace corvane {

struct NastranExport {
  std::string text;                             // the whole file, lines ended by "\n"
  std::vector<std::string> deactivation_cases;  // cases whose deactivations the deck cannot express
};

// The deck of the model on its mesh (built from this model). Every load case
// is written, checked or not. The title goes into the header comment and the
// TITLE line. Control characters in the title and in names become spaces, so
// that no name can start a card of its own.
NastranExport write_nastran(const Model& model, const Mesh& mesh, const std::string& title);

// Text of a real field: "0." for zero; fixed with at most six decimals and
// the point kept for 1e-4 ≤ |x| < 1e8 ("2.", "-0.5", "0.000123"); otherwise
// six decimals with an exponent ("7.850000E-9", "1.500000E9"); "NaN", "inf",
// "-inf".
std::string format_nastran_real(double x);

}  // namespace corvane
