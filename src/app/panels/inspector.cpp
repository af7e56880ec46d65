/*
 * Builds and draws the selection inspector: a plan drawn from the selection decides which blocks
 * appear (the hidden-segments row, a single joint, the empty-selection hint, the segment header
 * and its properties, actions and results). Pure functions derive texts, counts, uniformity flags,
 * action buttons and result reductions from the model, and the drawing helpers call them before
 * handing clicks and drags to the assign and action functions. Those open an edit with begin_edit,
 * note the in-place restore when edits are journaled, write each selected segment that still
 * exists and raise the model's revision. A joint drag carries its state between frames in the
 * context memory under one key, so a gesture takes one snapshot.
 */
#include "app/panels/inspector.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/shell/typed_values.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "app/viewport/joint_facts.h"
#include "core/mesh.h"
#include "core/sections.h"
#include "framework/inline_icons.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane {

namespace {

// 180/π and π/180. Orientation rolls are stored in radians and shown in degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

// An owned copy of tr's pick of the French/English pair, for the places that build or return a
// std::string rather than a view.
std::string text(std::string_view fr, std::string_view en) { return std::string(tr(fr, en)); }

// Null when the identifier is absent. The pointer lives only until the segment map changes.
const Segment* find_segment(const Model& model, u64 id) {
  const auto it = model.segments.find(id);
  return it == model.segments.end() ? nullptr : &it->second;
}

// Every selected segment that exists, written by `write`; revision + 1.
// The records as they were are noted first: the frames of a gesture after
// its first write in place, without a snapshot of their own.
template <class Write>
void write_selected(CorvaneApp& app, const std::vector<u64>& ids, Write&& write) {
  // Copies are taken only for identifiers that exist now, and the restore closure looks each one
  // up again, so a segment removed in between is skipped rather than recreated.
  if (edits_journaled(app)) {
    std::vector<std::pair<u64, Segment>> before;
    before.reserve(ids.size());
    for (u64 id : ids) {
      if (const auto it = app.model.segments.find(id); it != app.model.segments.end()) before.emplace_back(id, it->second);
    }
    // mutable because the restore moves the saved records out of its own capture, so it puts them
    // back once.
    note_in_place_edit(app, [before = std::move(before)](CorvaneApp& a) mutable noexcept {
      for (auto& [id, segment] : before) {
        if (const auto it = a.model.segments.find(id); it != a.model.segments.end()) it->second = std::move(segment);
      }
    });
  }
  // Identifiers no longer in the model are skipped without error. The revision still rises once
  // even when none was found.
  for (u64 id : ids) {
    if (const auto it = app.model.segments.find(id); it != app.model.segments.end()) write(it->second);
  }
  bump_revision(app.model);
}

// A text look of the given size in the text role's colour at the given alpha, used for the greyed
// captions and hints.
ui::TextLook faded(float size, std::uint8_t alpha) {
  ui::TextLook look;
  look.size = size;
  look.ink = ui::ink::role(ui::role::text, alpha);
  return look;
}

}  // namespace

// ---------------------------------------------------------------- layout

InspectorPlan inspector_plan(const Model& model, const ViewState& view) {
  // Each flag is set on its own. The joint block needs exactly one selected node that still
  // exists. With segments selected, the header always shows, but the body only when the first
  // (smallest) selected identifier is still in the model.
  InspectorPlan plan;
  plan.hidden_row = !view.hidden_segments.empty();
  if (view.selected_nodes.size() == 1 && model.nodes.contains(*view.selected_nodes.begin())) {
    plan.joint = *view.selected_nodes.begin();
  }
  if (view.selected_segments.empty()) {
    plan.empty_selection = true;
  } else {
    plan.segment_header = true;
    plan.segment_body = model.segments.contains(*view.selected_segments.begin());
  }
  return plan;
}

// ---------------------------------------------------------------- joint block

std::string joint_title(u64 joint) { return fmt::format("{} {}", tr("Nœud", "Joint"), joint); }

// A segment with both ends on the joint is counted once, since one predicate call covers both
// ends.
std::size_t attached_segment_count(const Model& model, u64 joint) {
  return static_cast<std::size_t>(std::count_if(model.segments.begin(), model.segments.end(), [&](const auto& e) {
    return e.second.a == joint || e.second.b == joint;
  }));
}

std::string attached_segments_text(std::size_t n) {
  return fmt::format("{} {}", n, tr("segment(s) attaché(s)", "segment(s) attached"));
}

std::string coordinate_label(char axis) { return fmt::format("{} [{}]", axis, length_unit_label()); }

// A segment follows the joint when its count equals what the subdivision rule gives for its
// present length, meaning nobody set it by hand. For example, if the rule gives 4 and the segment
// holds 4 it follows; one set to 6 keeps 6 through the move.
std::vector<u64> segments_following_joint(const Model& model, u64 joint) {
  std::vector<u64> following;
  for (const auto& [id, s] : model.segments) {
    if (s.a != joint && s.b != joint) continue;
    if (s.subdivisions == segment_subdivisions(model.settings, segment_length(model, s))) following.push_back(id);
  }
  return following;
}

