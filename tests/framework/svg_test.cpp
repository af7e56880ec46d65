#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/icons.h"
#include "framework/image.h"
#include "framework/svg.h"
#include "support/system.h"


namespace corvane::ui {
namespace {

namespace fs = std::filesystem;

// Sum of the alpha of every pixel, in pixels of full coverage.
double coverage(const RgbaImage& image) {
  double sum = 0;
  for (std::size_t i = 3; i < image.rgba.size(); i += 4) sum += image.rgba[i];
  return sum / 255.0;
}

std::uint8_t alpha_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  return image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

RgbaImage render(const std::string& svg, std::uint32_t size) {
  auto drawing = parse_svg(svg);
  EXPECT_TRUE(drawing) << (drawing ? "" : drawing.error());
  return drawing ? rasterize_svg(*drawing, size, size) : RgbaImage{};
}

std::string icon_text(const std::string& children, const std::string& root_extra = "") {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
         R"(stroke="#FFFFFF" stroke-width="2" stroke-linecap="round" stroke-linejoin="round")" +
         root_extra + ">" + children + "</svg>";
}

// ------------------------------------------------------------------ paths

TEST(SvgPath, ReadsPackedNumbersAndRelativeCommands) {
  // "m18 8 4 4-4 4": a move, then two relative lines from the implicit repeat.
  auto p = parse_svg_path("m18 8 4 4-4 4");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 1u);
  EXPECT_EQ((*p)[0].start, (SvgPoint{18, 8}));
  ASSERT_EQ((*p)[0].segments.size(), 2u);
  EXPECT_EQ((*p)[0].segments[0].p3, (SvgPoint{22, 12}));
  EXPECT_EQ((*p)[0].segments[1].p3, (SvgPoint{18, 16}));

  // ".5.5" is two numbers; "1e1" an exponent; H/V keep the other coordinate.
  p = parse_svg_path("M.5.5L1e1-2h-3V4.25l.25.25z");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 1u);
  const auto& s = (*p)[0];
  EXPECT_EQ(s.start, (SvgPoint{0.5, 0.5}));
  ASSERT_EQ(s.segments.size(), 4u);
  EXPECT_EQ(s.segments[0].p3, (SvgPoint{10, -2}));
  EXPECT_EQ(s.segments[1].p3, (SvgPoint{7, -2}));
  EXPECT_EQ(s.segments[2].p3, (SvgPoint{7, 4.25}));
  EXPECT_EQ(s.segments[3].p3, (SvgPoint{7.25, 4.5}));
  EXPECT_TRUE(s.closed);
}

TEST(SvgPath, CloseReturnsToTheStartAndANewSubpathBeginsThere) {
  auto p = parse_svg_path("M2 2h4v4zl1 1");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 2u);
  EXPECT_TRUE((*p)[0].closed);
  EXPECT_EQ((*p)[1].start, (SvgPoint{2, 2}));
  EXPECT_EQ((*p)[1].segments[0].p3, (SvgPoint{3, 3}));
  // A move with nothing drawn after it draws nothing.
  p = parse_svg_path("M1 1M5 5l1 0");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->size(), 1u);
  EXPECT_EQ((*p)[0].start, (SvgPoint{5, 5}));
}

