#pragma once
// Placing a joint at the coordinates typed in the Model tab.

#include <string>

#include "core/model.h"
#include "core/model_edit.h"

namespace corvane {

struct CorvaneApp;

// The status line of a placement at `pos` (mm), in the interface language;
// coordinates with 1 decimal in millimetres or 4 in metres, without unit.
std::string placed_joint_status(const PlaceNodeOutcome& outcome, const Vec3& pos);

// One undo step placing a joint at the view's typed coordinates: an existing
// joint there is only selected (its snapshot is taken back), a segment
// passing there is split, else a free joint is created. The joint becomes the
// whole joint selection. Returns the status line; a project without
// identifiers left is not changed.
std::string place_joint_at_typed_position(CorvaneApp& app);

}  // namespace corvane
