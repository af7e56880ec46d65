#include "app/commands/editing.h"

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/commands/import_driver.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {

namespace {

std::string text(std::string_view fr, std::string_view en) { return std::string(tr(fr, en)); }

static_assert(std::is_nothrow_move_constructible_v<ModelSnapshot> && std::is_nothrow_move_assignable_v<Model> &&
              std::is_nothrow_default_constructible_v<BesideModel>);

// Swaps the model with the newest snapshot of `from`, which goes onto `to`
// with what is beside the model now; the restored model's revision follows
// the replaced one's, and what is beside it comes back
// (beside_on_return). The room on `to`, what comes back and the status text
// are made first: the swap itself cannot fail.
bool swap_from(CorvaneApp& app, std::vector<ModelSnapshot>& from, std::vector<ModelSnapshot>& to,
               std::string status) {
  if (from.empty()) return false;
  to.reserve(to.size() + 1);
  ModelSnapshot& entry = from.back();
  BesideModel back = beside_on_return(app, entry);
  ModelSnapshot left(std::move(app.model));
  left.beside = take_beside(app);
  app.model = std::move(static_cast<Model&>(entry));
  from.pop_back();
  app.model.revision = left.revision + 1;  // wraps like every revision rise
  to.push_back(std::move(left));           // within the room made
  put_beside(app, std::move(back));
  app.undo_overflow.reset();
  app.status = std::move(status);
  settle_edits(app);
  return true;
}

std::string_view plane_name(MirrorPlane plane) {
  switch (plane) {
    case MirrorPlane::XY: return "xOy";
    case MirrorPlane::XZ: return "xOz";
    case MirrorPlane::YZ: return "yOz";
  }
  return "?";
}

bool segment_joins(const Model& model, u64 a, u64 b) {
  return std::any_of(model.segments.begin(), model.segments.end(), [&](const auto& entry) {
    const Segment& s = entry.second;
    return (s.a == a && s.b == b) || (s.a == b && s.b == a);
  });
}

}  // namespace

// ---------------------------------------------------------------- snapshots

BesideModel beside_model_of(const CorvaneApp& app) {
  return BesideModel{app.view.hidden_segments, app.view.selected_segments, app.view.selected_nodes,
                     app.overlap_pairs};
}

BesideModel take_beside(CorvaneApp& app) noexcept {
  BesideModel out;
  out.hidden_segments.swap(app.view.hidden_segments);
  out.selected_segments.swap(app.view.selected_segments);
  out.selected_nodes.swap(app.view.selected_nodes);
  out.overlap_pairs.swap(app.overlap_pairs);
  return out;
}

void put_beside(CorvaneApp& app, BesideModel&& beside) noexcept {
  app.view.hidden_segments.swap(beside.hidden_segments);
  app.view.selected_segments.swap(beside.selected_segments);
  app.view.selected_nodes.swap(beside.selected_nodes);
  app.overlap_pairs.swap(beside.overlap_pairs);
  // Checked against the model once more before the window shows them.
  app.overlap_memory.checked.reset();
}

BesideModel beside_on_return(const CorvaneApp& app, const ModelSnapshot& entry) {
  const Model& now = app.model;
  const Model& back = entry;
  const BesideModel* then = entry.beside ? &*entry.beside : nullptr;
  BesideModel out;
  // An identifier in both models keeps what it has now; one that comes back
  // has what it had when the restored model was left.
  const auto follow = [](const std::set<u64>& current, const std::set<u64>* earlier, const auto& in_back,
                         const auto& in_now, std::set<u64>& into) {
    for (const u64 id : current)
      if (in_back(id) && in_now(id)) into.insert(into.end(), id);
    if (!earlier) return;
    for (const u64 id : *earlier)
      if (in_back(id) && !in_now(id)) into.insert(id);
  };
  const auto segment_in = [](const Model& m) { return [&m](u64 id) { return m.segments.contains(id); }; };
  const auto joint_in = [](const Model& m) { return [&m](u64 id) { return m.nodes.contains(id); }; };
  follow(app.view.hidden_segments, then ? &then->hidden_segments : nullptr, segment_in(back), segment_in(now),
         out.hidden_segments);
  follow(app.view.selected_segments, then ? &then->selected_segments : nullptr, segment_in(back), segment_in(now),
         out.selected_segments);
  follow(app.view.selected_nodes, then ? &then->selected_nodes : nullptr, joint_in(back), joint_in(now),
         out.selected_nodes);
  // The pairs that waited when the restored model was left (a model pushed
  // without them keeps those of now, checked against it before shown).
  out.overlap_pairs = then ? then->overlap_pairs : app.overlap_pairs;
  return out;
}

void begin_edit(CorvaneApp& app) {
  // The only steps that may fail before anything changed.
  ModelSnapshot snapshot(app.model, beside_model_of(app));
  app.undo_stack.push_back(std::move(snapshot));
  if (app.edit_journal) {
    EditJournal& journal = *app.edit_journal;
    ++journal.snapshots;
    if (!journal.redo) journal.redo.emplace(std::move(app.redo_stack));
  } else {
    trim_undo_stack(app);
  }
  app.redo_stack.clear();
}

namespace {

// The newest snapshot is gone: what was written in place after it now
// follows the one before.
void forget_newest_snapshot(CorvaneApp& app) noexcept {
  if (!app.edit_journal || app.edit_journal->snapshots == 0) return;
  EditJournal& journal = *app.edit_journal;
  --journal.snapshots;
  for (InPlaceWrite& write : journal.writes) write.after = std::min(write.after, journal.snapshots);
}

// The snapshot pushed out of a full stack comes back once there is room:
// into the place the newest one left, so nothing allocates.
bool take_overflow_back(CorvaneApp& app) noexcept {
  if (!app.undo_overflow || app.undo_stack.size() >= kUndoLimit) return false;
  app.undo_stack.insert(app.undo_stack.begin(), std::move(*app.undo_overflow));
  app.undo_overflow.reset();
  --app.undo_dropped;
  return true;
}

// A snapshot taken off the stack by an action that did not push it (the
// end of a handle drag, pushed by the drag's first frame): what a fault
// later in the action needs to put the stack, and the model it replaced,
// back.
struct TakenSnapshot {
  std::optional<ModelSnapshot> snapshot;  // dropped: the snapshot itself
  std::optional<Model> replaced;          // restored: the model it replaced
  std::optional<BesideModel> beside;      // restored: what the snapshot kept beside
  u64 snapshot_revision = 0;
  bool overflow_taken = false;
};

// Null when the newest snapshot was pushed by the action under way (the
// journal takes it back already) or no action runs; else the record, noted.
std::shared_ptr<TakenSnapshot> note_taken_snapshot(CorvaneApp& app) {
  if (!app.edit_journal || app.edit_journal->snapshots > 0) return nullptr;
  auto taken = std::make_shared<TakenSnapshot>();
  note_in_place_edit(app, [taken](CorvaneApp& a) noexcept {
    if (taken->overflow_taken && !a.undo_stack.empty()) {
      a.undo_overflow = std::move(a.undo_stack.front());
      a.undo_stack.erase(a.undo_stack.begin());
      ++a.undo_dropped;
    }
    // Into the room the snapshot left: no allocation.
    if (taken->snapshot) {
      a.undo_stack.push_back(std::move(*taken->snapshot));
    } else if (taken->replaced) {
      ModelSnapshot snapshot(std::move(a.model));
      snapshot.revision = taken->snapshot_revision;
      snapshot.beside = std::move(taken->beside);
      a.undo_stack.push_back(std::move(snapshot));
      a.model = std::move(*taken->replaced);
    }
  });
  return taken;
}

}  // namespace

void drop_snapshot(CorvaneApp& app) {
  if (app.undo_stack.empty()) return;
  const std::shared_ptr<TakenSnapshot> taken = note_taken_snapshot(app);
  if (taken) taken->snapshot = std::move(app.undo_stack.back());
  app.undo_stack.pop_back();
  forget_newest_snapshot(app);
  const bool overflow = take_overflow_back(app);
  if (taken) taken->overflow_taken = overflow;
}

void restore_snapshot(CorvaneApp& app) {
  if (app.undo_stack.empty()) throw std::logic_error("restore_snapshot without a snapshot");
  const std::shared_ptr<TakenSnapshot> taken = note_taken_snapshot(app);
  if (taken) {
    taken->replaced = std::move(app.model);
    taken->snapshot_revision = app.undo_stack.back().revision;
    taken->beside = std::move(app.undo_stack.back().beside);
  }
  app.model = std::move(static_cast<Model&>(app.undo_stack.back()));
  app.undo_stack.pop_back();
  forget_newest_snapshot(app);
  const bool overflow = take_overflow_back(app);
  if (taken) taken->overflow_taken = overflow;
  bump_revision(app.model);
}

void trim_undo_stack(CorvaneApp& app) noexcept {
  if (app.undo_stack.size() <= kUndoLimit) return;
  const auto excess = static_cast<std::ptrdiff_t>(app.undo_stack.size() - kUndoLimit);
  app.undo_overflow = std::move(app.undo_stack[static_cast<std::size_t>(excess - 1)]);
  app.undo_stack.erase(app.undo_stack.begin(), app.undo_stack.begin() + excess);
  app.undo_dropped += static_cast<u64>(excess);
}

u64 history_position(const CorvaneApp& app) { return app.undo_dropped + app.undo_stack.size(); }

// ---------------------------------------------------------------- taking edits back

namespace {

EditMark mark_of(const CorvaneApp& app) {
  const EditJournal& journal = *app.edit_journal;
  return {journal.snapshots, journal.writes.size(), journal.redo.has_value(), journal.settled, app.model.revision};
}

// Back to `mark`, or to the last settling when the journal was settled since:
// newest first, the values written in place after a snapshot, then the
// snapshot, down to the values written before the first one. Nothing here
// allocates: the stacks return to sizes they had before.
bool roll_back_to(CorvaneApp& app, const EditMark& mark) noexcept {
  if (!app.edit_journal) return false;
  EditJournal& journal = *app.edit_journal;
  const EditMark from = journal.settled == mark.settled
                            ? mark
                            : EditMark{0, 0, false, journal.settled, journal.settled_revision};
  bool restored = false;
  std::size_t w = journal.writes.size();
  for (std::size_t k = journal.snapshots; k > from.snapshots && !app.undo_stack.empty(); --k) {
    while (w > from.writes && journal.writes[w - 1].after >= k) journal.writes[--w].restore(app);
    // The model, and what was beside it, as the snapshot took them.
    ModelSnapshot& snapshot = app.undo_stack.back();
    if (snapshot.beside) put_beside(app, std::move(*snapshot.beside));
    app.model = std::move(static_cast<Model&>(snapshot));
    app.undo_stack.pop_back();
    restored = true;
  }
  while (w > from.writes) {
    journal.writes[--w].restore(app);
    restored = true;
  }
  journal.writes.erase(journal.writes.begin() + static_cast<std::ptrdiff_t>(from.writes), journal.writes.end());
  journal.snapshots = std::min(journal.snapshots, from.snapshots);
  if (!from.redo_taken && journal.redo) {
    app.redo_stack = std::move(*journal.redo);
    journal.redo.reset();
  }
  if (restored) app.model.revision = from.revision;
  return restored;
}

}  // namespace

bool edits_journaled(const CorvaneApp& app) { return app.edit_journal.has_value(); }

// An entry moves into room already made without allocating or throwing.
static_assert(std::is_nothrow_move_constructible_v<InPlaceWrite>);

void record_in_place_edit(CorvaneApp& app, std::function<void(CorvaneApp&)>&& restore) {
  if (!app.edit_journal) return;
  EditJournal& journal = *app.edit_journal;
  // The room first, while `restore` is still whole: once it is moved into
  // the entry, nothing is left to put the value back with.
  if (journal.writes.size() == journal.writes.capacity()) {
    try {
      journal.writes.reserve(std::max<std::size_t>(8, 2 * journal.writes.capacity()));
    } catch (...) {
      if (restore) restore(app);
      throw;
    }
  }
  journal.writes.push_back(InPlaceWrite{journal.snapshots, std::move(restore)});  // within the room: cannot fail
}

EditScope::EditScope(CorvaneApp& app) : app_(app) {
  if (!app.edit_journal) {
    app.edit_journal.emplace();
    app.edit_journal->settled_revision = app.model.revision;
    owner_ = true;
  }
  mark_ = mark_of(app);
}

EditScope::~EditScope() {
  if (!owner_) return;
  app_.edit_journal.reset();
  trim_undo_stack(app_);
}

bool EditScope::take_back() noexcept {
  if (taken_back_) return false;
  taken_back_ = true;
  return roll_back_to(app_, mark_);
}

TentativeEdit::TentativeEdit(CorvaneApp& app) : scope_(app) { begin_edit(app); }

void settle_edits(CorvaneApp& app) noexcept {
  checkpoint_status(app);
  if (!app.edit_journal) return;
  EditJournal& journal = *app.edit_journal;
  journal.snapshots = 0;
  journal.writes.clear();
  journal.redo.reset();
  ++journal.settled;
  journal.settled_revision = app.model.revision;
}

void undo(CorvaneApp& app) {
  if (app.undo_stack.empty()) return;
  if (!swap_from(app, app.undo_stack, app.redo_stack, text("Annulé.", "Undone."))) return;
  forget_missing_ids(app.view, app.model);
  report_follows_undo(app);
}

void redo(CorvaneApp& app) {
  if (app.redo_stack.empty()) return;
  // The revision the model kept on the redo stack, before the swap raises it.
  const u64 kept = app.redo_stack.back().revision;
  if (!swap_from(app, app.redo_stack, app.undo_stack, text("Rétabli.", "Redone."))) return;
  forget_missing_ids(app.view, app.model);
  report_follows_redo(app, kept);
}

// ---------------------------------------------------------------- commands

void move_node_to_target(CorvaneApp& app, u64 node, const PickPoint& target) {
  if (target.kind == PickPoint::Kind::OnSegment) {
    begin_edit(app);
    if (move_node_onto_segment(app.model, node, target.id, target.s)) {
      app.status = fmt::format("{} {} {} {}.", tr("Nœud", "Node"), node,
                               tr("déplacé sur le segment", "moved onto segment"), target.id);
    } else {
      drop_snapshot(app);
      app.status = text("Déplacement impossible (segment porteur du nœud ?).",
                        "Move impossible (segment carrying the node?).");
    }
  } else if (target.kind == PickPoint::Kind::Node) {
    if (target.id == node) {
      app.status = text("Cible identique au nœud déplacé — rien à faire.",
                        "Target is the moved node itself — nothing to do.");
      return;
    }
    // A joint that is gone (the pick outlived it) merges nothing: saying it
    // was merged would be false.
    if (!app.model.nodes.contains(node) || !app.model.nodes.contains(target.id)) return;
    begin_edit(app);
    const MergeOutcome merged = merge_nodes(app.model, target.id, node);
    for (const u64 id : merged.collapsed) {  // a segment between the two joints is gone
      app.view.hidden_segments.erase(id);
      app.view.selected_segments.erase(id);
    }
    app.status = fmt::format("{} {} {} {}.", tr("Nœud", "Node"), node, tr("fusionné dans le nœud", "merged into node"),
                             target.id) +
                 support_clash_sentence(app.model, merged.clashes);
  }
}

void link_node_to_segment(CorvaneApp& app, u64 node, u64 segment, bool orthogonal) {
  begin_edit(app);
  if (orthogonal) {
    if (const auto n = project_node_onto_segment(app.model, node, segment)) {
      app.status = fmt::format("{} {} {} {} {}", tr("Nœud", "Node"), *n, tr("créé sur le segment", "created on segment"),
                               segment, tr("(projection orthogonale).", "(orthogonal projection)."));
    } else {
      drop_snapshot(app);
      app.status = text(
          "Projection orthogonale impossible : le pied tombe hors du segment cible (ou dessus/à ses extrémités).",
          "Orthogonal projection impossible: the foot falls outside the target segment (or on it / at its ends).");
    }
    return;
  }
  if (const auto linked = extend_node_to_segment(app.model, node, segment)) {
    const auto [n, c] = *linked;
    app.status = ui_language() == 1
                     ? fmt::format("Node {} extended to node {} created on segment {}, joining segment {}.", node, n,
                                   segment, c)
                     : fmt::format("Nœud {} prolongé jusqu'au nœud {} créé sur le segment {}, segment de liaison {}.",
                                   node, n, segment, c);
  } else {
    drop_snapshot(app);
    app.status = text(
        "Prolongement impossible : aucun segment porteur ne rejoint l'intérieur du segment cible vers l'avant.",
        "Extension impossible: no carrying segment reaches the target segment's interior going forward.");
  }
}

void hide_selected_segments(CorvaneApp& app) {
  if (app.view.selected_segments.empty()) return;
  const std::size_t n = app.view.selected_segments.size();
  app.view.hidden_segments.merge(app.view.selected_segments);
  app.view.selected_segments.clear();  // ids already hidden stay behind after merge
  app.status = counted(n,
                       tr("segment caché (« Montrer tout » dans l'inspecteur pour le rétablir).",
                          "segment hidden (“Show all” in the inspector to restore it)."),
                       tr("segments cachés (« Montrer tout » dans l'inspecteur pour les rétablir).",
                          "segments hidden (“Show all” in the inspector to restore them)."));
}

RepairedView repaired_view(const CorvaneApp& app, const RepairTrail& trail) {
  RepairedView out{app.view.hidden_segments, app.view.selected_segments};
  // Pieces follow the segment they were cut from, in the order made.
  for (const auto& [piece, from] : trail.pieces)
    if (out.hidden.count(from)) out.hidden.insert(piece);
  for (const auto* gone : {&trail.left_out, &trail.collapsed}) {
    for (const u64 id : *gone) {
      out.hidden.erase(id);
      out.selected.erase(id);
    }
  }
  return out;
}

std::string support_clash_sentence(const Model& model, const std::vector<SupportClash>& clashes) {
  if (clashes.empty()) return {};
  constexpr std::size_t kNamed = 3;
  std::string s(tr(" Appuis réunis avec des valeurs imposées différentes (celle du nœud gardé reste) : ",
                   " Supports joined with different prescribed values (the kept node's stays): "));
  for (std::size_t k = 0; k < clashes.size() && k < kNamed; ++k) {
    const SupportClash& c = clashes[k];
    const auto lc = model.cases.find(c.load_case);
    const std::string name = lc != model.cases.end() ? lc->second.name : fmt::format("{}", c.load_case);
    if (k > 0) s += ", ";
    s += ui_language() == 1 ? fmt::format("node {} in case “{}”", c.node, name)
                            : fmt::format("nœud {} dans le cas « {} »", c.node, name);
  }
  if (clashes.size() > kNamed) {
    const std::size_t more = clashes.size() - kNamed;
    s += fmt::format(" {} {}", tr("et", "and"),
                     counted(more, tr("autre", "more"), tr("autres", "more")));
  }
  s += ".";
  return s;
}

void show_repaired_view(CorvaneApp& app, RepairedView&& view) noexcept {
  app.view.hidden_segments.swap(view.hidden);
  app.view.selected_segments.swap(view.selected);
}

void delete_selected_segments(CorvaneApp& app) {
  if (app.view.selected_segments.empty()) return;
  begin_edit(app);
  Model& model = app.model;
  const std::set<u64> selected = app.view.selected_segments;  // ascending
  std::set<u64> ends;
  for (u64 id : selected) {
    if (const auto it = model.segments.find(id); it != model.segments.end()) {
      ends.insert(it->second.a);
      ends.insert(it->second.b);
    }
  }
  for (u64 id : selected) delete_segment(model, id);
  const std::set<u64> used = used_node_ids(model);
  for (u64 joint : ends) {
    if (!used.contains(joint) && model.nodes.contains(joint)) delete_node(model, joint);
  }
  app.status = counted(selected.size(), tr("segment supprimé.", "segment deleted."),
                       tr("segments supprimés.", "segments deleted."));
  app.view.selected_segments.clear();
}

void mirror_selection(CorvaneApp& app, MirrorPlane plane) {
  if (app.view.selected_segments.empty()) return;
  begin_edit(app);
  const std::vector<u64> ids(app.view.selected_segments.begin(), app.view.selected_segments.end());
  const MirrorOutcome out = mirror_segments(app.model, ids, plane);
  const std::string_view name = plane_name(plane);
  if (out.segments_created == 0 && out.segments_updated == 0) {
    drop_snapshot(app);
    app.status = fmt::format("{} {} {}", tr("Symétrie", "Mirror"), name,
                             tr("— rien à faire (segments couchés dans le plan).",
                                "— nothing to do (segments lying in the plane)."));
    return;
  }
  std::string status = fmt::format("{} {} :", tr("Symétrie", "Mirror"), name);
  if (out.segments_created > 0) {
    status += ui_language() == 1
                  ? fmt::format(" {} segments created, {} nodes created.", out.segments_created, out.nodes_created)
                  : fmt::format(" {} segments créés, {} nœuds créés.", out.segments_created, out.nodes_created);
  }
  if (out.segments_updated > 0) {
    status += fmt::format(" {} {}", out.segments_updated,
                          tr("segments images déjà présents — propriétés transférées.",
                             "image segments already there — properties transferred."));
  }
  app.status = std::move(status);
  app.view.selected_segments.clear();
  app.view.selected_segments.insert(out.created.begin(), out.created.end());
  app.view.selected_segments.insert(out.updated.begin(), out.updated.end());
}

void reapply_meshing(CorvaneApp& app, u32 default_subdivisions, std::optional<double> mesh_size) {
  begin_edit(app);
  const u64 r = apply_mesh_settings(app.model, default_subdivisions, mesh_size);
  app.status = ui_language() == 1
                   ? fmt::format("Mesh updated: {} segment(s) re-subdivided. Subdivisions set by hand are kept.", r)
                   : fmt::format("Maillage mis à jour : {} segment(s) redécoupé(s). Les subdivisions réglées à la "
                                 "main sont conservées.",
                                 r);
}

namespace {

// Where a picked point lands, the model untouched: a joint it has, a split
// of the point's segment still to make, or nowhere (the joint or the
// segment is gone, or nothing was picked).
struct PointPlace {
  std::optional<u64> joint;
  bool split = false;
};

PointPlace place_of(const Model& model, const PickPoint& point) {
  switch (point.kind) {
    case PickPoint::Kind::Node:
      if (model.nodes.contains(point.id)) return {point.id};
      return {};
    case PickPoint::Kind::OnSegment: {
      const auto it = model.segments.find(point.id);
      if (it == model.segments.end()) return {};
      const Segment& seg = it->second;
      if (!model.nodes.contains(seg.a) || !model.nodes.contains(seg.b)) return {};
      const double length = segment_length(model, seg);
      const double t = effective_tolerance(model.settings);
      if (t >= point.s * length) return {seg.a};
      if (t >= (1 - point.s) * length) return {seg.b};
      return {std::nullopt, true};
    }
    case PickPoint::Kind::None: break;
  }
  return {};
}

}  // namespace

std::optional<u64> resolve_pick_point(Model& model, const PickPoint& point) {
  const PointPlace place = place_of(model, point);
  if (place.split) return split_segment_at(model, point.id, point.s);
  return place.joint;
}

void add_segment_between_points(CorvaneApp& app, const PickPoint& first, const PickPoint& second) {
  using Kind = PickPoint::Kind;
  if (first.kind == Kind::OnSegment && second.kind == Kind::OnSegment && first.id == second.id) {
    app.status = text("Les deux points sont sur le même segment — rien à créer.",
                      "Both points are on the same segment — nothing to create.");
    return;
  }
  // A click that can only be refused is refused before anything changes, so
  // that it leaves the project as it was: its unsaved mark, and the undo and
  // redo history. A split for one point touches only that point's segment,
  // so the other point lands where it lands now.
  const PointPlace first_place = place_of(app.model, first);
  const PointPlace second_place = place_of(app.model, second);
  const auto nowhere = [](const PointPlace& p) { return !p.split && !p.joint; };
  if (nowhere(first_place) || nowhere(second_place)) {
    app.status = text("Point invalide — segment non créé.", "Invalid point — segment not created.");
    return;
  }
  if (first_place.joint && second_place.joint &&
      (*first_place.joint == *second_place.joint ||
       segment_joins(app.model, *first_place.joint, *second_place.joint))) {
    app.status = text("Segment déjà existant (ou points confondus) — annulé.",
                      "Segment already exists (or identical points) — cancelled.");
    return;
  }
  // Past here a refusal can only be known once the points are resolved (a
  // point on a segment splits it, and the new joint may then be an end of
  // the other point's segment): the whole try is taken back, so that the
  // model, its revision, the unsaved mark and both stacks are as they were.
  TentativeEdit edit(app);
  const std::optional<u64> a = resolve_pick_point(app.model, first);
  const std::optional<u64> b = resolve_pick_point(app.model, second);
  if (!a || !b) {
    // A split made for the other point goes too.
    edit.take_back();
    app.status = text("Point invalide — segment non créé.", "Invalid point — segment not created.");
    return;
  }
  if (*a == *b || segment_joins(app.model, *a, *b)) {
    edit.take_back();
    app.status = text("Segment déjà existant (ou points confondus) — annulé.",
                      "Segment already exists (or identical points) — cancelled.");
    return;
  }
  const std::optional<u64> c = add_segment(app.model, *a, *b);
  if (!c) {  // no identifier left
    edit.take_back();
    app.status = text("Point invalide — segment non créé.", "Invalid point — segment not created.");
    return;
  }
  app.model.segments.at(*c).source = "manuel";
  app.status = ui_language() == 1 ? fmt::format("Segment {} created between nodes {} and {}.", *c, *a, *b)
                                  : fmt::format("Segment {} créé entre les nœuds {} et {}.", *c, *a, *b);
}

// ---------------------------------------------------------------- hints

std::optional<std::string_view> tool_mode_hint(const CorvaneApp& app) {
  struct Visitor {
    std::optional<std::string_view> operator()(const tool::NoTool&) const { return std::nullopt; }
    std::optional<std::string_view> operator()(const tool::AddSupport&) const {
      return tr("Cliquer un nœud pour ajouter l'appui (Échap pour annuler)",
                "Click a node to add the support (Escape to cancel)");
    }
    std::optional<std::string_view> operator()(const tool::AddLoad&) const {
      return tr("Cliquer un nœud pour ajouter la charge (Échap pour annuler)",
                "Click a node to add the load (Escape to cancel)");
    }
    std::optional<std::string_view> operator()(const tool::AddSegment& t) const {
      if (!t.first_point) {
        return tr("Ajout de segment — cliquer le 1er point : nœud ou point glissant sur un segment (Échap pour "
                  "quitter)",
                  "Segment creation — click the 1st point: a node or a sliding point on a segment (Escape to leave)");
      }
      return tr("Ajout de segment — cliquer le 2e point (Échap pour quitter)",
                "Segment creation — click the 2nd point (Escape to leave)");
    }
    std::optional<std::string_view> operator()(const tool::DeleteNodes&) const {
      return tr("Suppression de nœuds — cliquer les nœuds à supprimer : 1 segment → supprimés, 2 segments → "
                "fusionnés, plus → refusé (Échap pour quitter)",
                "Node deletion — click the nodes to delete: 1 segment → both removed, 2 segments → merged, more → "
                "refused (Escape to leave)");
    }
    std::optional<std::string_view> operator()(const tool::Project& t) const {
      if (t.node) {
        return tr("Projection — cliquer le segment cible (un nœud y sera créé)",
                  "Projection — click the target segment (a joint will be created)");
      }
      if (t.orthogonal) {
        return tr("Projection ⊥ — cliquer le nœud à projeter (Échap pour quitter)",
                  "⊥ projection — click the node to project (Escape to leave)");
      }
      return tr("Projection par prolongement — cliquer le nœud à projeter (Échap pour quitter)",
                "Extension projection — click the node to project (Escape to leave)");
    }
    std::optional<std::string_view> operator()(const tool::MoveNode& t) const {
      if (t.node) {
        return tr("Déplacement — cliquer la cible : un nœud (fusion) ou un point sur un segment",
                  "Move — click the target: a node (merge) or a point on a segment");
      }
      return tr("Déplacement de nœud — cliquer le nœud à déplacer (Échap pour quitter)",
                "Node move — click the node to move (Escape to leave)");
    }
    std::optional<std::string_view> operator()(const tool::PullSegment&) const {
      return tr("Tirer un segment — cliquer un nœud, puis glisser une poignée X, Y ou Z (Ctrl : pas de 10 mm, Échap "
                "pour quitter)",
                "Pull a segment — click a joint, then drag an X, Y or Z handle (Ctrl: 10 mm steps, Escape to leave)");
    }
    std::optional<std::string_view> operator()(const tool::JointOnSegment&) const {
      return tr("Nœud sur segment — cliquer un segment à l'endroit voulu (Échap pour quitter)",
                "Joint on a segment — click a segment where the joint goes (Escape to leave)");
    }
    std::optional<std::string_view> operator()(const tool::AddSensor&) const {
      return tr("Capteur — cliquer le nœud à surveiller (Échap pour quitter)",
                "Sensor — click the joint to monitor (Escape to leave)");
    }
  };
  return std::visit(Visitor{}, app.view.tool_mode);
}

}  // namespace corvane
