#pragma once
// A model kept in the undo or redo history, with what the screens kept
// beside it when it was left: the view's hidden and selected sets and the
// pairs of overlapping segments waiting for the user's choice. Undo and
// redo give them back with the model; a user action taken back puts them
// back as they were when it took its snapshot.

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/model.h"

namespace corvane {

// What the screens keep beside the model.
struct BesideModel {
  std::set<u64> hidden_segments;
  std::set<u64> selected_segments;
  std::set<u64> selected_nodes;
  std::vector<std::pair<u64, u64>> overlap_pairs;
};

// A model of the history. It reads and compares as the model it holds
// (what is kept beside does not count in ==); `beside` is none for a model
// pushed without it, whose return then only forgets what it lacks.
struct ModelSnapshot : Model {
  ModelSnapshot() = default;
  ModelSnapshot(const Model& model) : Model(model) {}                   // NOLINT(google-explicit-constructor)
  ModelSnapshot(Model&& model) noexcept : Model(std::move(model)) {}  // NOLINT(google-explicit-constructor)
  ModelSnapshot(const Model& model, BesideModel kept) : Model(model), beside(std::move(kept)) {}
  std::optional<BesideModel> beside;
};

}  // namespace corvane
