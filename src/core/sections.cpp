/*
 * Derives a cross-section's area, second moments, torsion constant, shear areas and section moduli
 * by visiting the SectionShape variant with one overload per shape kind. Default display names are
 * built the same way through fill. The file also supplies the built-in catalogue of sections and
 * materials and picks a section's display colour.
 */
#include "core/sections.h"

#include <cmath>

#include "core/numtext.h"

namespace corvane {

namespace {

// π/4 and π/64, for the area and second moment of a circle of diameter d.
constexpr double kPi4 = 0.7853981633974483;
constexpr double kPi64 = 0.04908738521234052;
constexpr double kThird = 0.3333333333333333;
constexpr double kFiveSixths = 0.8333333333333334;
constexpr double kFiveThirds = 1.6666666666666667;

// Stress-check points at the four outer corners, first coordinate across the width b, second
// across the height h.
std::vector<std::pair<double, double>> corners(double h, double b) {
  return {{b / 2, h / 2}, {-b / 2, h / 2}, {b / 2, -h / 2}, {-b / 2, -h / 2}};
}

SectionProperties round_props(double a, double i, double d, double shear_factor) {
  SectionProperties p;
  p.a = a;
  p.iy = p.iz = i;
  // For a circular section the polar moment is twice the axial one and serves as the torsion
  // constant; wt divides it by the outer radius, as w does for bending.
  p.j = 2 * i;
  p.asy = p.asz = shear_factor * a;
  p.wy = p.wz = i / (d / 2);
  p.wt = p.j / (d / 2);
  p.circular = true;
  return p;
}

struct PropertiesOf {
  SectionProperties operator()(const shape::RoundTube& s) const {
    const double di = s.d - 2 * s.t;
    const double a = kPi4 * (s.d * s.d - di * di);
    const double i = kPi64 * (s.d * s.d * s.d * s.d - di * di * di * di);
    // Shear area is 0.5·A for the tube and 0.9·A for the solid bar below.
    return round_props(a, i, s.d, 0.5);
  }
  SectionProperties operator()(const shape::RoundBar& s) const {
    const double a = kPi4 * (s.d * s.d);
    const double i = kPi64 * (s.d * s.d * s.d * s.d);
    return round_props(a, i, s.d, 0.9);
  }
  SectionProperties operator()(const shape::RectTube& s) const {
    const double h = s.h, b = s.b, t = s.t;
    const double hi = h - 2 * t, bi = b - 2 * t;
    // am is the area enclosed by the wall's mid-line; j uses the closed thin-walled formula
    // 4·am²·t over the mid-line perimeter. For 20×20×2: am = 324, j = 4·324²·2/72 = 11664, wt =
    // 2·324·2 = 1296.
    const double am = (h - t) * (b - t);
    SectionProperties p;
    p.a = b * h - hi * bi;
    p.iy = (b * h * h * h - bi * hi * hi * hi) / 12;
    p.iz = (h * b * b * b - hi * bi * bi * bi) / 12;
    p.j = 4 * am * am * t / (2 * ((b - t) + (h - t)));
    p.asy = 2 * t * b;
    p.asz = 2 * t * h;
    p.wy = p.iy / (h / 2);
    p.wz = p.iz / (b / 2);
    p.wt = 2 * am * t;
    p.stress_points = corners(h, b);
    return p;
  }
  SectionProperties operator()(const shape::RectBar& s) const {
    const double h = s.h, b = s.b;
    // l and sh are the longer and shorter sides whatever the orientation, so the torsion
    // approximation below gives the same j and wt for h×b and b×h.
    const double l = h >= b ? h : b;
    const double sh = h >= b ? b : h;
    SectionProperties p;
    p.a = b * h;
    p.iy = b * h * h * h / 12;
    p.iz = h * b * b * b / 12;
    p.j = sh * sh * sh * l * (kThird - 0.21 * (sh / l) * (1 - sh * sh * sh * sh / (12 * (l * l * l * l))));
    p.asy = p.asz = kFiveSixths * p.a;
    p.wy = p.iy / (h / 2);
    p.wz = p.iz / (b / 2);
    p.wt = l * sh * sh / (3 + 1.8 * sh / l);
    p.stress_points = corners(h, b);
    return p;
  }
  SectionProperties operator()(const shape::IBeam& s) const {
    const double h = s.h, b = s.b, tw = s.tw, tf = s.tf;
    const double hw = h - 2 * tf;
    SectionProperties p;
    p.a = hw * tw + 2 * b * tf;
    p.iy = (b * h * h * h - (b - tw) * hw * hw * hw) / 12;
    p.iz = (2 * tf * b * b * b + hw * tw * tw * tw) / 12;
    // Open thin-walled torsion sums each plate's length times thickness cubed over three, with the
    // web taken as h − tf long; wt divides by the thicker plate.
    p.j = ((h - tf) * tw * tw * tw + 2 * b * tf * tf * tf) / 3;
    p.asy = kFiveThirds * b * tf;
    p.asz = h * tw;
    p.wy = p.iy / (h / 2);
    p.wz = p.iz / (b / 2);
    p.wt = p.j / std::fmax(tw, tf);
    p.stress_points = corners(h, b);
    return p;
  }
  SectionProperties operator()(const shape::Custom& s) const { return s.props; }
};

// Fills each "{}" of the template with the next number in name form.
std::string fill(const char* tmpl, std::initializer_list<double> values) {
  std::string out;
  auto it = values.begin();
  for (const char* p = tmpl; *p; ++p) {
    // p[1] is read only after p[0] matched '{', so the terminator is never passed. Placeholders
    // beyond the supplied values, and multi-byte characters such as ×, are copied byte for byte.
    if (p[0] == '{' && p[1] == '}' && it != values.end()) {
      append_name_number(out, *it++);
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

struct NameOf {
  std::string operator()(const shape::RoundTube& s) const { return fill("Tube Ø{}×{}", {s.d, s.t}); }
  std::string operator()(const shape::RoundBar& s) const { return fill("Rond plein Ø{}", {s.d}); }
  std::string operator()(const shape::RectTube& s) const { return fill("Tube rect. {}×{}×{}", {s.h, s.b, s.t}); }
  std::string operator()(const shape::RectBar& s) const { return fill("Plat {}×{}", {s.h, s.b}); }
  std::string operator()(const shape::IBeam& s) const {
    return fill("Poutre I {}×{} ({}/{})", {s.h, s.b, s.tw, s.tf});
  }
  std::string operator()(const shape::Custom&) const { return "Personnalisée"; }
};

}  // namespace

SectionProperties section_properties(const SectionShape& shape) { return std::visit(PropertiesOf{}, shape); }

std::string default_section_name(const SectionShape& shape) { return std::visit(NameOf{}, shape); }

std::vector<Section> builtin_sections() {
  std::vector<Section> rows;
  auto tube = [&](double d, double t) {
    rows.push_back({fill("Tube Ø{}×{}", {d, t}), shape::RoundTube{d, t}, std::nullopt, std::nullopt});
  };
  // Square tubes use the RectTube shape but a different name from NameOf's "Tube rect." form, so
  // their row name differs from default_section_name of their shape.
  auto square = [&](double h, double b, double t) {
    rows.push_back({fill("Tube carré {}×{}×{}", {h, b, t}), shape::RectTube{h, b, t}, std::nullopt, std::nullopt});
  };
  auto flat = [&](double h, double b) {
    rows.push_back({fill("Plat {}×{}", {h, b}), shape::RectBar{h, b}, std::nullopt, std::nullopt});
  };
  tube(20, 2);
  tube(25, 2);
  tube(30, 2);
  tube(35, 1.5);
  tube(35, 2);
  tube(38, 2.5);
  tube(40, 1.5);
  tube(40, 2);
  tube(42.4, 2.5);
  tube(45, 2.5);
  tube(48.3, 2.5);
  tube(50, 2);
  tube(50, 2.5);
  tube(50, 3);
  tube(60.3, 2.9);
  square(20, 20, 2);
  square(30, 30, 2);
  square(40, 40, 3);
  square(50, 50, 3);
  flat(30, 5);
  flat(40, 5);
  flat(50, 8);
  rows.push_back({"IPE 100", shape::IBeam{100, 55, 4.1, 5.7}, std::nullopt, std::nullopt});
  rows.push_back({"IPE 160", shape::IBeam{160, 82, 5, 7.4}, std::nullopt, std::nullopt});
  return rows;
}

std::vector<Material> builtin_materials() {
  return {
      {"Acier S235", 210000, 0.3, 7.85e-9, 235},
      {"Acier S355", 210000, 0.3, 7.85e-9, 355},
      {"Acier E355 (tube)", 210000, 0.3, 7.85e-9, 355},
      {"25CrMo4 (normalisé)", 210000, 0.3, 7.85e-9, 435},
      {"Inox 304", 193000, 0.29, 8e-9, 210},
      {"Inox 316L", 193000, 0.3, 8e-9, 190},
      {"Alu 6060-T6", 69500, 0.33, 2.7e-9, 150},
      {"Alu 6082-T6", 70000, 0.33, 2.7e-9, 250},
      {"Alu 7075-T6", 71700, 0.33, 2.81e-9, 480},
      {"Titane Ti-6Al-4V", 113800, 0.342, 4.43e-9, 880},
  };
}

Rgb section_color(u64 id, const Section& section) {
  if (section.color) return *section.color;
  // Without an explicit colour the id picks from a cycle of eight, so ids 2 and 10 share a colour.
  return SECTION_COLORS[id % 8];
}

}  // namespace corvane
