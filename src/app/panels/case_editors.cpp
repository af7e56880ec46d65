/*
 * Builds the labels and flags for a load case's supports, loads and deactivated-segment editors,
 * and applies the requests those editors return. Each applying function looks the case up by
 * identifier and ignores requests for a missing case or out-of-range row. Before a change it calls
 * begin_edit, and after it bump_revision, so the mesh and results stamped with the old revision
 * become stale. Load values get the fewest decimals that still read back exactly and fit the space
 * given.
 */
#include "app/panels/case_editors.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {

namespace {

// Returns a pointer into the model's case map, or null for an unknown identifier.
LoadCase* find_case(Model& model, u64 case_id) {
  const auto it = model.cases.find(case_id);
  return it == model.cases.end() ? nullptr : &it->second;
}

}  // namespace

// ------------------------------------------------------------ supports

SupportKind support_kind(const Support& support) {
  // A degree of freedom counts as restrained when its entry tests true. Fixed means all six
  // restrained, and Pinned means the three translations restrained with no rotation. Anything else
  // is Custom, for example translations plus one rotation.
  const auto& d = support.dof;
  const bool translations = d[0] && d[1] && d[2];
  const bool rotations = d[3] && d[4] && d[5];
  const bool no_rotation = !d[3] && !d[4] && !d[5];
  if (translations && rotations) return SupportKind::Fixed;
  if (translations && no_rotation) return SupportKind::Pinned;
  return SupportKind::Custom;
}

std::string_view support_kind_label(SupportKind kind) {
  switch (kind) {
    case SupportKind::Fixed: return tr("Encastrement", "Fixed");
    case SupportKind::Pinned: return tr("Rotule", "Pinned");
    case SupportKind::Custom: break;
  }
  // Custom, and any value outside the listed enumerators, falls through to this label.
  return tr("Personnalisé", "Custom");
}

std::string support_row_label(const Support& support) {
  return fmt::format("{} {} — {}", tr("Nœud", "Node"), support.node, support_kind_label(support_kind(support)));
}

void switch_support(Support& support) {
  // A Fixed support becomes pinned: translations are set to 0 and rotations are reset. Any other
  // kind becomes fixed with all six set to 0. For example, a Custom support with only x restrained
  // ends up fully fixed.
  const bool to_pinned = support_kind(support) == SupportKind::Fixed;
  for (std::size_t i = 0; i < 6; ++i) {
    if (i < 3 || !to_pinned) {
      support.dof[i] = 0.0;
    } else {
      support.dof[i].reset();
    }
  }
}

SupportsView supports_view() {
  return {std::string(tr("Appuis", "Supports")), std::string(tr("➕ Ajouter (clic nœud)", "➕ Add (click a node)")),
          std::string(tr("Encastrement ↔ rotule", "Fixed ↔ pinned"))};
}

void start_add_support(ViewState& view, u64 case_id) { view.tool_mode = tool::AddSupport{case_id}; }

void apply_support_requests(CorvaneApp& app, u64 case_id, const SupportRequests& requests) {
  if (requests.switch_row) {
    const LoadCase* c = find_case(app.model, case_id);
    // The row index is checked against the current list; an out-of-range row changes nothing and
    // starts no edit.
    if (c && *requests.switch_row < c->supports.size()) {
      begin_edit(app);
      switch_support(find_case(app.model, case_id)->supports[*requests.switch_row]);
      bump_revision(app.model);
    }
  }
  // A switch and a removal may both arrive in one call. The switch is applied first and does not
  // change the list's length, so the removal index still names the same row.
  if (requests.remove_row) {
    const LoadCase* c = find_case(app.model, case_id);
    if (c && *requests.remove_row < c->supports.size()) {
      begin_edit(app);
      auto& supports = find_case(app.model, case_id)->supports;
      supports.erase(supports.begin() + static_cast<std::ptrdiff_t>(*requests.remove_row));
      bump_revision(app.model);
    }
  }
}

// ------------------------------------------------------------ loads

LoadRowView load_row_view(const Load& load) {
  LoadRowView v;
  // Each load alternative gets its own label and drag speed. Moments drag ten times faster than
  // forces, and only distributed loads get a hover text and a frame box.
  std::visit(
      [&](const auto& l) {
        using T = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<T, load::NodalForce>) {
          v.label = fmt::format("F {} {} [N]", tr("nœud", "node"), l.node);
          v.speed = 10;
        } else if constexpr (std::is_same_v<T, load::NodalMoment>) {
          v.label = fmt::format("M {} {} [N·mm]", tr("nœud", "node"), l.node);
          v.speed = 100;
        } else {
          v.label = fmt::format("F seg. {} [N]", l.segment);
          v.hover = std::string(tr("Force totale sur le segment, répartie uniformément sur sa longueur",
                                   "Total force on the segment, spread uniformly over its length"));
          v.speed = 10;
          v.frame_box = true;
        }
      },
      load);
  return v;
}

