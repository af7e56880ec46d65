#pragma once
// The project settings rows of the Model tab: weld tolerance, arc sagitta,
// default subdivisions, mesh size rule and shear deformation.

#include <optional>
#include <string>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// A new subdivision rule asked for in this frame.
struct MeshingChange {
  u32 subdivisions = 4;
  std::optional<double> mesh_size;
  // The first change of the gesture (a click, a typed value, the first
  // changed frame of a drag): it takes the undo snapshot; later frames of
  // the same drag change the model without one.
  bool first_of_gesture = true;
};

// The second column of the mesh-size row: the on/off box and, while a size
// was set when the frame started, the size itself. Fills `pending` when the
// rule is changed.
void mesh_size_rule(ui::Context& ctx, u32 default_subdivisions, std::optional<double> mesh_size,
                    std::optional<MeshingChange>& pending);

// Applies a new subdivision rule: the first change of a gesture through
// reapply_meshing (one undo step), later ones in place. Returns the status.
std::string apply_meshing_change(CorvaneApp& app, const MeshingChange& change);

// "Maillage mis à jour : {n} segment(s) redécoupé(s). …" in the interface language.
std::string meshing_status(u64 changed_segments);

}  // namespace corvane