// Arc flags need no separator: "a5 5 0 1010 0" is large 1, sweep 0, (10, 0).
// From (0, 0) to (10, 0) on a circle of radius 5 with sweep 0 the arc runs
// through (5, 5) (y downwards), and with sweep 1 through (5, -5).
TEST(SvgPath, ArcsWithPackedFlags) {
  struct Row {
    const char* d;
    SvgPoint middle;
  };
  const Row rows[] = {{"M0 0a5 5 0 1010 0", {5, 5}}, {"M0 0a5 5 0 1110 0", {5, -5}}, {"M0 0A5 5 0 0 0 10 0", {5, 5}}};
  for (const Row& r : rows) {
    auto p = parse_svg_path(r.d);
    ASSERT_TRUE(p) << r.d;
    const auto& segs = (*p)[0].segments;
    ASSERT_EQ(segs.size(), 2u) << r.d;  // two quarter turns
    EXPECT_NEAR(segs[0].p3.x, r.middle.x, 1e-9) << r.d;
    EXPECT_NEAR(segs[0].p3.y, r.middle.y, 1e-9) << r.d;
    EXPECT_EQ(segs[1].p3, (SvgPoint{10, 0})) << r.d;
  }
  // Radii too small for the end points grow to a half circle; a zero radius
  // is a straight line; identical end points draw nothing.
  auto p = parse_svg_path("M0 0a1 1 0 0 0 10 0");
  ASSERT_TRUE(p);
  EXPECT_NEAR((*p)[0].segments[0].p3.y, 5, 1e-9);
  p = parse_svg_path("M0 0a0 3 0 0 0 10 0");
  ASSERT_TRUE(p);
  ASSERT_EQ((*p)[0].segments.size(), 1u);
  EXPECT_FALSE((*p)[0].segments[0].cubic);
  p = parse_svg_path("M0 0a3 3 0 0 0 0 0");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->empty());
}

TEST(SvgPath, SmoothCurvesReflectThePreviousControlPoint) {
  // After "C0 0 1 2 2 2", "S" starts with the reflection of (1, 2) about (2, 2).
  auto p = parse_svg_path("M0 0C0 0 1 2 2 2S4 4 4 0");
  ASSERT_TRUE(p);
  const auto& segs = (*p)[0].segments;
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[1].p1, (SvgPoint{3, 2}));
  EXPECT_EQ(segs[1].p2, (SvgPoint{4, 4}));
  // A quadratic becomes the cubic with controls two thirds of the way to its
  // control point; "T" reflects that control point.
  p = parse_svg_path("M0 0Q3 3 6 0T12 0");
  ASSERT_TRUE(p);
  const auto& q = (*p)[0].segments;
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].p1, (SvgPoint{2, 2}));
  EXPECT_EQ(q[0].p2, (SvgPoint{4, 2}));
  EXPECT_NEAR(q[1].p1.x, 8, 1e-12);
  EXPECT_NEAR(q[1].p1.y, -2, 1e-12);
  EXPECT_NEAR(q[1].p2.x, 10, 1e-12);
  EXPECT_NEAR(q[1].p2.y, -2, 1e-12);
  // "S" with no curve before it uses the current point.
  p = parse_svg_path("M1 1s2 2 3 0");
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0].segments[0].p1, (SvgPoint{1, 1}));
}

TEST(SvgPath, MalformedDataIsRefused) {
  for (const char* d : {"L1 1", "M1", "M1 1 L", "M1 1 X2 2", "M1 1z 2 2", "M0 0a1 1 0 2 0 3 3", "M1,,1", "5"}) {
    EXPECT_FALSE(parse_svg_path(d)) << d;
  }
  EXPECT_TRUE(parse_svg_path(""));
  EXPECT_TRUE(parse_svg_path("M1,1 2,2"));
}

// ------------------------------------------------------------------ reader

