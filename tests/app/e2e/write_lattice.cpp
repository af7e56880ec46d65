// Writes the project file of a cubic lattice of round tubes (the benchmarks'
// frame, one load case): write_lattice PATH N gives N × N × N joints.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/project.h"
#include "lattice_model.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_lattice PATH N\n");
    return 2;
  }
  const int n = std::atoi(argv[2]);
  if (n < 2 || n > 40) {
    std::fprintf(stderr, "N must lie between 2 and 40\n");
    return 2;
  }
  const auto text = corvane::serialize_model(corvane::bench::lattice({n, n, n}));
  if (!text) {
    std::fprintf(stderr, "the lattice cannot be written\n");
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << *text;
  return out.good() ? 0 : 1;
}
