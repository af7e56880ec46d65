// Writes the project file of a cubic lattice of round tubes (the benchmarks'
// frame): write_lattice PATH N [SUBDIVISIONS] gives N × N × N joints, each
// segment in SUBDIVISIONS elements (4 when not given), and two load cases
// that the solve cannot group: the benchmarks' case on fixed feet, and the
// same loads on pinned feet.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/project.h"
#include "lattice_model.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: write_lattice PATH N [SUBDIVISIONS]\n");
    return 2;
  }
  const int n = std::atoi(argv[2]);
  if (n < 2 || n > 40) {
    std::fprintf(stderr, "N must lie between 2 and 40\n");
    return 2;
  }
  const int subdivisions = argc == 4 ? std::atoi(argv[3]) : 4;
  if (subdivisions < 1 || subdivisions > 32) {
    std::fprintf(stderr, "SUBDIVISIONS must lie between 1 and 32\n");
    return 2;
  }
  corvane::Model model = corvane::bench::lattice({n, n, n});
  for (auto& [id, segment] : model.segments) segment.subdivisions = static_cast<corvane::u32>(subdivisions);
  corvane::LoadCase pinned = model.cases.begin()->second;
  pinned.name = "Vent, pieds articulés";
  for (corvane::Support& support : pinned.supports) {
    for (int k = 3; k < 6; ++k) support.dof[k].reset();
  }
  if (!corvane::add_case(model, pinned)) {
    std::fprintf(stderr, "the lattice cannot be written\n");
    return 1;
  }
  const auto text = corvane::serialize_model(model);
  if (!text) {
    std::fprintf(stderr, "the lattice cannot be written\n");
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << *text;
  return out.good() ? 0 : 1;
}
