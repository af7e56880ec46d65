#pragma once
// User actions run on the interface thread with their faults contained.
//
// A fault raised while an action runs (a broken invariant, or memory running
// out: std::bad_alloc) ends that action, not the session: the edits it made
// are taken back whole, so that the model, its unsaved changes, the undo and
// redo stacks, the results that were current and the status line stay as
// they were, and the error window says what failed. The frame runs as one
// such action; the import, the opening of a project, the exports, the intake
// of a job's results and the handling of each platform event run as their
// own, inside it, so that their message names them and, once complete, they
// stand whatever befalls the rest of the frame.
//
// Containing a fault needs no memory: taking the edits back allocates
// nothing, the status line goes back to a copy made when the action began,
// and when even the message cannot be made (memory short beyond the reserve
// given back by the new handler) one made beforehand is shown.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvane {

struct CorvaneApp;

// Frame: a whole frame that carried no input, told as a command when it
// took edits back or changed the status line, else — it failed before it
// changed anything — as Display: only its drawing was lost, and the message
// does not speak of a command. InputFrame: a frame that carried input (a
// click, a key, a character, the wheel, a close request): unless a command
// it started completed, the input did not act, and the message says the
// command did not complete. A fault in a frame after a command of its own
// failed and said so leaves that command's message.
//
// Save … OverlapChoice: the commands the user asks for by a key, a menu entry
// or a button (run_command), each told by name.
//
// Solve, Study, Modal: the background jobs those commands start, told by
// name when they end for want of memory (their texts only: a job runs on a
// thread of its own, outside any user action).
enum class UserAction : std::uint8_t {
  Command,
  CadImport,
  OpenProject,
  Export,
  Drawing,
  Display,
  Frame,
  InputFrame,
  Save,
  NewProject,
  Undo,
  Redo,
  LinkSegments,
  StartSolve,
  StartStudy,
  StartModal,
  OverlapChoice,
  Solve,
  Study,
  Modal,
};
inline constexpr std::size_t kUserActionKinds = static_cast<std::size_t>(UserAction::Modal) + 1;

// A call of an action, by reference: making one never allocates.
class ActionRef {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ActionRef>>>
  ActionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object) { (*static_cast<std::remove_reference_t<F>*>(object))(); }) {}
  void operator()() const { call_(object_); }

 private:
  void* object_;
  void (*call_)(void*);
};

// Runs `action`; true when it ended normally: its edits then stand, also
// when it ran inside another action that fails later (an action that made no
// edit settles nothing). On a fault: its edits taken back (the restored
// model's revision raised past the one the action reached, as undo does,
// with the saved mark and the current results carried along), the status
// line as it was when the action began (or as a completed inner step left
// it), the error window set to action_fault_text, the fault logged. Never
// throws.
bool run_user_action(CorvaneApp& app, UserAction what, ActionRef action) noexcept;

// A command the user asked for — by a key, a menu entry, a button, an
// answer to a question — run as a user action of its own from the moment
// its input is taken, before it allocates anything: a fault in it is told as
// that command's failure ("Mémoire insuffisante : l'enregistrement n'a pas
// abouti. …"), and the frame around it goes on. Once it completed, the frame
// it ran in is no longer told as a lost input. Never throws.
bool run_command(CorvaneApp& app, UserAction what, ActionRef command) noexcept;

// A command that runs as a step of the frame rather than through
// run_command (a change in the Preferences window, saved at once) has
// completed and stands: the frame it ran in is no longer told as a lost
// input, whatever befalls the rest of it. Never throws.
void note_command_completed(CorvaneApp& app) noexcept;

// "Mémoire insuffisante : l'import CAO n'a pas abouti. …" / "Not enough
// memory: the CAD import did not complete. …" for std::bad_alloc; "Erreur
// interne (…) : …" / "Internal error (…): …" with the fault's text for any
// other fault (null: a fault that is no std::exception). In the interface
// language. The 3D view's drawing says that memory ran short and that it
// tries again (drawing_short_of_memory); only another fault says the view
// cannot draw the model. With `unchanged`, the message ends "Le modèle, ses
// modifications non enregistrées et l'historique d'annulation sont
// inchangés." / "The model, its unsaved changes and the undo history are
// unchanged.": the guard leaves that sentence out when something the user
// did in the same action or frame stands (a command that completed, the
// frame's earlier edits).
std::string action_fault_text(UserAction what, const std::exception* fault, bool unchanged = true);

// "la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant" /
// "the 3D view could not be drawn; it will try again shortly".
std::string_view drawing_short_of_memory();

// The status line as it is now becomes what the user actions under way go
// back to when they fail (a step of theirs completed and stands). Never
// throws.
void checkpoint_status(CorvaneApp& app) noexcept;

// Makes the room that a fault's message takes when memory is too short to
// make one (the failing action's own message is then written into it, in
// the language shown), unless it is ready; between frames. Never throws:
// memory still short leaves it for a later try.
void prepare_fault_texts() noexcept;

}  // namespace corvane