// A missing joint leaves the model and its revision untouched.
void move_joint(Model& model, u64 joint, const Vec3& position, const std::vector<u64>& following) {
  const auto node = model.nodes.find(joint);
  if (node == model.nodes.end()) return;
  node->second.pos = position;
  // Each following identifier is checked again for existence and for still ending on this joint.
  // The rule runs after the position write, so it sees the new length.
  for (u64 id : following) {
    const auto it = model.segments.find(id);
    if (it == model.segments.end()) continue;
    Segment& s = it->second;
    if (s.a != joint && s.b != joint) continue;
    s.subdivisions = segment_subdivisions(model.settings, segment_length(model, s));
  }
  // As many rises as re-running the subdivision rule and writing the joint.
  bump_revision(model);
  bump_revision(model);
}

// ---------------------------------------------------------------- segment block

SegmentSelection segment_selection(const Model& model, const std::set<u64>& selected) {
  // The identifiers come out in ascending order from the set. `first` is a copy of the smallest
  // one's record, and stays empty if that segment is gone.
  SegmentSelection selection;
  selection.ids.assign(selected.begin(), selected.end());
  if (!selection.ids.empty()) {
    if (const Segment* s = find_segment(model, selection.ids.front())) selection.first = *s;
  }
  return selection;
}

// Missing identifiers add nothing, so an empty selection gives 0.
double selected_length(const Model& model, const std::set<u64>& selected) {
  double total = 0;
  for (u64 id : selected) {
    if (const Segment* s = find_segment(model, id)) total += segment_length(model, *s);
  }
  return total;
}

// Area × length × density × 1000 per segment. Rigid links, segments lacking a section or a
// material, and references to a section or material that no longer exists add nothing. For
// example, area 100, length 1000 and density 7.85e-6 give 785.
double selected_mass(const Model& model, const std::set<u64>& selected) {
  double total = 0;
  for (u64 id : selected) {
    const Segment* s = find_segment(model, id);
    if (!s || s->rigid || !s->section || !s->material) continue;
    const auto section = model.sections.find(*s->section);
    const auto material = model.materials.find(*s->material);
    if (section == model.sections.end() || material == model.materials.end()) continue;
    total += section_properties(section->second.shape).a * segment_length(model, *s) * material->second.density * 1000;
  }
  return total;
}

// The count reads "0 segments" for none, "1 segment" for one. The origin line appears only for a
// single selection whose record has a source.
SegmentHeader segment_header(const Model& model, const std::set<u64>& selected) {
  SegmentHeader header;
  const std::size_t n = selected.size();
  header.count = fmt::format("{} {}", n, n == 1 ? "segment" : "segments");
  header.summary = fmt::format("{} · {}", format_length(selected_length(model, selected), 0),
                               format_mass(selected_mass(model, selected), 2));
  if (n == 1) {
    const Segment* s = find_segment(model, *selected.begin());
    if (s && s->source) header.origin = fmt::format("{} {}", tr("Origine :", "Origin:"), *s->source);
  }
  return header;
}

// ---------------------------------------------------------------- properties

namespace {

template <class Field>
bool same_field(const Model& model, const SegmentSelection& selection, Field field) {
  if (!selection.first) return false;
  return std::all_of(selection.ids.begin(), selection.ids.end(), [&](u64 id) {
    const Segment* s = find_segment(model, id);
    return s && field(*s) == field(*selection.first);
  });
}

}  // namespace

bool same_section(const Model& model, const SegmentSelection& selection) {
  return same_field(model, selection, [](const Segment& s) { return s.section; });
}

bool same_material(const Model& model, const SegmentSelection& selection) {
  return same_field(model, selection, [](const Segment& s) { return s.material; });
}

// "name — material" only when the section names a material that exists; otherwise the section's
// name alone.
std::string section_entry_text(const Model& model, const Section& section) {
  if (section.material) {
    if (const auto m = model.materials.find(*section.material); m != model.materials.end()) {
      return section.name + " — " + m->second.name;
    }
  }
  return section.name;
}

// A mixed selection reads "(mixte)". A uniform one whose first segment has no section, or names
// one that is gone, reads "(aucune)".
std::string section_combo_text(const Model& model, const SegmentSelection& selection, bool uniform) {
  if (!uniform) return text("(mixte)", "(mixed)");
  if (selection.first && selection.first->section) {
    if (const auto s = model.sections.find(*selection.first->section); s != model.sections.end()) {
      return section_entry_text(model, s->second);
    }
  }
  return text("(aucune)", "(none)");
}

// The same rule as the section text, with the material's name.
std::string material_combo_text(const Model& model, const SegmentSelection& selection, bool uniform) {
  if (!uniform) return text("(mixte)", "(mixed)");
  if (selection.first && selection.first->material) {
    if (const auto m = model.materials.find(*selection.first->material); m != model.materials.end()) {
      return m->second.name;
    }
  }
  return text("(aucun)", "(none)");
}

// An empty selection, or any missing identifier, reads as not rigid, so the checkbox shows
// unchecked.
bool all_rigid(const Model& model, const SegmentSelection& selection) {
  return !selection.ids.empty() && std::all_of(selection.ids.begin(), selection.ids.end(), [&](u64 id) {
    const Segment* s = find_segment(model, id);
    return s && s->rigid;
  });
}

