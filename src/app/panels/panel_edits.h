#pragma once
// What the left panel's editors share about edits the model refuses.

#include <string>

namespace corvane {

struct CorvaneApp;

// An edit took a snapshot with begin_edit, then the model refused it (no
// identifier left): the model becomes that snapshot again, revision
// included, and the snapshot leaves the undo stack. Nothing when the stack
// is empty.
void take_back_snapshot(CorvaneApp& app);

// Status line of a creation refused because the project has no identifier
// left, in the interface language.
std::string no_identifier_left_status();

}  // namespace corvane
