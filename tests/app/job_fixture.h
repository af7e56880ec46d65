#pragma once
// A cantilever the background jobs can solve in a few milliseconds, and a
// bounded wait for the jobs of an application to end. The language guard its
// users take lives in test_env.h, included here.

#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/intake.h"
#include "app/language.h"
#include "core/model.h"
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
    SectionProperties p;
    p.a = 1000;
    p.iy = p.iz = 1e6;
    p.j = 2e6;
    p.asy = p.asz = 500;
    p.wy = p.wz = 2e4;
    p.wt = 4e4;
    const u64 section = *add_section(model, Section{"Barre", shape::Custom{p}});
    root = *add_node(model, {0, 0, 0});
    tip = *add_node(model, {1000, 0, 0});
    segment = *add_segment(model, root, tip);
    Segment& s = model.segments.at(segment);
    s.section = section;
    s.material = material;
    s.subdivisions = 4;
    LoadCase c;
    c.name = "Poids";
    Support fixed;
    fixed.node = root;
    fixed.dof.fill(0.0);
    c.supports.push_back(fixed);
    c.loads.push_back(load::NodalForce{tip, {0, 0, -1000}});
    load_case = *add_case(model, c);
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
