#pragma once
// Shared vocabulary of the analysis: its error values with their French
// texts, the progress callback and the fault raised on a broken invariant.

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include "core/model.h"

namespace corvane {

namespace solver_error {
struct NoSection {
  u64 segment = 0;
  bool operator==(const NoSection&) const = default;
};
struct NoMaterial {
  u64 segment = 0;
  bool operator==(const NoMaterial&) const = default;
};
struct Mechanism {
  std::string case_label;
  bool operator==(const Mechanism&) const = default;
};
struct MeshOutdated {
  bool operator==(const MeshOutdated&) const = default;
};
struct Modal {
  std::string message;
  bool operator==(const Modal&) const = default;
};
// A result that is not finite (or an input beyond the value limits that
// would make one): the static case so named, or the modal analysis held by
// that case (`modal`).
struct NonFinite {
  std::string case_label;
  bool modal = false;
  bool operator==(const NonFinite&) const = default;
};
}  // namespace solver_error

using SolverError = std::variant<solver_error::NoSection, solver_error::NoMaterial, solver_error::Mechanism,
                                 solver_error::MeshOutdated, solver_error::Modal, solver_error::NonFinite>;

// The French display text of the error (the same in either interface language).
std::string solver_error_message(const SolverError& error);

// The French lines a solve writes of a case it skips for want of supports
// ("Cas « Neige » : aucun appui — ignoré.") and of an error found while it
// prepares the elements ("Erreur de préparation : …").
std::string no_support_message(const std::string& case_label);
std::string preparation_error_message(const SolverError& error);

// Progress of a running analysis: a fraction in [0, 1] and a short French
// step text. Called from worker threads at once: implementations must be
// safe for concurrent calls and return quickly.
using ProgressFn = std::function<void(float fraction, const std::string& message)>;

// A broken internal invariant of the analysis. Never an expected outcome:
// the job running the analysis catches it at its boundary and ends without
// a result, the user's session goes on.
class SolverFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws SolverFault with the text when the condition does not hold.
inline void solver_invariant(bool condition, const char* what) {
  if (!condition) throw SolverFault(what);
}

}  // namespace corvane