// Only a Roll orientation carries an angle. Auto and any other kind read as 0°.
double roll_degrees(const BeamOrientation& orientation) {
  const auto* roll = std::get_if<orientation::Roll>(&orientation);
  return roll ? roll->angle * kDegreesPerRadian : 0.0;
}

// An unknown section changes nothing and opens no edit. The section's own material is copied onto
// the segments only when it exists; otherwise each segment keeps the material it had.
void assign_section(CorvaneApp& app, const std::vector<u64>& ids, u64 section) {
  const auto chosen = app.model.sections.find(section);
  if (chosen == app.model.sections.end()) return;
  std::optional<u64> material;
  if (chosen->second.material && app.model.materials.contains(*chosen->second.material)) {
    material = chosen->second.material;
  }
  begin_edit(app);
  write_selected(app, ids, [&](Segment& s) {
    s.section = section;
    if (material) s.material = material;
  });
}

// An unknown material changes nothing and opens no edit.
void assign_material(CorvaneApp& app, const std::vector<u64>& ids, u64 material) {
  if (!app.model.materials.contains(material)) return;
  begin_edit(app);
  write_selected(app, ids, [&](Segment& s) { s.material = material; });
}

// A drag opens its edit only on its first frame. Later frames write into the same step and are
// journaled by write_selected.
void assign_subdivisions(CorvaneApp& app, const std::vector<u64>& ids, u32 subdivisions, bool snapshot) {
  if (snapshot) begin_edit(app);
  write_selected(app, ids, [&](Segment& s) { s.subdivisions = subdivisions; });
}

// Judged from the first record only: when it is already Auto, nothing is written for the rest of
// the selection either.
void assign_auto_orientation(CorvaneApp& app, const SegmentSelection& selection) {
  if (!selection.first || std::holds_alternative<orientation::Auto>(selection.first->orientation)) return;
  begin_edit(app);
  write_selected(app, selection.ids, [](Segment& s) { s.orientation = orientation::Auto{}; });
}

// A non-finite entry is dropped before any edit opens. Any orientation kind is replaced by a Roll,
// e.g. 90° is stored as 1.5708 rad.
void assign_roll(CorvaneApp& app, const std::vector<u64>& ids, double degrees, bool snapshot) {
  if (!std::isfinite(degrees)) return;
  if (snapshot) begin_edit(app);
  const double radians = degrees * kRadiansPerDegree;
  write_selected(app, ids, [&](Segment& s) { s.orientation = orientation::Roll{radians}; });
}

void assign_rigid(CorvaneApp& app, const std::vector<u64>& ids, bool rigid) {
  begin_edit(app);
  write_selected(app, ids, [&](Segment& s) { s.rigid = rigid; });
}

// ---------------------------------------------------------------- actions

std::string hidden_segments_text(std::size_t n) {
  // The singular or plural wording is chosen by `counted` from the count.
  return counted(n, tr("segment caché", "segment hidden"), tr("segments cachés", "segments hidden"));
}

// Only view state changes here: no edit is opened and the revision does not move.
void show_all_segments(CorvaneApp& app) {
  app.view.hidden_segments.clear();
  app.status = text("Tous les segments sont de nouveau visibles.", "All segments are visible again.");
}

namespace {

// The switch for every solve reads "Désactiver" while a selected identifier
// is missing or enabled.
bool deactivate_reads_disable(const Model& model, const std::vector<u64>& ids) {
  // Reactivate shows only when every identifier exists and is disabled. A click then writes the
  // opposite of what is shown to the whole selection. An empty list reads as Reactivate, since
  // any_of of nothing is false.
  return std::any_of(ids.begin(), ids.end(), [&](u64 id) {
    const Segment* s = find_segment(model, id);
    return !s || !s->disabled;
  });
}

// The active load case when it exists.
const LoadCase* active_case(const CorvaneApp& app) {
  // Both overloads give null when no case is active or its identifier no longer names a case.
  if (!app.view.active_case) return nullptr;
  const auto it = app.model.cases.find(*app.view.active_case);
  return it == app.model.cases.end() ? nullptr : &it->second;
}
LoadCase* active_case(CorvaneApp& app) {
  if (!app.view.active_case) return nullptr;
  const auto it = app.model.cases.find(*app.view.active_case);
  return it == app.model.cases.end() ? nullptr : &it->second;
}

// Reads disable as soon as one identifier is not yet in the case's deactivated set, so a mixed
// selection is deactivated as a whole.
bool case_switch_reads_disable(const LoadCase& load_case, const std::vector<u64>& ids) {
  return std::any_of(ids.begin(), ids.end(), [&](u64 id) { return !load_case.deactivated.contains(id); });
}

// Index 0 is the French text and index 1 the English one, fed to `text`.
const char* const kMirrorTip[2] = {
    "Créer les segments symétriques de la sélection par rapport à ce plan principal ; les nœuds posés sur le plan "
    "(à la tolérance de soudure) sont partagés par les deux moitiés. Si le segment image existe déjà, il reçoit les "
    "propriétés (section, matériau, subdivisions, orientation) au lieu d'être dupliqué.",
    "Create the mirror image of the selection about this principal plane; joints lying on the plane (within the "
    "weld tolerance) are shared by both halves. If the image segment already exists it receives the properties "
    "(section, material, subdivisions, orientation) instead of being duplicated."};

}  // namespace

