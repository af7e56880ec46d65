#pragma once
// What the left panel's editors share about edits the model may refuse.

#include <optional>
#include <string>
#include <vector>

#include "core/model.h"

namespace corvane {

struct CorvaneApp;

// An undo step that can be taken back whole. It takes the snapshot as
// begin_edit does (the redo stack emptied, the oldest snapshot dropped past
// the limit) but keeps what that set aside until the edit is known to stand:
// take_back() then leaves the model and both stacks exactly as they were,
// revision included. Nothing is kept once it is destroyed.
class TentativeEdit {
 public:
  explicit TentativeEdit(CorvaneApp& app);
  TentativeEdit(const TentativeEdit&) = delete;
  TentativeEdit& operator=(const TentativeEdit&) = delete;

  void take_back();

 private:
  CorvaneApp& app_;
  std::vector<Model> redo_;
  std::optional<Model> oldest_;
  bool taken_back_ = false;
};

// Status line of a creation refused because the project has no identifier
// left, in the interface language.
std::string no_identifier_left_status();

}  // namespace corvane