TEST(SvgReader, RefusesWhatItCannotDraw) {
  const std::string cases[] = {
      icon_text(R"(<g><path d="M1 1h2" /></g>)"),
      icon_text(R"x(<path d="M1 1h2" transform="rotate(45)" />)x"),
      icon_text(R"(<path d="M1 1h2" stroke-linecap="butt" />)"),
      icon_text(R"(<path d="M1 1h2" stroke-linejoin="miter" />)"),
      icon_text(R"(<text x="1" y="1">A</text>)"),
      icon_text(R"x(<path d="M1 1h2" fill="url(#g)" />)x"),
      icon_text(R"(<circle cx="a" cy="1" r="1" />)"),
      icon_text("", R"( style="stroke: red")"),
      R"(<svg viewBox="0 0 24 24"><path d="M1 1h2" />)",
      R"(<html></html>)",
      "",
      R"(<svg width="24"></svg>)",
  };
  for (const std::string& c : cases) {
    const auto r = parse_svg(c);
    EXPECT_FALSE(r) << c;
    if (!r) {
      EXPECT_TRUE(r.error().starts_with("SVG : ")) << r.error();
    }
  }
  // The error says what is missing.
  EXPECT_NE(parse_svg(icon_text("<g></g>")).error().find("« g »"), std::string::npos);
}

TEST(SvgReader, RectangleCornerRadii) {
  // One radius stands for both; a radius beyond half a side is cut to it.
  struct Row {
    const char* attrs;
    double expected_area;  // closed form, user units²
  };
  const double pi = std::numbers::pi;
  const Row rows[] = {
      {R"(x="2" y="2" width="20" height="20")", 400},
      {R"(x="2" y="2" width="20" height="20" rx="4")", 400 - (4 - pi) * 16},
      {R"(x="2" y="2" width="20" height="20" ry="4")", 400 - (4 - pi) * 16},
      {R"(x="2" y="2" width="20" height="20" rx="40")", pi * 100},
  };
  for (const Row& r : rows) {
    const std::string svg = R"(<svg viewBox="0 0 24 24"><rect fill="#FFFFFF" )" + std::string(r.attrs) + " /></svg>";
    const RgbaImage image = render(svg, 96);  // 4 pixels per unit
    EXPECT_NEAR(coverage(image) / 16, r.expected_area, r.expected_area * 0.003) << r.attrs;
  }
}

// ------------------------------------------------------------------ raster

// Areas in closed form: a stroke of width w around a line of length L with
// round caps covers L·w + π(w/2)²; a ring of radius r and width w covers
// 2πr·w; a disc πr².
TEST(SvgRaster, CoveredAreasMatchTheirClosedForms) {
  const double pi = std::numbers::pi;
  struct Row {
    const char* children;
    double area;  // in user units², the image is 24 × 24 units
  };
  const Row rows[] = {
      {R"(<path d="M4 12h16" />)", 16 * 2 + pi},
      {R"(<line x1="4" y1="4" x2="16" y2="20" />)", 20 * 2 + pi},
      {R"(<circle cx="12" cy="12" r="8" />)", 2 * pi * 8 * 2},
      {R"(<circle cx="12" cy="12" r="8" fill="#FFFFFF" stroke="none" />)", pi * 64},
      // The right-angle turn: the two capsules share the corner disc and, on
      // the inner side, a unit square less its quarter disc.
      {R"(<polyline points="4 4 20 4 20 20" />)", 2 * (32 + pi) - pi - (1 - pi / 4)},
      {R"(<path d="M12 12h0" />)", pi},  // a zero-length segment is a round dot
  };
  for (const Row& r : rows) {
    for (std::uint32_t size : {24u, 96u}) {
      const double scale = size / 24.0;
      const RgbaImage image = render(icon_text(r.children), size);
      const double tolerance = size == 24 ? 0.01 : 0.005;
      EXPECT_NEAR(coverage(image) / (scale * scale), r.area, r.area * tolerance) << r.children << " at " << size;
    }
  }
}

TEST(SvgRaster, WhitePixelsWithStraightAlpha) {
  const RgbaImage image = render(icon_text(R"(<path d="M4 12h16" />)"), 24);
  ASSERT_EQ(image.width, 24u);
  ASSERT_EQ(image.rgba.size(), 24u * 24 * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    EXPECT_EQ(image.rgba[i], 255);
    EXPECT_EQ(image.rgba[i + 1], 255);
    EXPECT_EQ(image.rgba[i + 2], 255);
  }
  // The stroke spans rows 11 and 12 fully, from x 4 to 20; nothing above.
  EXPECT_EQ(alpha_at(image, 12, 11), 255);
  EXPECT_EQ(alpha_at(image, 12, 12), 255);
  EXPECT_EQ(alpha_at(image, 12, 9), 0);
  EXPECT_EQ(alpha_at(image, 1, 11), 0);
}

TEST(SvgRaster, LoaderRefusesBadTextAndSizes) {
  const std::string_view eye = icon_svg("eye");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(eye.data()), eye.size());
  const auto ok = load_svg_image(bytes, 16);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->width, 16u);
  EXPECT_EQ(ok->height, 16u);
  EXPECT_FALSE(load_svg_image(bytes, 0));
  EXPECT_FALSE(load_svg_image(bytes, MAX_SVG_IMAGE_SIZE + 1));
  const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_FALSE(load_svg_image(png, 16));
}

// Coordinates far beyond the image draw what falls inside it and nothing
// else: a line crossing the whole image, a circle too large to see.
TEST(SvgRaster, FarCoordinatesStayHarmless) {
  const RgbaImage line = render(icon_text(R"(<path d="M-1e300 12H1e300" />)"), 24);
  EXPECT_EQ(alpha_at(line, 0, 11), 255);
  EXPECT_EQ(alpha_at(line, 23, 12), 255);
  EXPECT_NEAR(coverage(line), 48, 0.5);
  const RgbaImage circle = render(icon_text(R"(<circle cx="1e300" cy="0" r="1e299" />)"), 24);
  EXPECT_EQ(coverage(circle), 0);
  const RgbaImage curve = render(icon_text(R"(<path d="M0 0C1e308 1e308 -1e308 1e308 24 24" />)"), 24);
  EXPECT_EQ(curve.rgba.size(), 24u * 24 * 4);
}

// ------------------------------------------------------------------ reference

// Runs a program with an argument vector; true when it exits with 0.
bool run(const std::vector<std::string>& args) { return test::run_program(args) == 0; }

bool have_rsvg() { return run({"rsvg-convert", "--version"}); }

// Every icon against librsvg's rendering at 24 and 64 pixels: the mean
// absolute alpha difference stays below 4 % of full scale and the total
// coverage within 5 %.
TEST(SvgRaster, IconsMatchTheReferenceRenderer) {
  if (!have_rsvg()) {
    if (!test::reference_tools_expected()) GTEST_SKIP() << "no rsvg-convert on this system";
    FAIL() << "rsvg-convert is missing: run tools/install-deps.sh";
  }
  const fs::path dir = fs::temp_directory_path() / ("corvane_svg_" + std::to_string(test::process_id()));
  fs::create_directories(dir);
  // Worst figures per size, for the log.
  std::map<std::uint32_t, std::pair<double, std::string>> worst_mean, worst_cov;
  for (std::string_view name : ICON_NAMES) {
    const fs::path svg_path = dir / (std::string(name) + ".svg");
    {
      std::ofstream f(svg_path, std::ios::binary);
      f << icon_svg(name);
    }
    for (std::uint32_t size : {24u, 64u}) {
      const fs::path png_path = dir / (std::string(name) + "_" + std::to_string(size) + ".png");
      ASSERT_TRUE(run({"rsvg-convert", "-w", std::to_string(size), "-h", std::to_string(size), "-o", png_path.string(),
                       svg_path.string()}))
          << name;
      std::ifstream f(png_path, std::ios::binary);
      const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(f)), {});
      const auto reference = decode_png_as_rgba8(png);
      ASSERT_TRUE(reference) << name;
      ASSERT_EQ(reference->width, size);
      const RgbaImage ours = render(std::string(icon_svg(name)), size);
      double diff = 0;
      for (std::size_t i = 3; i < ours.rgba.size(); i += 4) diff += std::abs(ours.rgba[i] - reference->rgba[i]);
      const double mean = diff / (255.0 * size * size);
      const double cov_ref = coverage(*reference);
      const double cov_rel = std::abs(coverage(ours) - cov_ref) / cov_ref;
      EXPECT_LT(mean, 0.04) << name << " at " << size;
      EXPECT_LT(cov_rel, 0.05) << name << " at " << size;
      if (mean >= worst_mean[size].first) worst_mean[size] = {mean, std::string(name)};
      if (cov_rel >= worst_cov[size].first) worst_cov[size] = {cov_rel, std::string(name)};
    }
  }
  for (const auto& [size, worst] : worst_mean) {
    std::printf("%u px: worst mean alpha difference %.2f %% (%s), worst coverage difference %.2f %% (%s)\n", size,
                worst.first * 100, worst.second.c_str(), worst_cov[size].first * 100, worst_cov[size].second.c_str());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::ui