// Empty only for the per-case switch with no active case (and for a value outside the switch).
// Outline marks the reverse state: a reactivate switch, or the sensor tool already armed.
std::optional<ActionButton> action_button(const CorvaneApp& app, const std::vector<u64>& ids, SegmentAction action) {
  using ui::ButtonKind;
  // Built once per call, whatever the action.
  const std::string mirror_tip = text(kMirrorTip[0], kMirrorTip[1]);
  switch (action) {
    case SegmentAction::MirrorXY: return ActionButton{"↔ xOy", ButtonKind::Quiet, mirror_tip};
    case SegmentAction::MirrorXZ: return ActionButton{"↔ xOz", ButtonKind::Quiet, mirror_tip};
    case SegmentAction::MirrorYZ: return ActionButton{"↔ yOz", ButtonKind::Quiet, mirror_tip};
    case SegmentAction::Deactivate: {
      const bool disable = deactivate_reads_disable(app.model, ids);
      return ActionButton{disable ? text("Désactiver", "Deactivate") : text("Réactiver", "Reactivate"),
                          disable ? ButtonKind::Quiet : ButtonKind::Outline,
                          text("Le segment reste dans le modèle mais est exclu de tous les calculs. Pour une "
                               "désactivation par cas de charge, utiliser la pastille « cas actif ».",
                               "The segment stays in the model but is excluded from every solve. For a "
                               "per-load-case deactivation, use the “active case” chip.")};
    }
    case SegmentAction::CaseDeactivate: {
      const LoadCase* load_case = active_case(app);
      if (!load_case) return std::nullopt;
      const bool disable = case_switch_reads_disable(*load_case, ids);
      const std::string_view verb =
          disable ? tr("désactiver dans", "deactivate in") : tr("réactiver dans", "reactivate in");
      return ActionButton{fmt::format("{} {}", verb, load_case->name),
                          disable ? ButtonKind::Quiet : ButtonKind::Outline,
                          text("Désactiver ou réactiver la sélection dans le cas de charge actif seulement",
                               "Deactivate or reactivate the selection in the active load case only")};
    }
    case SegmentAction::Hide:
      return ActionButton{text("👁 Cacher", "👁 Hide"), ButtonKind::Quiet,
                          text("Cacher les segments sélectionnés pour éditer le filaire (H) — « Montrer tout » "
                               "ci-dessus pour les rétablir",
                               "Hide the selected segments while editing the wireframe (H) — “Show all” above "
                               "restores them")};
    case SegmentAction::Sensor:
      return ActionButton{text("◎ Capteur ici", "◎ Sensor here"),
                          std::holds_alternative<tool::AddSensor>(app.view.tool_mode) ? ButtonKind::Outline
                                                                                      : ButtonKind::Quiet,
                          text("Poser un capteur : cliquer ensuite le nœud à surveiller",
                               "Drop a sensor: then click the joint to monitor")};
    case SegmentAction::Delete: return ActionButton{text("🗑 Supprimer", "🗑 Delete"), ButtonKind::Quiet, {}};
  }
  return std::nullopt;
}

void run_segment_action(CorvaneApp& app, const std::vector<u64>& ids, SegmentAction action) {
  switch (action) {
    case SegmentAction::MirrorXY: mirror_selection(app, MirrorPlane::XY); return;
    case SegmentAction::MirrorXZ: mirror_selection(app, MirrorPlane::XZ); return;
    case SegmentAction::MirrorYZ: mirror_selection(app, MirrorPlane::YZ); return;
    case SegmentAction::Deactivate: {
      // Recomputed with the same rule as the button, so the click does what the label said.
      const bool disable = deactivate_reads_disable(app.model, ids);
      begin_edit(app);
      write_selected(app, ids, [&](Segment& s) { s.disabled = disable; });
      return;
    }
    case SegmentAction::CaseDeactivate: {
      // The case is looked up again after begin_edit rather than kept across it.
      if (!active_case(app)) return;
      const bool disable = case_switch_reads_disable(*active_case(app), ids);
      begin_edit(app);
      LoadCase& load_case = *active_case(app);  // the snapshot left the model where it was
      // Set insert and erase make repeated or absent identifiers harmless.
      for (u64 id : ids) {
        if (disable) {
          load_case.deactivated.insert(id);
        } else {
          load_case.deactivated.erase(id);
        }
      }
      // One rise for the whole case change, whatever the number of identifiers.
      bump_revision(app.model);
      return;
    }
    case SegmentAction::Hide: hide_selected_segments(app); return;
    case SegmentAction::Sensor:
      // Arms the sensor tool and opens the Study tab; the model is not touched.
      app.view.tool_mode = tool::AddSensor{};
      app.view.left_tab = LeftTab::Study;
      return;
    case SegmentAction::Delete: delete_selected_segments(app); return;
  }
}

