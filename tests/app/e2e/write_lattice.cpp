// Writes the project file of a lattice of round tubes (the benchmarks'
// frame): write_lattice PATH N [SUBDIVISIONS] gives N × N × N joints, each
// segment in SUBDIVISIONS elements (4 when not given), and two load cases
// that the solve cannot group: the benchmarks' case on fixed feet, and the
// same loads on pinned feet. N may also be NXxNYxNZ (12x12x6: 12 × 12 × 6
// joints); with --one-case after the other arguments, the project holds the
// benchmarks' case alone.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/project/project.h"
#include "lattice_model.h"

namespace {

// "N" or "NXxNYxNZ", each between 2 and 40; false otherwise.
bool parse_dims(const char* text, corvane::bench::Dims& dims) {
  int n[3] = {0, 0, 0};
  int count = 0;
  const char* p = text;
  while (count < 3) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 2 || v > 40) return false;
    n[count++] = static_cast<int>(v);
    if (*end == '\0') break;
    if (*end != 'x') return false;
    p = end + 1;
  }
  if (*p == '\0' || count == 2) return false;
  if (count == 1) n[1] = n[2] = n[0];
  dims = {n[0], n[1], n[2]};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool one_case = false;
  if (argc >= 2 && std::strcmp(argv[argc - 1], "--one-case") == 0) {
    one_case = true;
    --argc;
  }
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: write_lattice PATH N|NXxNYxNZ [SUBDIVISIONS] [--one-case]\n");
    return 2;
  }
  corvane::bench::Dims dims{};
  if (!parse_dims(argv[2], dims)) {
    std::fprintf(stderr, "N (or NX, NY and NZ) must lie between 2 and 40\n");
    return 2;
  }
  const int subdivisions = argc == 4 ? std::atoi(argv[3]) : 4;
  if (subdivisions < 1 || subdivisions > 32) {
    std::fprintf(stderr, "SUBDIVISIONS must lie between 1 and 32\n");
    return 2;
  }
  corvane::Model model = corvane::bench::lattice(dims);
  for (auto& [id, segment] : model.segments) segment.subdivisions = static_cast<corvane::u32>(subdivisions);
  if (!one_case) {
    corvane::LoadCase pinned = model.cases.begin()->second;
    pinned.name = "Vent, pieds articulés";
    for (corvane::Support& support : pinned.supports) {
      for (int k = 3; k < 6; ++k) support.dof[k].reset();
    }
    if (!corvane::add_case(model, pinned)) {
      std::fprintf(stderr, "the lattice cannot be written\n");
      return 1;
    }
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
