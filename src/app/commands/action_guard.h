#pragma once
// User actions run on the interface thread with their faults contained.
//
// A fault raised while an action runs (a broken invariant, or memory running
// out: std::bad_alloc) ends that action, not the session: the edits it made
// are taken back whole, so that the model, its unsaved changes, the undo and
// redo stacks and the results that were current stay as they were, and the
// error window says what failed. The frame runs as one such action; the
// import, the opening of a project and the exports run as their own, inside
// it, so that their message names them.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace corvane {

struct CorvaneApp;

enum class UserAction : std::uint8_t { Command, CadImport, OpenProject, Export, Drawing };

// Runs `action`; true when it ended normally: its edits then stand, also
// when it ran inside another action that fails later. On a fault: its edits taken
// back (the restored model's revision raised past the one the action reached,
// as undo does, with the saved mark and the current results carried along),
// the error window set to action_fault_text, the fault logged.
bool run_user_action(CorvaneApp& app, UserAction what, const std::function<void()>& action);

// "Mémoire insuffisante : l'import CAO n'a pas abouti. …" / "Not enough
// memory: the CAD import did not complete. …" for std::bad_alloc; "Erreur
// interne (…) : …" / "Internal error (…): …" with the fault's text for any
// other fault (null: a fault that is no std::exception). In the interface
// language.
std::string action_fault_text(UserAction what, const std::exception* fault);

}  // namespace corvane