// ---------------------------------------------------------------- results

SegmentReduction reduce_segment_results(const std::vector<u64>& element_indices, const CaseResult& result) {
  // Indices past the result, or entries without a result, are skipped and not counted, so
  // `elements` of 0 means the segment has no result in this case. The axial extreme compares
  // magnitudes but keeps the sign, so -500 beats 300. The moment is √(My² + Mz²), e.g. 3 and 4
  // give 5.
  SegmentReduction r;
  for (u64 index : element_indices) {
    if (index >= result.elements.size() || !result.elements[index]) continue;
    const ElementResult& element = *result.elements[index];
    ++r.elements;
    for (const Station& st : element.stations) {
      if (st.sigma_vm > r.max_von_mises) r.max_von_mises = st.sigma_vm;
      if (st.safety_factor < r.min_safety_factor) r.min_safety_factor = st.safety_factor;
      if (std::abs(st.n) > std::abs(r.extreme_axial)) r.extreme_axial = st.n;
      const double m = std::sqrt(st.my * st.my + st.mz * st.mz);
      if (m > r.max_moment) r.max_moment = m;
    }
    r.strain_energy += element.strain_energy;
  }
  return r;
}

// Below 1 is danger, from 1 up to 2 is warning, 2 and above is success: 1.5 gives warning. A NaN
// fails both tests and reads as success.
int safety_role(double safety_factor) {
  if (safety_factor < 1) return ui::role::danger;
  if (safety_factor < 2) return ui::role::warning;
  return ui::role::success;
}

// The share of the case's energy is added only when that energy is positive, e.g. 2 of 8 gives
// "25.0 %". An axial force of exactly 0 is labelled tension.
std::vector<ResultRow> segment_result_rows(const SegmentReduction& r, double case_energy) {
  std::vector<ResultRow> rows;
  rows.push_back({"σvm max", format_fixed(r.max_von_mises, 1) + " MPa", std::nullopt});
  std::string energy = format_magnitude(r.strain_energy);
  if (case_energy > 0) energy += " — " + format_fixed(r.strain_energy * 100 / case_energy, 1) + " %";
  rows.push_back({text("Énergie de déformation", "Strain energy"), std::move(energy), std::nullopt});
  rows.push_back({"SF min", format_fixed(r.min_safety_factor, 2), safety_role(r.min_safety_factor)});
  rows.push_back({text("N extrême", "Extreme N"),
                  fmt::format("{} N ({})", format_fixed(r.extreme_axial, 0),
                              r.extreme_axial >= 0 ? tr("traction", "tension") : "compression"),
                  std::nullopt});
  rows.push_back({"|M| max", format_fixed(r.max_moment, 0) + " N·mm", std::nullopt});
  return rows;
}

// Empty unless exactly one existing segment is selected, a case is active, a current result and
// mesh exist, and the mesh maps the segment to elements. The source points into the mesh and the
// result, so it is used before either changes.
std::optional<SegmentResultSource> segment_result_source(const CorvaneApp& app) {
  const std::set<u64>& selected = app.view.selected_segments;
  if (selected.size() != 1 || !app.model.segments.contains(*selected.begin())) return std::nullopt;
  if (!app.view.active_case) return std::nullopt;
  const CaseResult* result = current_case_result(app, *app.view.active_case);
  const Mesh* mesh = current_mesh(app);
  if (!result || !mesh) return std::nullopt;
  const auto elements = mesh->segment_elements.find(*selected.begin());
  if (elements == mesh->segment_elements.end()) return std::nullopt;
  return SegmentResultSource{&elements->second, result};
}

// ---------------------------------------------------------------- drawing

