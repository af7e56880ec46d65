#pragma once
// Typed values the screens refuse: the limits of the fields whose values
// feed the analysis or the colour scale, named as the refusal says them, and
// the words of a refusal in the interface language (hover text of the field
// and status line).

#include <string>
#include <string_view>

#include "core/model.h"
#include "framework/kit.h"

namespace corvane {

// "Valeur refusée : « abc » n'est pas un nombre valide ; la valeur
// précédente est conservée." / "Value refused: ..." — the typed text cut to
// 40 characters.
std::string refusal_text(const ui::Refusal& refusal);

// A field's limit in stored units and the text naming it.
struct FieldLimit {
  double limit = 0;
  std::string text;
};

// Joint coordinates: 1e9 mm, named in the length display unit ("1e9 mm",
// "1e6 m").
FieldLimit coordinate_limit();

// The components of a load: a nodal force 1e15 N, a nodal moment
// 1e18 N·mm, a distributed load 1e15 N and at most 1e12 N/mm over the
// length of its segment ("5.000e14 N (1e12 N/mm)" on a 500 mm segment).
FieldLimit load_limit(const Model& model, const Load& load);

// A bound of the colour scale: 1e30 in its display unit ("1e30 MPa").
FieldLimit scale_bound_limit(std::string_view unit);

}  // namespace corvane