LoadsView loads_view(const ViewState& view) {
  return {std::string(tr("Charges", "Loads")), std::string(tr("➕ Nodale (clic nœud)", "➕ Nodal (click a node)")),
          std::string(tr("➕ Répartie (sélection)", "➕ Distributed (selection)")),
          std::string(tr("Charge uniforme sur les segments sélectionnés", "Uniform load on the selected segments")),
          !view.selected_segments.empty()};
}

int load_value_decimals(double value, const std::function<bool(std::string_view)>& fits) {
  // Infinity and NaN get no decimals.
  if (!std::isfinite(value)) return 0;
  constexpr int kMost = 6;
  const auto written = [value](int d, std::array<char, 400>& buf) -> std::optional<std::string_view> {
    const auto w = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, d);
    if (w.ec != std::errc()) return std::nullopt;
    return std::string_view(buf.data(), static_cast<std::size_t>(w.ptr - buf.data()));
  };
  // Six decimals is the default when no shorter fixed text reads back exactly. The loop below
  // tries 0 to 5 decimals and keeps the first whose parsed text equals the value exactly. For
  // example 12.5 gives "12" (no) then "12.5" (yes), so 1; one third finds none and keeps 6. The
  // 400-character buffer holds the longest fixed form of a finite double.
  int decimals = kMost;
  std::array<char, 400> buf;
  for (int d = 0; d < kMost; ++d) {
    const std::optional<std::string_view> text = written(d, buf);
    // A formatting failure stops the search and keeps the default.
    if (!text) break;
    double back = 0;
    const auto r = std::from_chars(text->data(), text->data() + text->size(), back);
    if (r.ec == std::errc() && back == value) {
      decimals = d;
      break;
    }
  }
  if (!fits) return decimals;
  // With a fit test, decimals are removed one at a time until the text fits, down to 0. At 0 the
  // text is accepted without being tested.
  while (decimals > 0) {
    const std::optional<std::string_view> text = written(decimals, buf);
    if (text && fits(*text)) break;
    --decimals;
  }
  return decimals;
}

void start_add_load(ViewState& view, u64 case_id) { view.tool_mode = tool::AddLoad{case_id}; }

std::size_t add_distributed_loads_from_selection(CorvaneApp& app, u64 case_id) {
  // Nothing is started and 0 is returned for a missing case, or when no selected segment still
  // exists.
  if (!find_case(app.model, case_id)) return 0;
  // The selection may still name segments that are gone (after an undo).
  std::vector<u64> segments;
  for (const u64 id : app.view.selected_segments) {
    if (app.model.segments.contains(id)) segments.push_back(id);
  }
  if (segments.empty()) return 0;
  begin_edit(app);
  LoadCase& c = *find_case(app.model, case_id);
  // Each remaining segment gets its own distributed load of (0, 0, -1000) in the global frame. The
  // count returned is the number of loads added.
  for (const u64 id : segments) c.loads.push_back(load::Distributed{id, {0, 0, -1000}, LoadFrame::Global});
  bump_revision(app.model);
  return segments.size();
}

void apply_load_requests(CorvaneApp& app, u64 case_id, const LoadRequests& requests) {
  // A change flagged by the request still raises the revision even when no row is removed.
  bool changed = requests.changed;
  if (requests.remove_row) {
    const LoadCase* c = find_case(app.model, case_id);
    if (c && *requests.remove_row < c->loads.size()) {
      begin_edit(app);
      auto& loads = find_case(app.model, case_id)->loads;
      loads.erase(loads.begin() + static_cast<std::ptrdiff_t>(*requests.remove_row));
      changed = true;
    }
  }
  if (changed) bump_revision(app.model);
}

// ------------------------------------------------------------ deactivated segments

DeactivationView deactivation_view(const LoadCase& load_case, const ViewState& view) {
  DeactivationView v;
  v.count_text = fmt::format("{} {}", tr("Segments désactivés :", "Deactivated segments:"), load_case.deactivated.size());
  v.deactivate_text = std::string(tr("Désactiver la sélection", "Deactivate selection"));
  v.reactivate_text = std::string(tr("Réactiver la sélection", "Reactivate selection"));
  v.reactivate_all_text = std::string(tr("Tout réactiver", "Reactivate all"));
  v.selection_enabled = !view.selected_segments.empty();
  v.reactivate_all_enabled = !load_case.deactivated.empty();
  return v;
}

void apply_deactivation(CorvaneApp& app, u64 case_id, DeactivationAction action) {
  // For an existing case, an edit is started and the revision raised even when the action changes
  // nothing in the set.
  if (!find_case(app.model, case_id)) return;
  begin_edit(app);
  std::set<u64>& set = find_case(app.model, case_id)->deactivated;
  const std::set<u64>& selection = app.view.selected_segments;
  switch (action) {
    case DeactivationAction::DeactivateSelection:
      for (const u64 id : selection) {
        // Only segments still present in the model are deactivated; reactivating erases any
        // selected identifier, present or not.
        if (app.model.segments.contains(id)) set.insert(id);
      }
      break;
    case DeactivationAction::ReactivateSelection:
      for (const u64 id : selection) set.erase(id);
      break;
    case DeactivationAction::ReactivateAll: set.clear(); break;
  }
  bump_revision(app.model);
}

}  // namespace corvane