namespace {

// What a joint drag needs from its first frame to its last: the segments
// that followed the automatic count when the gesture started.
struct JointGesture {
  // The joint the gesture drags; a record for another joint is not resumed.
  u64 joint = 0;
  std::vector<u64> following;
  // Compared with the model's revision on the next frame: any difference means something else
  // wrote in between.
  u64 revision = 0;  // the model's revision after the gesture's last write
  // The gesture's snapshot: how deep the undo stack was with it on top, and
  // the revision it records.
  std::size_t depth = 0;
  u64 snapshot_revision = 0;
};
// One slot in the context memory, shared by every joint gesture.
const std::string kJointGestureKey = "inspector/joint_gesture";

void hidden_segments_row(CorvaneApp& app, ui::Context& ctx) {
  ui::TextLook warning;
  warning.ink = ui::ink::role(ui::role::warning);
  ui::label(ctx, hidden_segments_text(app.view.hidden_segments.size()), warning);
  ui::same_line(ctx);
  // The click is read before the tooltip is attached and acted on only afterwards, so the row is
  // drawn from the state it started with.
  const bool clicked = ui::button(ctx, "show_all", tr("Montrer tout", "Show all"));
  ui::hover_text(ctx, tr("Rendre visibles et sélectionnables tous les segments cachés",
                         "Make every hidden segment visible and selectable again"));
  if (clicked) show_all_segments(app);
}

void joint_block(CorvaneApp& app, ui::Context& ctx, u64 joint) {
  ui::TextLook strong;
  strong.ink = ui::ink::strong();
  ui::label(ctx, joint_title(joint), strong);
  // at() is safe here because the plan only names a joint that exists. The position is a local
  // copy that the editor changes; the model sees it only through move_joint.
  Vec3 position = app.model.nodes.at(joint).pos;
  const CoordinateEdit edit = node_coordinates_editor(ctx, position);
  ui::TextLook weak;
  weak.ink = ui::ink::weak();
  // The count the view keeps with its scene (a scan of every segment otherwise).
  const std::shared_ptr<const JointFacts> facts = current_joint_facts(app);
  // When the facts do not know the joint, every segment is scanned instead.
  const std::optional<std::size_t> known = facts->index(joint);
  ui::label(ctx, attached_segments_text(known ? facts->attached[*known] : attached_segment_count(app.model, joint)),
            weak);
  if (!edit.changed) return;

  // One snapshot per gesture; the segments that follow the automatic count
  // are those of the gesture's start, so that a hand-set count met on the
  // way by a dragged length is not taken over.
  // A gesture whose last frame failed (the model's revision moved past the
  // one its last write left) goes on; should that frame have been its first,
  // its snapshot went with it, and it takes a new one.
  const JointGesture* kept = ctx.memory_get<JointGesture>(kJointGestureKey);
  // Resumed means same joint, but the model's revision has moved since the gesture's last write.
  const bool resumed = kept && kept->joint == joint && kept->revision != app.model.revision;
  // The snapshot is still there when the stack, capped at kUndoLimit like the recorded depth, is
  // as deep as then and its top records the same revision.
  const bool snapshot_kept = kept && !app.undo_stack.empty() &&
                             std::min(app.undo_stack.size(), kUndoLimit) == kept->depth &&
                             app.undo_stack.back().revision == kept->snapshot_revision;
  std::vector<u64> following;
  JointGesture gesture;
  // The following list is rebuilt at a gesture's start, after an interruption, or for another
  // joint. An edit opens only at the first change or when the interrupted gesture lost its
  // snapshot.
  if (edit.first_change || resumed || !kept || kept->joint != joint) {
    if (edit.first_change || (resumed && !snapshot_kept)) begin_edit(app);
    following = segments_following_joint(app.model, joint);
  } else {
    following = kept->following;
  }
  // A continuing gesture keeps its snapshot markers from the previous frame.
  if (kept && kept->joint == joint && !edit.first_change) {
    gesture.depth = kept->depth;
    gesture.snapshot_revision = kept->snapshot_revision;
  }
  // After a new snapshot, its depth (capped like the check above) and its revision are recorded.
  if (edit.first_change || (resumed && !snapshot_kept)) {
    gesture.depth = std::min(app.undo_stack.size(), kUndoLimit);
    gesture.snapshot_revision = app.undo_stack.back().revision;
  }
  gesture.joint = joint;
  gesture.following = following;
  // What the move writes in place, noted first.
  std::vector<std::pair<u64, u32>> counts;
  counts.reserve(following.size());
  for (u64 id : following) {
    if (const auto it = app.model.segments.find(id); it != app.model.segments.end()) {
      counts.emplace_back(id, it->second.subdivisions);
    }
  }
  // `was` is captured before move_joint runs, so it holds the position from before this frame's
  // write.
  note_in_place_edit(app, [joint, was = app.model.nodes.at(joint).pos, counts = std::move(counts)](CorvaneApp& a) noexcept {
    if (const auto at = a.model.nodes.find(joint); at != a.model.nodes.end()) at->second.pos = was;
    for (const auto& [id, n] : counts) {
      if (const auto at = a.model.segments.find(id); at != a.model.segments.end()) at->second.subdivisions = n;
    }
  });
  move_joint(app.model, joint, position, following);
  // The revision after this frame's write, kept for the resume test of the next frame.
  gesture.revision = app.model.revision;
  ctx.memory_insert(kJointGestureKey, std::move(gesture));
}

void empty_selection_text(ui::Context& ctx) {
  ui::label(ctx, tr("Aucune sélection.", "No selection."), faded(12.5f, 150));
  ui::space(ctx, 4);
  ui::label(ctx,
            tr("Clic : sélectionner un segment\nCtrl+clic : ajouter/retirer\nBouton central : orbite\nBouton "
               "droit : pan\nMolette : zoom",
               "Click: select a segment\nCtrl+click: add/remove\nMiddle button: orbit\nRight button: pan\nWheel: "
               "zoom"),
            faded(11, 105));
}

// Clicking Auto resets the whole selection's orientation. The drag starts from the first segment's
// roll and writes the same roll to all of them, opening an edit on its first frame.
void roll_angle_row(CorvaneApp& app, ui::Context& ctx, const SegmentSelection& selection) {
  const BeamOrientation& orientation = selection.first->orientation;
  const bool automatic = std::holds_alternative<orientation::Auto>(orientation);
  const bool auto_clicked = ui::selectable(ctx, "auto", "Auto", automatic, {}, ui::SelectableSpan::Text);
  ui::same_line(ctx, 6);
  if (auto_clicked) assign_auto_orientation(app, selection);
  double degrees = roll_degrees(orientation);
  const ui::DragResult r = ui::drag_value(ctx, "roll", degrees, {.speed = 1, .decimals = 2, .suffix = "°", .width = 90});
  ui::hover_text(ctx, tr("Angle de vrille autour de l'axe", "Roll angle about the axis"));
  if (r.changed) assign_roll(app, selection.ids, degrees, r.first_change);
}

void section_material_assignment(CorvaneApp& app, ui::Context& ctx, const SegmentSelection& selection,
                                 bool uniform_section, bool uniform_material) {
  const std::vector<u64>& ids = selection.ids;
  std::optional<u64> chosen_section, chosen_material;
  // Column 0 draws the row's caption from the two tables by row index 0–3; column 1 draws that
  // row's editor.
  ui::form_grid(ctx, "assign", {.rows = 4}, [&](std::size_t row, int column) {
    if (column == 0) {
      static constexpr std::string_view kFr[] = {"Section", "Matériau", "Subdivisions", "Orientation"};
      static constexpr std::string_view kEn[] = {"Section", "Material", "Subdivisions", "Orientation"};
      ui::label(ctx, tr(kFr[row], kEn[row]));
      return;
    }
    switch (row) {
      case 0:
        ui::combo(ctx, "sec_assign", section_combo_text(app.model, selection, uniform_section), 200, [&] {
          for (const auto& [id, section] : app.model.sections) {
            if (ui::selectable(ctx, ui::WidgetId("sec", id), section_entry_text(app.model, section), false)) {
              // Picks are only recorded inside the combo lists and applied after the grid, so the
              // grid is drawn from one state.
              chosen_section = id;
            }
          }
        });
        break;
      case 1:
        ui::combo(ctx, "mat_assign", material_combo_text(app.model, selection, uniform_material), 160, [&] {
          for (const auto& [id, material] : app.model.materials) {
            if (ui::selectable(ctx, ui::WidgetId("mat", id), material.name, false)) chosen_material = id;
          }
        });
        break;
      case 2: {
        u32 n = selection.first->subdivisions;
        const ui::DragResult r =
            ui::drag_value(ctx, "subdivisions", n, ui::DragIntOptions{.speed = 0.25, .min = 1, .max = 32, .width = 90});
        if (r.changed) assign_subdivisions(app, ids, n, r.first_change);
        break;
      }
      default: roll_angle_row(app, ctx, selection); break;
    }
  });
  if (chosen_section) assign_section(app, ids, *chosen_section);
  if (chosen_material) assign_material(app, ids, *chosen_material);

  // A mixed selection starts unchecked, so a click makes every selected segment rigid.
  bool rigid = all_rigid(app.model, selection);
  const bool toggled = ui::checkbox(ctx, "rigid", tr("Élément rigide", "Rigid link"), rigid);
  ui::hover_text(ctx, tr("Liaison rigide : raideur très grande auto-dimensionnée, sans masse, sans section ni "
                         "matériau requis ; les efforts transmis sont disponibles mais pas les contraintes.",
                         "Rigid link: auto-scaled very high stiffness, massless, no section or material required; "
                         "transferred forces are available but not stresses."));
  if (toggled) assign_rigid(app, ids, rigid);
}

// One framework button of the action row; true when clicked.
bool action_row_button(ui::Context& ctx, ui::WrapRow& row, const ActionButton& button) {
  // The width is measured before drawing so the wrap row can break the line ahead of a button that
  // would not fit.
  const ui::Vec2 size = ui::kind_button_size(ui::measure_inline_text(ctx, button.text, ui::button_font()));
  row.next(size.x);
  const ui::Response r = ui::kind_button(ctx, button.text, button.kind);
  if (!button.tooltip.empty()) ui::hover_text(ctx, button.tooltip);
  return r.clicked;
}

void segment_actions_row(CorvaneApp& app, ui::Context& ctx, const std::vector<u64>& ids) {
  ui::IdScope scope("actions");
  ui::ScopedItemSpacing spacing(ctx, {4, 4});
  ui::WrapRow row(ctx);
  std::optional<SegmentAction> mirror;
  for (SegmentAction action : SEGMENT_ACTIONS) {
    // Read just before drawing: an action run earlier in the row shows at once.
    const std::optional<ActionButton> button = action_button(app, ids, action);
    if (!button) continue;
    const bool clicked = action_row_button(ctx, row, *button);
    const bool is_mirror = action == SegmentAction::MirrorXY || action == SegmentAction::MirrorXZ ||
                           action == SegmentAction::MirrorYZ;
    if (is_mirror) {
      if (clicked) mirror = action;
      // A mirror click is held until MirrorYZ is drawn, so all three mirror buttons draw before
      // the selection changes. This needs MirrorYZ to come after the other two in SEGMENT_ACTIONS,
      // or a held click never runs.
      if (action == SegmentAction::MirrorYZ && mirror) run_segment_action(app, ids, *mirror);
    } else if (clicked) {
      run_segment_action(app, ids, action);
    }
  }
}

void segment_results_section(ui::Context& ctx, const SegmentResultSource& source) {
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Résultats — cas actif", "Results — active case"));
  const SegmentReduction reduction = reduce_segment_results(*source.elements, *source.result);
  // No element of the segment has a result in this case.
  if (reduction.elements == 0) {
    ui::label(ctx, tr("Segment désactivé dans ce cas.", "Segment deactivated in this case."), faded(12, 140));
    return;
  }
  const std::vector<ResultRow> rows = segment_result_rows(reduction, source.result->strain_energy);
  const ui::Color32 safety = ui::color(safety_role(reduction.min_safety_factor));
  ui::FrameLook frame;
  frame.fill = ui::color(ui::role::card_fill);
  frame.stroke = {1, ui::color(ui::role::border)};
  frame.margin = {12, 12, 10, 10};
  frame.corner_radius = 6;
  ui::framed(ctx, frame, [&](float) {
    ui::form_grid(ctx, "seg_res", {.rows = rows.size(), .column_gap = 10, .row_gap = 5, .frame_labels = false},
                  [&](std::size_t row, int column) {
                    const ResultRow& r = rows[row];
                    if (column == 0) {
                      ui::label(ctx, r.caption, faded(11.5f, 140));
                    } else {
                      ui::TextLook value;
                      value.size = 12.5f;
                      if (r.role) value.ink = ui::ink::role(*r.role);
                      ui::label(ctx, r.value, value);
                    }
                  });
    ui::space(ctx, 4);
    ui::gauge_bar(ctx, reduction.min_safety_factor, 4, 2, safety);
  });
  // The callout adds a reading to the red gauge when the safety factor is below 1.
  if (reduction.min_safety_factor < 1) {
    ui::space(ctx, 6);
    ui::tinted_callout(ctx, ui::CalloutKind::Info,
                       tr("Coefficient de sécurité inférieur à 1 : la contrainte dépasse la limite élastique du "
                          "matériau sur ce segment.",
                          "Safety factor below 1: the stress exceeds the material's yield limit on this segment."));
  }
}

}  // namespace

