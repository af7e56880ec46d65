// A survey of second imports: buildings drawn a little off, one drawing per
// seed, each imported into a new project and then imported again; the
// survey counts the drawings whose second import changes the model. It
// takes minutes a row, so the suite does not run it:
//
//   CORVANE_SURVEY_ROWS=b20x10x5_each_end_0p20 OMP_WAIT_POLICY=passive nice
//       build/tests/app_tests --gtest_also_run_disabled_tests --gtest_filter='*ReimportSurvey*'
//
// CORVANE_SURVEY_ROWS picks the rows whose names hold it (every row when
// unset); CORVANE_SURVEY_SEEDS=first:count the seeds (0:1000 when unset),
// so that a row can be shared among a few processes (the README's counts
// for 20 × 10 bays and 5 storeys are of seeds 0:2000). Each row prints its
// count and the seeds that gained; it fails when more gained than the
// README says.

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/commands/import_driver.h"
#include "app/imprecise_buildings.h"
#include "app/state.h"
#include "app/step_lines.h"

namespace corvane {
namespace {

using test::Imprecision;

struct Survey {
  int bx, by, storeys;
  Imprecision how;
  double within;          // mm each way along each axis
  unsigned allowed;       // drawings of 1,000 that may gain, as the README says
};

std::string name_of(const Survey& s) {
  return fmt::format("b{}x{}x{}_{}_{}p{:02}", s.bx, s.by, s.storeys,
                     s.how == Imprecision::EachEnd ? "each_end" : "each_point", static_cast<int>(s.within),
                     static_cast<int>(s.within * 100 + 0.5) % 100);
}

std::vector<Survey> surveys() {
  std::vector<Survey> out;
  for (const auto& [bx, by, storeys] : {std::tuple{20, 10, 5}, std::tuple{20, 20, 10}})
    for (const Imprecision how : {Imprecision::EachEnd, Imprecision::EachPoint}) {
      for (const double within : {0.15, 0.2}) out.push_back({bx, by, storeys, how, within, 0});
      // Off by half the tolerance: the README promises nothing; the row
      // only counts.
      out.push_back({bx, by, storeys, how, 0.25, 1000});
    }
  return out;
}

TEST(ReimportSurvey, DISABLED_SecondImports) {
  unsigned first = 0, count = 1000;
  if (const char* seeds = std::getenv("CORVANE_SURVEY_SEEDS")) {
    ASSERT_EQ(std::sscanf(seeds, "%u:%u", &first, &count), 2) << "CORVANE_SURVEY_SEEDS=first:count";
  }
  const char* rows = std::getenv("CORVANE_SURVEY_ROWS");
  for (const Survey& s : surveys()) {
    const std::string name = name_of(s);
    if (rows && name.find(rows) == std::string::npos) continue;
    SCOPED_TRACE(name);
    std::vector<unsigned> gained;
    for (unsigned seed = first; seed < first + count; ++seed) {
      const std::string file =
          test::step_of(test::imprecise_building(s.bx, s.by, s.storeys, 1000, s.within, seed, s.how));
      CorvaneApp app;
      app.model = new_project_model(Preferences{});
      import_cad(app, "/plans/relevé.stp", file);
      ASSERT_FALSE(app.error_text) << *app.error_text << " (seed " << seed << ")";
      const Model once = app.model;
      import_cad(app, "/plans/relevé.stp", file);
      ASSERT_FALSE(app.error_text) << *app.error_text << " (seed " << seed << ")";
      if (!(app.model == once)) gained.push_back(seed);
    }
    std::string seeds;
    for (const unsigned g : gained) seeds += fmt::format(" {}", g);
    std::printf("survey %s seeds %u-%u: %zu of %u gained%s\n", name.c_str(), first, first + count - 1,
                gained.size(), count, seeds.c_str());
    std::fflush(stdout);
    EXPECT_LE(gained.size() * 1000, static_cast<std::size_t>(s.allowed) * count) << seeds;
  }
}

}  // namespace
}  // namespace corvane
