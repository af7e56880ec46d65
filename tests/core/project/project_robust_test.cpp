// Damaged project files: truncated and mutated copies of a real project text,
// in the current version and in version 1 (read through the migration), must
// each give a model or an error. A model that is read must save and read back
// unchanged; an error must carry a position inside the text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "project_fixture.h"

namespace corvane {
namespace {

// The current text turned into a version-1 text: distributed loads hold a
// load per unit length under `w`.
std::string as_version_1(std::string text) {
  text.replace(text.find("\"format_version\": 2"), 19, "\"format_version\": 1");
  for (std::size_t k = 0; (k = text.find("\"Distributed\": {", k)) != std::string::npos; ++k) {
    const std::size_t f = text.find("\"f\": [", k);
    text.replace(f, 6, "\"w\": [");
  }
  return text;
}

class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : s_(seed) {}
  std::uint32_t next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(s_ >> 33);
  }
  std::size_t below(std::size_t n) { return n ? next() % n : 0; }

 private:
  std::uint64_t s_;
};

std::vector<std::string> damaged_copies(const std::string& text, std::uint64_t seed) {
  static const std::string palette[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "0", "1", "9", "-", ".", "e",
                                        "n", "t", "f", "x", " ", "\n", "\x01", "\xff", "\xc3", "\\u", "\\ud800",
                                        "1e999", "-0", "null", "[]", "{}", "18446744073709551616"};
  std::vector<std::string> out;
  for (std::size_t n = 0; n < text.size(); n += 7) out.push_back(text.substr(0, n));
  Lcg rng(seed);
  for (int i = 0; i < 1500; ++i) {
    std::string t = text;
    const int edits = 1 + static_cast<int>(rng.below(3));
    for (int e = 0; e < edits && !t.empty(); ++e) {
      const std::size_t at = rng.below(t.size());
      switch (rng.below(5)) {
        case 0: t.replace(at, 1, palette[rng.below(std::size(palette))]); break;
        case 1: t.erase(at, 1 + rng.below(8)); break;
        case 2: t.insert(at, palette[rng.below(std::size(palette))]); break;
        case 3: t.insert(at, t.substr(rng.below(t.size()), rng.below(40))); break;
        default: std::swap(t[at], t[rng.below(t.size())]); break;
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

void check_copies(const std::string& original, std::uint64_t seed) {
  int read = 0, refused = 0;
  for (const std::string& t : damaged_copies(original, seed)) {
    const auto r = load_project(t);
    if (!r.ok()) {
      ++refused;
      const ProjectError& e = r.error();
      ASSERT_FALSE(e.text().empty());
      if (const auto* j = std::get_if<ProjectError::Json>(&e.kind); j && j->error.has_position) {
        const auto lines = static_cast<std::uint64_t>(std::count(t.begin(), t.end(), '\n')) + 1;
        EXPECT_GE(j->error.line, 1u) << t;
        EXPECT_LE(j->error.line, lines) << t;
        EXPECT_LE(j->error.column, t.size()) << t;
      }
      continue;
    }
    ++read;
    const Model& m = r.value();
    ASSERT_EQ(m.format_version, 2u);
    const auto saved = serialize_model(m);
    ASSERT_TRUE(saved.ok()) << saved.error().text() << "\n" << t;
    const auto again = load_project(*saved);
    ASSERT_TRUE(again.ok()) << again.error().text() << "\n" << *saved;
    ASSERT_EQ(*again, m) << t;
  }
  // Both outcomes occur: the copies exercise the reading, not only the refusal.
  EXPECT_GT(read, 20);
  EXPECT_GT(refused, 1000);
}

TEST(ProjectRobustness, DamagedCurrentVersionTexts) {
  check_copies(*serialize_model(test::rich_model()), 1);
}

TEST(ProjectRobustness, DamagedVersion1Texts) {
  const std::string v1 = as_version_1(*serialize_model(test::rich_model()));
  ASSERT_TRUE(load_project(v1).ok());
  check_copies(v1, 2);
}

}  // namespace
}  // namespace corvane