CoordinateEdit node_coordinates_editor(ui::Context& ctx, Vec3& position) {
  CoordinateEdit edit;
  // Lengths are kept in millimetres. In metres the value is shown × 0.001 and dragged 0.001 per
  // point, so one point is 1 mm in both units. Six decimals in metres and three in millimetres
  // both resolve to 0.001 mm.
  const bool metres = length_display_unit() == 1;
  const double shown_per_mm = metres ? 0.001 : 1.0;
  const double mm_per_shown = metres ? 1000.0 : 1.0;
  const FieldLimit limit = coordinate_limit();
  ui::form_grid(ctx, "node_xyz", {.rows = 3}, [&](std::size_t row, int column) {
    static constexpr char kAxes[] = {'X', 'Y', 'Z'};
    if (column == 0) {
      ui::label(ctx, coordinate_label(kAxes[row]));
      return;
    }
    static constexpr std::string_view kIds[] = {"x", "y", "z"};
    // Shown × k, dragged k per point: 1 mm per point in either unit.
    const ui::DragResult r = ui::drag_value(
        ctx, kIds[row], position[row],
        {.speed = shown_per_mm,
         .factor = mm_per_shown,
         .decimals = metres ? 6 : 3,
         .width = 140,
         .limit = limit.limit,
         .limit_text = limit.text});
    // Flags are OR-ed over the three axes, so a change to any one coordinate counts as an edit.
    edit.changed |= r.changed;
    edit.first_change |= r.first_change;
  });
  return edit;
}

