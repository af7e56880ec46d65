#pragma once
// IGES files written for the tests: fixed 80-column records around the
// given entities, numbered 1, 3, 5, … in order.

#include <string>
#include <vector>

#include <fmt/format.h>

namespace corvane::test {

struct Entity {
  int type;
  std::string params;  // parameter data with its record delimiter
  int transform = 0;
  std::string status = "00000000";
  int line_count = -1;  // -1: the true count
};

inline std::string global_with_unit(const std::string& unit) {
  return "1H,,1H;,4Htest,8Htest.igs,4Htest,4Htest,32,38,6,308,15,4Htest,1.0," + unit +
         ",2HMM,1,0.5,15H20260101.000000,1.0E-6,1000.0,4Htest,4Htest,11,0,15H20260101.000000;";
}

// An IGES file of the given entities, numbered 1, 3, 5, … in order.
inline std::string iges_file(const std::vector<Entity>& entities, const std::string& global = global_with_unit("2")) {
  std::string out = fmt::format("{:<72}S{:07}\n", "essai", 1);
  int g = 0;
  for (std::size_t i = 0; i < global.size(); i += 72) out += fmt::format("{:<72}G{:07}\n", global.substr(i, 72), ++g);
  std::string d, p;
  int pointer = 1, dseq = 0, pseq = 0;
  for (std::size_t k = 0; k < entities.size(); ++k) {
    const Entity& e = entities[k];
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < e.params.size(); i += 64) pieces.push_back(e.params.substr(i, 64));
    const int count = e.line_count >= 0 ? e.line_count : static_cast<int>(pieces.size());
    d += fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}D{:07}\n", e.type, pointer, 0, 0, 0, 0, e.transform, 0,
                     e.status, ++dseq);
    d += fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}D{:07}\n", e.type, 0, 0, count, 0, "", "", "", 0,
                     ++dseq);
    for (const auto& piece : pieces) p += fmt::format("{:<64}{:>8}P{:07}\n", piece, 2 * k + 1, ++pseq);
    pointer += static_cast<int>(pieces.size());
  }
  out += d + p + fmt::format("{:<72}T{:07}\n", fmt::format("S{:07}G{:07}D{:07}P{:07}", 1, g, dseq, pseq), 1);
  return out;
}

}  // namespace corvane::test
