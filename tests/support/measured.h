#pragma once
// Texts that carry a measured time: the study's status line says how long
// the study took ("Étude terminée : 2 combinaisons (0.1 s)."), which differs
// from one run to the next and grows on a busy machine. A test that compares
// such a text whole with another run's compares it through this mask, which
// keeps everything but the measured figures.

#include <regex>
#include <string>

namespace corvane::test {

// The text with each duration in seconds written as "(N s)" or "(N.N s)"
// replaced by "(… s)".
inline std::string mask_measured_times(const std::string& text) {
  static const std::regex duration(R"(\(\d+(\.\d+)? s\))");
  return std::regex_replace(text, duration, "(… s)");
}

}  // namespace corvane::test
