#pragma once
// What the left panel's editors share about edits the model may refuse.

#include <string>

#include "app/commands/editing.h"

namespace corvane {

// Status line of a creation refused because the project has no identifier
// left, in the interface language.
std::string no_identifier_left_status();

}  // namespace corvane
