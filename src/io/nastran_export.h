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
  bool finite = true;  // false when a number of the deck is not finite (a model whose coordinates overflow)
};

// The deck of the model on its mesh (built from this model). Every load case
// is written, checked or not. The title goes into the header comment and the
// TITLE line. Control characters in the title and in names become spaces, so
// that no name can start a card of its own.
//
// The deck is the model the analysis solves: bars carry the shear factors
// K1 = Asy/A and K2 = Asz/A when the project's shear deformation is on;
// rigid links are bars of the stiff fictitious section and material the
// analysis gives them; support entries on one joint merge per case, a later
// value replacing an earlier one; a case without loads names no load set.
NastranExport write_nastran(const Model& model, const Mesh& mesh, const std::string& title);

// Text of a real field, at most 16 characters and always with a decimal
// point: "0." for zero; the customary six decimals when they read back to x
// exactly, fixed for 1e-4 ≤ |x| < 1e8 without trailing zeros ("2.", "-0.5",
// "0.0001") and with an exponent otherwise ("7.850000E-9", "1.500000E9");
// else the fewest digits that read back to x, fixed or with an exponent,
// whichever is shorter ("1.23456E-4", "123456789."), or the most digits that
// fit when no exact text does ("0.33333333333333"). "NaN", "inf", "-inf".
std::string format_nastran_real(double x);

}  // namespace corvane
