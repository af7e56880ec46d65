// Writes a calculation report and a study page, each in French and in
// English, into the folder given as the only argument, for the browser
// checks of pages.cjs. Both come from real
// solves: a cantilever with a brace and an unloaded stub, a sensor at the
// tip, and two configurations (without the brace, without the stub), the
// first of them and the sensor with a hostile name.

#include <fstream>
#include <iostream>
#include <string>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/mod.h"
#include "core/solver/study.h"
#include "report/lib.h"
#include "report/study_page.h"

using namespace corvane;

namespace {

// A 1×1 PNG image.
constexpr const char* kPixel =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

constexpr const char* kHostile = "<img src=x onerror=alert(1)>";

bool write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  if (!f) std::cerr << "cannot write " << path << "\n";
  return static_cast<bool>(f);
}

u64 joint(Model& m, const Vec3& p) {
  const u64 id = m.next_id++;
  m.nodes[id] = Node{p};
  return id;
}

u64 beam(Model& m, u64 a, u64 b) {
  const u64 id = m.next_id++;
  Segment s;
  s.a = a;
  s.b = b;
  s.section = 1;
  s.material = 2;
  s.subdivisions = 4;
  m.segments[id] = s;
  return id;
}

Support fixed(u64 node) {
  Support s;
  s.node = node;
  s.dof.fill(0.0);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: report_pages <folder>\n";
    return 2;
  }
  const std::string dir = argv[1];

  Model m;
  m.sections[1] = Section{"Tube \"A\" <42>", shape::RoundTube{42.4, 2.5}};
  m.materials[2] = Material{"S355 & co", 210000, 0.3, 7.85e-9, 355};
  m.next_id = 3;
  const u64 root = joint(m, {0, 0, 0});
  const u64 top = joint(m, {0, 0, 500});
  const u64 tip = joint(m, {1000, 0, 0});
  beam(m, root, tip);
  const u64 brace = beam(m, top, tip);
  const u64 stub = beam(m, tip, joint(m, {1000, 200, 0}));
  LoadCase lc;
  lc.name = "Charge <bout>";
  lc.supports = {fixed(root), fixed(top)};
  lc.loads = {load::NodalForce{tip, {0, 0, -1000}}};
  const u64 case_id = m.next_id++;
  m.cases[case_id] = lc;
  m.sensors = {Sensor{kHostile, tip}};
  m.configurations = {Configuration{kHostile, {brace}}, Configuration{"Y", {stub}}};

  auto mesh = build_mesh(m);
  if (!mesh) {
    std::cerr << mesh.error() << "\n";
    return 1;
  }
  const StaticResults results = solve_cases(m, mesh.value(), {case_id}, {});
  if (results.cases.size() != 1) {
    std::cerr << "the case did not solve\n";
    return 1;
  }
  auto report = build_report(m, results, "Console <essai> & co", false,
                             {{"Contraintes σvm", kPixel}, {"Déplacements |u|", kPixel}});
  auto report_en = build_report(m, results, "Console", true, {});
  if (!report || !report_en) {
    std::cerr << report_error_text(!report ? report.error() : report_en.error()) << "\n";
    return 1;
  }

  const StudyResult study = run_configuration_study(m, mesh.value(), {case_id}, {});
  const std::string page = build_study_page(study, "banc", "2026-08-10T00:00:00", true);
  const std::string page_fr = build_study_page(study, "banc", "2026-08-10T00:00:00", false);

  return write(dir + "/report.html", report.value()) && write(dir + "/report_en.html", report_en.value()) &&
                 write(dir + "/study.html", page) && write(dir + "/study_fr.html", page_fr)
             ? 0
             : 1;
}
