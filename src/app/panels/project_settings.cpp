/*
 * Draws the mesh-size row and applies changes of the subdivision rule. mesh_size_rule only reports
 * a change into `pending`. apply_meshing_change then either calls reapply_meshing for the first
 * change of a gesture, or edits the model in place after noting a take-back. meshing_status
 * phrases the count of re-subdivided segments.
 */
#include "app/panels/project_settings.h"

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/mesh.h"
#include "framework/kit.h"

namespace corvane {

void mesh_size_rule(ui::Context& ctx, u32 default_subdivisions, std::optional<double> mesh_size,
                    std::optional<MeshingChange>& pending) {
  ui::IdScope scope("mesh_size_rule");
  bool on = mesh_size.has_value();
  if (ui::checkbox(ctx, "on", "", on)) {
    // Turning the rule on starts at a size of 100.0, and turning it off clears the size. A
    // checkbox click is a whole gesture, so it is always marked first.
    pending = MeshingChange{default_subdivisions, on ? std::optional<double>(100.0) : std::nullopt, true};
  }
  ui::hover_text(ctx, tr("Prioritaire sur le nombre fixe : ⌈longueur / taille⌉ éléments par segment, pour les "
                         "nouveaux segments et ceux qui suivaient la règle",
                         "Overrides the fixed count: ⌈length / size⌉ elements per segment, for new segments and "
                         "those that followed the rule"));
  // `mesh_size` is the value from the start of the frame, so the size field first shows one frame
  // after the box is ticked.
  if (!mesh_size) return;
  double size = *mesh_size;
  ui::same_line(ctx);
  const ui::DragResult r =
      ui::drag_value(ctx, "size", size, {.speed = 5, .min = 1.0, .max = 10000.0, .decimals = 1, .width = 90});
  if (r.changed) pending = MeshingChange{default_subdivisions, size, r.first_change};
}

std::string meshing_status(u64 changed_segments) {
  return fmt::format("{} {} {}", tr("Maillage mis à jour :", "Mesh updated:"), changed_segments,
                     tr("segment(s) redécoupé(s). Les subdivisions réglées à la main sont conservées.",
                        "segment(s) re-subdivided. Subdivisions set by hand are kept."));
}

std::string apply_meshing_change(CorvaneApp& app, const MeshingChange& change) {
  if (change.first_of_gesture) {
    reapply_meshing(app, change.subdivisions, change.mesh_size);
    // The status is whatever app.status holds after reapply_meshing.
    return app.status;
  }
  // Within the gesture's undo step, in place: the rule and the counts that
  // may change are noted first, for the take-back.
  Model& model = app.model;
  std::vector<std::pair<u64, u32>> counts;
  for (const auto& [id, s] : model.segments) {
    // Only segments whose count equals what the current rule gives for their length are noted,
    // that is those following the rule, whose counts may change.
    if (s.subdivisions == segment_subdivisions(model.settings, segment_length(model, s))) {
      counts.emplace_back(id, s.subdivisions);
    }
  }
  note_in_place_edit(app, [settings = model.settings, counts = std::move(counts)](CorvaneApp& a) noexcept {
    a.model.settings = settings;
    for (const auto& [id, n] : counts) {
      // A segment no longer present when the take-back runs is skipped.
      if (const auto at = a.model.segments.find(id); at != a.model.segments.end()) at->second.subdivisions = n;
    }
  });
  return meshing_status(apply_mesh_settings(model, change.subdivisions, change.mesh_size));
}

}  // namespace corvane
