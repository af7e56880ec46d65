/*
 * Tests for the study chart renderer and its number formatting, which compare the emitted SVG text
 * with expected markup. `chart` renders points into a fresh string with a default metric, base
 * mass and English labels. `all` collects one capture per regex match, in document order, so a
 * test can compare a whole sequence of tick labels or positions at once. The cases cover signed
 * numbers, a lone base point, points pinned outside the frame, hidden stress charts with escaped
 * texts, an empty point list and a zero base mass.
 */
#include <gtest/gtest.h>

#include <regex>

#include "report/study_page.h"

namespace corvane {
namespace {

// With the default base_mass of 10, a point with 1 kg saved shows a mass share of +10.0 % in its
// tip.
std::string chart(const std::vector<StudyPoint>& points, StudyMetric metric = StudyMetric::Displacement,
                  double base_mass = 10, const StudyLabels& labels = kStudyLabelsEn) {
  std::string out;
  append_study_chart(out, points, metric, base_mass, labels);
  return out;
}

// Returns group 1 of every non-overlapping match, from left to right, so each pattern needs
// exactly one capturing group around the wanted text.
std::vector<std::string> all(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// The sign is always written, and a value that rounds to zero is written with "+" whatever its
// sign: -0.04 gives "+0.0" but -0.06 gives "-0.1".
TEST(StudyChart, SignedNumbers) {
  EXPECT_EQ(signed_fixed(-0.0, 2), "+0.00");
  EXPECT_EQ(signed_fixed(0.0, 1), "+0.0");
  EXPECT_EQ(signed_fixed(1.25, 1), "+1.2");  // ties to even on the binary value
  EXPECT_EQ(signed_fixed(-11.1016, 2), "-11.10");
  EXPECT_EQ(signed_fixed(-4.6, 0), "-5");
  EXPECT_EQ(signed_fixed(-1e-14, 1), "+0.0");  // rounding noise has no direction
  EXPECT_EQ(signed_fixed(-0.04, 1), "+0.0");
  EXPECT_EQ(signed_fixed(-0.06, 1), "-0.1");
}

TEST(StudyChart, LoneBasePoint) {
  // |changes| = [0]: h = 5; lo = 0, hi = 1e-9, pad = 8e-11, so x(0) =
  // 8e-11 / 1.16e-9 × 308 + 58 = 79.24 and y(0) = 114.
  const std::string svg = chart({{"Base", -0.0, 0.0, true}});
  // The frame is 308 × 204 at (58, 12), so y(0) = 12 + 204 / 2 = 114 and the horizontal zero line
  // ends at 58 + 308 = 366.
  EXPECT_TRUE(svg.starts_with("<g class=\"chart\" data-metric=\"u\"><svg viewBox=\"0 0 380 260\" width=\"380\" "
                              "height=\"260\" role=\"img\"><rect x=\"58\" y=\"12\" width=\"308\" height=\"204\" "
                              "class=\"frame\"/><line x1=\"58\" y1=\"114.0\" x2=\"366.0\" y2=\"114.0\" "
                              "class=\"zero\"/><line x1=\"79.2\" y1=\"12\" x2=\"79.2\" y2=\"216.0\" class=\"zero\"/>"));
  EXPECT_NE(svg.find("<circle class=\"pt base\" cx=\"79.2\" cy=\"114.0\" r=\"5\" "
                     "data-tip=\"Base — +0.00 kg (+0.0 %) — +0.0 %\"/>"),
            std::string::npos);
  // With h = 5 the y ticks read −h, 0 and +h from the bottom up, and each label sits 3.5 below its
  // grid line: 216, 114 and 12.
  EXPECT_EQ(all(svg, R"re(class="tick ty">([^<]*)<)re"), (std::vector<std::string>{"-5", "+0", "+5"}));
  EXPECT_EQ(all(svg, R"re(<text x="52.0" y="([^"]*)")re"), (std::vector<std::string>{"219.5", "117.5", "15.5"}));
  // The x ticks lie at lo − pad, the middle and hi + pad (about −8e-11, 5e-10 and 1.08e-9), which
  // one decimal writes as "-0.0", "0.0" and "0.0", at x = 58, 58 + 154 and 366.
  EXPECT_EQ(all(svg, R"re(class="tick tx">([^<]*)<)re"), (std::vector<std::string>{"-0.0", "0.0", "0.0"}));
  EXPECT_EQ(all(svg, R"re(<text x="([^"]*)" y="231.0")re"), (std::vector<std::string>{"58.0", "212.0", "366.0"}));
  EXPECT_NE(svg.find("<text x=\"212.0\" y=\"254.0\" class=\"axis tx\">Mass saved [kg]</text><text class=\"axis\" "
                     "transform=\"translate(13,114.0) rotate(-90)\">Sensor difference [%]</text>"),
            std::string::npos);
  EXPECT_TRUE(svg.ends_with("</svg></g>"));
}

TEST(StudyChart, PointsBeyondTheRangeArePinnedAsTriangles) {
  // |changes| sorted [0, 4, 10, 30], upper median 10: h = 25; the 30 % point is
  // drawn at y(25) = 12 with its lone corner below (17) and its base above (8).
  // Masses 0..3 kg: lo = 0, hi = 3, pad = 0.24, x(m) = (m + 0.24) / 3.48 × 308 + 58.
  const std::string svg = chart({{"Base", 0, 0, true},
                                 {"A", 1, -10, false},
                                 {"B", 2, 4, false},
                                 {"A + B", 3, 30, false}},
                                StudyMetric::Displacement, 10, kStudyLabelsEn);
  EXPECT_EQ(all(svg, R"re(class="tick ty">([^<]*)<)re"), (std::vector<std::string>{"-25", "+0", "+25"}));
  // Only the three in-range points are circles; the 30 % point becomes a polygon.
  EXPECT_EQ(all(svg, R"re(<circle class="([^"]*)")re"),
            (std::vector<std::string>{"pt base", "pt better", "pt worse"}));
  // A at x(1) = 1.24 / 3.48 × 308 + 58 = 167.7, y(−10) = 35 / 50 × 204 + 12 = 154.8.
  EXPECT_NE(svg.find("<circle class=\"pt better\" cx=\"167.7\" cy=\"154.8\" r=\"3.8\" "
                     "data-tip=\"A — +1.00 kg (+10.0 %) — -10.0 %\"/>"),
            std::string::npos);
  // A + B: x(3) = 3.24 / 3.48 × 308 + 58 = 344.8.
  EXPECT_NE(svg.find("<polygon class=\"pt worse out\" points=\"344.8,17.0 340.3,8.0 349.3,8.0\" "
                     "data-tip=\"A + B — +3.00 kg (+30.0 %) — +30.0 %\"/>"),
            std::string::npos);
  // The off-frame note follows the closing svg tag but stays inside the group.
  EXPECT_TRUE(svg.ends_with("</svg><p class=\"note\">1 point(s) off frame</p></g>"));
  // Below the range (|changes| [0, 0, 40]: h = 5) the triangle points down; a
  // change of exactly 0 is no degradation.
  const std::string low = chart({{"Base", 0, 0, true}, {"D", 1, -40, false}, {"E", 2, 0, false}});
  // E has a change of 0 and is classed "better", not "worse".
  EXPECT_NE(low.find("<circle class=\"pt better\""), std::string::npos);
  EXPECT_NE(low.find("<polygon class=\"pt better out\" points=\""), std::string::npos);
  EXPECT_NE(low.find("<p class=\"note\">1 point(s) off frame</p>"), std::string::npos);
}

TEST(StudyChart, StressChartsStartHiddenAndTextsAreEscaped) {
  const std::string svg =
      chart({{"Base", 0, 0, true}, {"<img src=x onerror=alert(1)> & \"q\"", 1, 2, false}}, StudyMetric::Stress, 10,
            kStudyLabelsFr);
  // A stress chart gets data-metric "s" and starts hidden.
  EXPECT_TRUE(svg.starts_with("<g class=\"chart\" data-metric=\"s\" style=\"display:none\">"));
  EXPECT_NE(svg.find("data-tip=\"&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot; — +1.00 kg (+10.0 %) — "
                     "+2.0 %\""),
            std::string::npos);
  EXPECT_NE(svg.find(">Masse gagnée [kg]</text>"), std::string::npos);
  // The label passes through only as escaped text, so no raw tag survives.
  EXPECT_EQ(svg.find("<img"), std::string::npos);
  // Both points lie inside the frame, so no note is written.
  EXPECT_EQ(svg.find("note"), std::string::npos);
}

TEST(StudyChart, NoPointsNoChart) { EXPECT_EQ(chart({}), ""); }

TEST(StudyChart, MassShareNeedsABaseMass) {
  const std::string svg = chart({{"Base", 0, 0, true}}, StudyMetric::Displacement, 0);
  // With a base mass of 0 no share can be computed, and the tip shows "— %" in its place.
  EXPECT_NE(svg.find("data-tip=\"Base — +0.00 kg (— %) — +0.0 %\""), std::string::npos);
}

TEST(StudyPage, Escape) {
  // html_escape leaves apostrophes as they are and escapes only &, <, > and double quotes.
  EXPECT_EQ(html_escape("A&B <1>"), "A&amp;B &lt;1&gt;");
  EXPECT_EQ(html_escape("l'arc \"x\""), "l'arc &quot;x&quot;");
}

}  // namespace
}  // namespace corvane
