#include "app/panels/model_summary.h"

namespace corvane {

// The segment, joint and mass tiles will draw here.
void model_summary_tiles(ui::Context&, std::size_t, std::size_t, double) {}

// The warning callout and its "Voir" link will draw here.
void unassigned_segments_warning(ui::Context&, std::size_t, const std::map<u64, Segment>&, std::set<u64>&) {}

}  // namespace corvane
