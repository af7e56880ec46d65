#pragma once
// A cantilever the background jobs can solve in a few milliseconds, and a
// bounded wait for the jobs of an application to end. The language guard its
// users take lives in test_env.h, included here.

#include <chrono>
#include <thread>

#include "app/jobs/intake.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/model.h"
#include "core/model_parts.h"
#include "test_env.h"

namespace corvane::test {

// 1000 mm along X, root fixed, 1000 N down at the tip; A 1000, I 1e6,
// E 210000, shear deformation off, 4 elements: tip deflection
// PL³ / 3EI = 1.587302 mm.
struct JobCantilever {
  Model model;
  u64 root = 0, tip = 0, segment = 0, load_case = 0;

  JobCantilever() {
    model.settings.shear_deformation = false;
    const u64 material = *add_material(model, Material{"Acier", 210000, 0.3, 7.85e-9, 355});
    const u64 section = *add_section(model, Section{"Barre", shape::Custom{cantilever_section_props()}});
    root = *add_node(model, {0, 0, 0});
    tip = *add_node(model, {1000, 0, 0});
    segment = *add_segment(model, root, tip);
    Segment& s = model.segments.at(segment);
    s.section = section;
    s.material = material;
    s.subdivisions = 4;
    load_case = *add_case(model, tip_load_case("Poids", root, tip, 1000));
  }
};

// Runs the intake until no job runs; false when that takes longer than the limit.
inline bool drain_jobs(CorvaneApp& app, ui::Context& ctx,
                       std::chrono::seconds limit = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (app.solve_rx || app.study_rx || app.modal_rx) {
    if (std::chrono::steady_clock::now() > end) return false;
    take_job_results(app, ctx);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace corvane::test
