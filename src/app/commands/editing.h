#pragma once
// Undo, redo and the editing commands of the wireframe.
//
// Every change of the model made through the interface is undoable: a
// command calls begin_edit, which pushes a deep copy of the model onto the
// undo stack, before it changes anything; undo and redo swap whole models
// between the model and the two stacks. The commands choose the model
// operations, take and drop the snapshot, update the selection and write the
// status line (in the interface language of the moment); refusals are told
// only in the status line.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "app/commands/snapshot.h"
#include "core/model.h"
#include "core/model_edit.h"
#include "core/repair/lineage.h"

namespace corvane {

// The point the editing tools take: a joint, a point on a segment, or
// nothing; the view's picking finds it under the pointer.
struct PickPoint {
  enum class Kind : std::uint8_t { Node = 0, OnSegment = 1, None = 2 };
  Kind kind = Kind::None;
  u64 id = 0;         // the joint, or the segment
  double s = 0;       // OnSegment only
  Vec3 position{};    // the joint's position, or a + s (b − a)
  bool operator==(const PickPoint&) const = default;
};

struct CorvaneApp;

// Snapshots kept on the undo stack.
inline constexpr std::size_t kUndoLimit = 50;

// ---- what is kept beside the model
//
// The view's hidden and selected sets and the waiting overlap pairs go into
// the history with each model (app/commands/snapshot.h).

// A copy of what is beside the model now.
BesideModel beside_model_of(const CorvaneApp& app);
// What is beside the model now, moved out (the state's sets and list left
// empty), and the same put back in place. Neither allocates.
BesideModel take_beside(CorvaneApp& app) noexcept;
void put_beside(CorvaneApp& app, BesideModel&& beside) noexcept;
// What is beside the model that `entry` holds when undo or redo brings it
// back: a segment or joint on screen in both keeps its place in the hidden
// and selected sets as it is now; one that comes back has the place it had
// when that model was left (so that a segment is hidden after undo or redo
// exactly when it was the last time it was on screen); one the restored
// model lacks is in neither. The waiting pairs are those of that moment.
// An entry pushed without what was beside it keeps the sets of now, less
// what the restored model lacks, and the pairs of now.
BesideModel beside_on_return(const CorvaneApp& app, const ModelSnapshot& entry);

// ---- snapshot discipline

// Pushes a copy of the model onto the undo stack, with what is beside it,
// and empties the redo stack. The model, its revision and the status stay.
// Beyond 50 snapshots the oldest goes when the user action ends (at once
// outside one), so that a command that takes a snapshot and drops it leaves
// the history as it was.
void begin_edit(CorvaneApp& app);
// Forgets the newest snapshot, for a command that took one and changed
// nothing. Nothing when the stack is empty.
void drop_snapshot(CorvaneApp& app);
// Makes the newest snapshot the model again, revision + 1. The stack must
// hold the snapshot the command pushed (an empty stack is a broken
// invariant: throws std::logic_error).
void restore_snapshot(CorvaneApp& app);
// Keeps at most 50 snapshots, dropping the oldest. Never throws.
void trim_undo_stack(CorvaneApp& app) noexcept;
// The place of the model on screen in its undo history: how many edits lie
// below it since the project was made or opened, the snapshots dropped off
// the bottom of the full stack included. An edit raises it by one, undo
// lowers it by one, redo raises it again.
u64 history_position(const CorvaneApp& app);

// ---- taking edits back
//
// While a user action runs, the edits it makes are logged in the state's
// edit journal (begin_edit keeps what it would otherwise throw away), so that
// the action can be taken back whole when it fails half-way.

// A point in the journal of the action under way.
struct EditMark {
  std::size_t snapshots = 0;
  std::size_t writes = 0;
  bool redo_taken = false;
  u64 settled = 0;
  u64 revision = 0;
};

// Whether a user action's journal is open, so that what is written in place
// is worth noting.
bool edits_journaled(const CorvaneApp& app);
// Notes a value written in place; if even that fails, `restore` runs at once
// and the fault goes on.
void record_in_place_edit(CorvaneApp& app, std::function<void(CorvaneApp&)>&& restore);

// A value of the model (or of the state) written in place, without an undo
// snapshot: `restore` puts it back should the action under way fail. Call it
// right after the write, before anything else can fail. `restore` finds its
// value by identifiers, and neither allocates nor throws. When the note
// itself cannot be made, the value is put back at once and the fault goes on.
template <class Restore>
void note_in_place_edit(CorvaneApp& app, Restore restore) {
  if (!edits_journaled(app)) return;
  std::function<void(CorvaneApp&)> f;
  try {
    f = std::move(restore);  // a refused allocation leaves `restore` whole
  } catch (...) {
    restore(app);
    throw;
  }
  record_in_place_edit(app, std::move(f));
}

// Opens the journal unless one is open (an action run inside another shares
// the outer one's) and closes it when the scope that opened it ends: the
// edits then stand, and the undo stack is brought back to 50 snapshots.
// take_back() puts the model, its revision included, the values written in
// place and both stacks back as they were when the scope opened, as far as
// the journal still reaches (undo, redo, New, Open and completed inner
// actions settle what came before them); true when it restored anything of
// the model. Nothing in it allocates. A second call does nothing.
class EditScope {
 public:
  explicit EditScope(CorvaneApp& app);
  ~EditScope();
  EditScope(const EditScope&) = delete;
  EditScope& operator=(const EditScope&) = delete;