// Drawn top to bottom: hidden row, joint block, then either the empty hint or the segment header.
// The body needs the first selected segment to exist, and the results come last.
void show_inspector(CorvaneApp& app, ui::Context& ctx) {
  ui::space(ctx, 6);
  ui::section_caption(ctx, tr("Sélection", "Selection"));
  const InspectorPlan plan = inspector_plan(app.model, app.view);
  if (plan.hidden_row) {
    hidden_segments_row(app, ctx);
    ui::separator();
  }
  if (plan.joint) {
    joint_block(app, ctx, *plan.joint);
    ui::separator();
  }
  if (plan.empty_selection) {
    empty_selection_text(ctx);
    return;
  }

  const SegmentHeader header = segment_header(app.model, app.view.selected_segments);
  ui::TextLook count;
  count.size = 15;
  ui::label(ctx, header.count, count);
  ui::label(ctx, header.summary, faded(12, 150));
  if (header.origin) ui::label(ctx, *header.origin, faded(11, 105));
  if (!plan.segment_body) return;

  // The first record as it was before this frame's edits.
  const SegmentSelection selection = segment_selection(app.model, app.view.selected_segments);
  const bool uniform_section = same_section(app.model, selection);
  const bool uniform_material = same_material(app.model, selection);
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Propriétés", "Properties"));
  section_material_assignment(app, ctx, selection, uniform_section, uniform_material);
  ui::rule_line(ctx);
  ui::section_caption(ctx, "Actions");
  segment_actions_row(app, ctx, selection.ids);
  if (const auto source = segment_result_source(app)) segment_results_section(ctx, *source);
}

}  // namespace corvane
