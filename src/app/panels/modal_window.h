#pragma once
// The natural-modes window: the supports, the method and the number of
// modes of a modal analysis, the size of the problem with the dense method's
// limit, the start of the job with its progress, and the frequencies as
// rows; the selected row is the mode the 3D view animates.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/result.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

inline constexpr ui::Color32 kModalWarning{230, 160, 40, 255};
// Frequencies below this are shown as rigid-body modes, Hz.
inline constexpr double kRigidBodyFrequency = 0.5;

// The dense method is refused from kDenseModalLimit + 1 free degrees of
// freedom up, unless the sparse method is chosen.
bool dense_refused(u64 free_dofs, bool sparse);
// "Modèle trop grand pour la méthode dense (3601 > 3600) — utiliser la méthode itérative creuse."
std::string dense_refusal_text(u64 free_dofs);
// "Mode 7 — 12.48 Hz"; below 0.5 Hz "Mode 1 — 0.0003 Hz (corps rigide ?)".
std::string mode_row_text(std::size_t index, double frequency);

// Entries of the supports combo box: free-free first, then every case.
struct SupportsItem {
  std::string text;
  std::optional<u64> case_id;  // none: free-free
  bool selected = false;
  bool operator==(const SupportsItem&) const = default;
};
std::vector<SupportsItem> modal_supports_items(const std::map<u64, LoadCase>& cases, std::optional<u64> modal_case);
// The combo box's text: the designated case's name, else free-free.
std::string modal_supports_shown(const std::map<u64, LoadCase>& cases, std::optional<u64> modal_case);

struct MethodItem {
  std::string text;
  bool sparse = false;
  bool selected = false;
  bool operator==(const MethodItem&) const = default;
};
std::vector<MethodItem> modal_method_items(bool modal_sparse);

// The number of free degrees of freedom of the analysis as it would start:
// the mesh is brought up to date first (its builder's refusal is the error);
// the count is kept in the toolkit's memory for the model copy and case.
Result<u64> modal_free_dofs(CorvaneApp& app, ui::Context& ctx);

// The rows of the window.
void modal_supports_row(const std::map<u64, LoadCase>& cases, std::optional<u64>& modal_case, ui::Context& ctx);
void modal_method_row(bool& modal_sparse, ui::Context& ctx);
void modal_count_row(CorvaneApp& app, bool refused, bool busy, ui::Context& ctx);

// The window's body.
void show_modal_window(CorvaneApp& app, ui::Context& ctx);

// The frame-loop step: the window while `modal_open` is set, anchored 16
// points in from the central area's right edge and 40 down from its top;
// its close button clears the flag.
void modal_window_step(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