  bool take_back() noexcept;
  // Whether an enclosing scope had opened the journal.
  bool nested() const { return !owner_; }
  const EditMark& mark() const { return mark_; }

 private:
  CorvaneApp& app_;
  EditMark mark_;
  bool owner_ = false;
  bool taken_back_ = false;
};

// An undo step that can be taken back whole: the scope above with its
// snapshot taken (begin_edit) at once.
class TentativeEdit {
 public:
  explicit TentativeEdit(CorvaneApp& app);
  void take_back() { (void)scope_.take_back(); }

 private:
  EditScope scope_;
};

// What came before in the journal can no longer be taken back: undo, redo,
// New, Open and completed inner actions call it, as they move snapshots the
// journal does not follow or their work must stand. The status line as it
// is now becomes what the actions under way go back to. Never throws.
void settle_edits(CorvaneApp& app) noexcept;

// The newest snapshot becomes the model, the replaced one goes to the other
// stack, and the restored model's revision is the replaced one's + 1, so a
// mesh or a result of the replaced model no longer matches. Status "Annulé."
// / "Rétabli."; the selections, the hidden set and the waiting overlap
// pairs follow the model (beside_on_return), and the click tool's point
// forgets what the restored model does not have (forget_missing_ids,
// app/viewport/view_state.h). Nothing at all with an empty stack. All that
// allocates comes before the swap: a refused allocation leaves both stacks,
// the model, the view and the waiting pairs as they were.
void undo(CorvaneApp& app);
void redo(CorvaneApp& app);

// ---- editing commands

// Onto a point of a segment: the joint moves there and splits the segment.
// Onto a joint: the moved joint is merged into it.
void move_node_to_target(CorvaneApp& app, u64 node, const PickPoint& target);
// A new joint on the segment, at the foot of the perpendicular (orthogonal)
// or where the best-aligned segment of the joint, extended, meets it.
void link_node_to_segment(CorvaneApp& app, u64 node, u64 segment, bool orthogonal);
// Moves the selection into the hidden set (a view matter: no snapshot).
void hide_selected_segments(CorvaneApp& app);

// The view's segment sets after a repair of the wireframe (linking crossings,
// settling overlaps): the pieces of a hidden segment hidden too, the
// segments left out neither hidden nor selected. Made before they take the
// view's place (which cannot fail), at the end of the action.
struct RepairedView {
  std::set<u64> hidden, selected;
};
RepairedView repaired_view(const CorvaneApp& app, const RepairTrail& trail);
// The sentence, after a space, that names the joints kept by merges and the
// cases where both joints' supports prescribed one direction with different
// values (the kept joint's stays): the first three, and how many more.
// Empty when there were none.
std::string support_clash_sentence(const Model& model, const std::vector<SupportClash>& clashes);
void show_repaired_view(CorvaneApp& app, RepairedView&& view) noexcept;
// Deletes the selected segments and those of their end joints that no
// remaining segment uses, with their supports and nodal loads.
void delete_selected_segments(CorvaneApp& app);
// Mirrors the selected segments about a coordinate plane through the origin;
// the images become the selection.
void mirror_selection(CorvaneApp& app, MirrorPlane plane);
// Stores a new meshing rule; counts set by hand stay.
void reapply_meshing(CorvaneApp& app, u32 default_subdivisions, std::optional<double> mesh_size);
// A segment from the first point to the second, each a joint or a point
// sliding on a segment (split there unless it lies within the weld
// tolerance of an end). Source "manuel". A point that lands nowhere, two
// points on one joint or on the ends of an existing segment (also a split
// point and an end of the segment it splits) are refused, leaving the
// project as it was: the model, its revision (so the unsaved mark) and both
// stacks.
void add_segment_between_points(CorvaneApp& app, const PickPoint& first, const PickPoint& second);

// The joint a picked point stands for: the joint itself; on a segment, the
// first end when max(weld tolerance, 1e-9) ≥ s·L, else the second end when
// it is ≥ (1 − s)·L, else a new joint splitting the segment at s. None for a
// joint or segment the model does not have.
std::optional<u64> resolve_pick_point(Model& model, const PickPoint& point);

// The status-line hint of the active click tool; none without a tool.
std::optional<std::string_view> tool_mode_hint(const CorvaneApp& app);

}  // namespace corvane
