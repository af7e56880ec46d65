// The Nastran deck: exact cards of a small cantilever, the set numbering,
// names that cannot inject cards, the deck being the model the analysis
// solves (shear factors, rigid links, merged supports, load sets that
// exist), and the real-field format.

#include "io/nastran_export.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cantilever_fixture.h"
#include "core/solver/assembly.h"

namespace corvane {
namespace {

// The fixture's cantilever and its deck.
struct Cantilever : test::Cantilever {
  NastranExport write(const std::string& title = "Cadre") const { return write_nastran(m, mesh(), title); }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

// The comma-separated fields of a free-field line.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// The lines that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(text)) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

// A real field read back; NaN when it is not a whole number text.
double real_of(const std::string& field) {
  double value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) return std::numeric_limits<double>::quiet_NaN();
  return value;
}

TEST(NastranExport, CantileverDeck) {
  Cantilever f;
  LoadCase load;
  load.name = "Charge";
  load.supports = {Cantilever::clamp(3)};
  load.loads = {load::NodalForce{4, {0, 0, -1000}}, load::Distributed{5, {0, 0, -2000}, LoadFrame::Global}};
  f.add_case(load);
  LoadCase weight;
  weight.name = "Poids propre";
  weight.supports = {Cantilever::clamp(3)};
  weight.self_weight = true;
  weight.enabled = false;  // written all the same
  f.add_case(weight);

  const NastranExport deck = f.write();
  EXPECT_TRUE(deck.deactivation_cases.empty());
  EXPECT_EQ(deck.text,
            "$ Cadre — exporté par Corvane 0.55.1\n"
            "$ Unités : mm, N, MPa, t/mm3 (masse volumique), mm/s2\n"
            "SOL 101\n"
            "CEND\n"
            "TITLE = Cadre\n"
            "DISPLACEMENT(PLOT) = ALL\n"
            "SPCFORCES(PLOT) = ALL\n"
            "STRESS(PLOT) = ALL\n"
            "SUBCASE 1\n"
            "  LABEL = Charge\n"
            "  SPC = 100\n"
            "  LOAD = 200\n"
            "SUBCASE 2\n"
            "  LABEL = Poids propre\n"
            "  SPC = 101\n"
            "  LOAD = 201\n"
            "BEGIN BULK\n"
            "PARAM,POST,-1\n"
            "PARAM,AUTOSPC,YES\n"
            "$ ---- noeuds ----\n"
            "GRID,1,,0.,0.,0.\n"
            "GRID,2,,1000.,0.,0.\n"
            "GRID,3,,500.,0.,0.\n"
            "$ ---- materiaux ----\n"
            "$ Acier S235\n"
            "MAT1,1,210000.,,0.3,7.850000E-9\n"
            "$ ---- sections ----\n"
            "$ Barre 1000\n"
            "PBAR,1,1,1000.,100000.,400000.,200000.\n"
            "$ ---- elements ----\n"
            "CBAR,1,1,1,3,0.,0.,-1.\n"
            "CBAR,2,1,3,2,0.,0.,-1.\n"
            "$ ---- appuis ----\n"
            "SPC,100,1,1,0.\n"
            "SPC,100,1,2,0.\n"
            "SPC,100,1,3,0.\n"
            "SPC,100,1,4,0.\n"
            "SPC,100,1,5,0.\n"
            "SPC,100,1,6,0.\n"
            "SPC,101,1,1,0.\n"
            "SPC,101,1,2,0.\n"
            "SPC,101,1,3,0.\n"
            "SPC,101,1,4,0.\n"
            "SPC,101,1,5,0.\n"
            "SPC,101,1,6,0.\n"
            "$ ---- chargements ----\n"
            "FORCE,200,2,,1.,0.,0.,-1000.\n"
            "PLOAD1,200,1,FZ,FR,0.,-2.,1.,-2.\n"
            "PLOAD1,200,2,FZ,FR,0.,-2.,1.,-2.\n"
            "GRAV,301,,9810.,0.,0.,-1.\n"
            "LOAD,201,1.,1.,301\n"
            "ENDDATA\n");
}

TEST(NastranExport, LoadSetsOfEachKindOfCase) {
  Cantilever f;
  LoadCase both;  // self-weight and load cards: own set 1200 + k, combined
  both.name = "Poids et moment";
  both.self_weight = true;
  both.loads = {load::NodalMoment{4, {0, 5e5, 0}}};
  f.add_case(both);
  LoadCase empty;  // nothing at all
  empty.name = "Vide";
  f.add_case(empty);
  LoadCase local;  // a local-axes span load, small components left out
  local.name = "Local";
  local.loads = {load::Distributed{5, {1e-13, -3000, 0}, LoadFrame::Local}};
  f.add_case(local);
  LoadCase missing;  // loads on what the model does not hold
  missing.name = "Orphelin";
  missing.supports = {Cantilever::clamp(99)};
  missing.loads = {load::NodalForce{99, {1, 0, 0}}, load::Distributed{77, {1, 0, 0}, LoadFrame::Global}};
  f.add_case(missing);

  const std::string text = f.write().text;
  for (const char* line : {
           "MOMENT,1200,2,,1.,0.,500000.,0.",
           "GRAV,300,,9810.,0.,0.,-1.",
           "LOAD,200,1.,1.,1200,1.,300",
           "$ cas « Vide » sans chargement",
           "PLOAD1,202,1,FYE,FR,0.,-3.,1.,-3.",
           "PLOAD1,202,2,FYE,FR,0.,-3.,1.,-3.",
           "  SPC = 103",
           "$ cas « Orphelin » sans chargement",
       }) {
    EXPECT_TRUE(has_line(text, line)) << line;
  }
  // Cases with load cards name their set; the empty case and the orphan,
  // whose loads all miss, name none. The empty case has no SPC line; the
  // orphan has no SPC card.
  EXPECT_TRUE(has_line(text, "  LOAD = 200"));
  EXPECT_TRUE(has_line(text, "  LOAD = 202"));
  EXPECT_FALSE(has_line(text, "  LOAD = 201"));
  EXPECT_FALSE(has_line(text, "  LOAD = 203"));
  EXPECT_FALSE(has_line(text, "  SPC = 101"));
  EXPECT_EQ(text.find("SPC,103,"), std::string::npos);
  EXPECT_EQ(text.find("FXE"), std::string::npos);
}

TEST(NastranExport, PropertiesAndElementsFollowTheModel) {
  Cantilever f;
  f.m.materials[6] = Material{"Alu", 70000, 0.33, 2.7e-9, 200};
  f.m.nodes[7] = Node{{0, 500, 0}};
  f.m.nodes[8] = Node{{0, 1000, 0}};
  Segment s = f.m.segments[5];
  // Same section, other material: a second PBAR under the same comment.
  s.a = 3;
  s.b = 7;
  s.subdivisions = 1;
  s.material = 6;
  s.orientation = orientation::Auto{};
  f.m.segments[9] = s;
  // Disabled: its property card, no element.
  s.a = 7;
  s.b = 8;
  s.material = 2;
  s.section = 1;
  s.disabled = true;
  f.m.segments[10] = s;
  // A section the model does not hold: a PID, no PBAR, its CBAR names the PID.
  s.disabled = false;
  s.section = 42;
  f.m.segments[11] = s;
  // A material the model does not hold: MID 1.
  s.section = 1;
  s.material = 43;
  f.m.segments[12] = s;
  // A rigid link without section or material: a bar of the fictitious
  // section and material.
  s.section.reset();
  s.material.reset();
  s.rigid = true;
  f.m.segments[13] = s;
  f.m.next_id = 14;
  LoadCase c;
  c.name = "Désactivations";
  c.deactivated = {9, 12};
  c.loads = {load::Distributed{10, {0, 0, -100}, LoadFrame::Global}};
  f.add_case(c);

  const NastranExport deck = f.write();
  const std::string& text = deck.text;
  EXPECT_TRUE(has_line(text, "PBAR,1,1,1000.,100000.,400000.,200000."));
  EXPECT_TRUE(has_line(text, "PBAR,2,2,1000.,100000.,400000.,200000."));
  EXPECT_TRUE(has_line(text, "PBAR,4,1,1000.,100000.,400000.,200000."));
  EXPECT_EQ(text.find("PBAR,3,"), std::string::npos);
  // The link's property names the rigid material, after the model's two.
  EXPECT_NE(text.find("\nPBAR,5,3,"), std::string::npos);
  EXPECT_TRUE(has_line(text, "MAT1,3,210000.,,0.3,0."));
  // Elements: segment 5 (two), 9, 11, 12 and the link 13; not the disabled 10.
  int section_comments = 0;
  for (const std::string& l : lines_of(text)) section_comments += l == "$ Barre 1000" ? 1 : 0;
  EXPECT_EQ(section_comments, 3);
  // Mesh nodes: joints 3, 4, 7, 8, then the middle of segment 5.
  EXPECT_NE(text.find("\nCBAR,3,2,1,3,"), std::string::npos);
  EXPECT_NE(text.find("\nCBAR,4,3,3,4,"), std::string::npos);
  EXPECT_NE(text.find("\nCBAR,5,4,3,4,"), std::string::npos);
  EXPECT_NE(text.find("\nCBAR,6,5,3,4,"), std::string::npos);
  EXPECT_EQ(text.find("CBAR,7,"), std::string::npos);
  // The disabled segment's span load finds no element: a case without cards.
  EXPECT_TRUE(has_line(text, "$ cas « Désactivations » sans chargement"));
  EXPECT_TRUE(has_line(text, "$   ATTENTION : 2 segment(s) désactivé(s) dans ce cas ne peuvent pas être retirés "
                             "d'un subcase Nastran"));
  EXPECT_EQ(deck.deactivation_cases, std::vector<std::string>{"Désactivations"});
}

TEST(NastranExport, ZeroGravityAndNoCases) {
  Cantilever f;
  const std::string bare = f.write().text;
  EXPECT_EQ(bare.find("SUBCASE"), std::string::npos);
  EXPECT_NE(bare.find("$ ---- appuis ----\n$ ---- chargements ----\nENDDATA\n"), std::string::npos);

  f.m.settings.gravity = {0, 0, 0};
  LoadCase c;
  c.name = "Apesanteur";
  c.self_weight = true;
  f.add_case(c);
  EXPECT_TRUE(has_line(f.write().text, "GRAV,300,,0.,0.,0.,0."));
}

// A deck is known to be unusable when one of its numbers is not finite: a
// tip joint at x = 1e300 mm leaves the bar without a direction to orient
// it (1e300² overflows), a gravity of 1e200 mm/s² has no finite magnitude. A
// huge but finite value the model holds is written as it is.
TEST(NastranExport, NumbersThatAreNotFiniteMarkTheDeck) {
  struct Row {
    const char* what;
    void (*spoil)(Cantilever&);
    bool finite;
  };
  const Row rows[] = {
      {"the fixture", [](Cantilever&) {}, true},
      {"a force of -1e308 N, written as it is",
       [](Cantilever& f) {
         LoadCase c;
         c.name = "Fort";
         c.loads = {load::NodalForce{4, {0, 0, -1e308}}};
         f.add_case(c);
       },
       true},
      {"a tip joint at x = 1e300 mm, the bar's axes from its direction",
       [](Cantilever& f) {
         f.m.nodes.at(4).pos = {1e300, 0, 0};
         f.m.segments.at(5).orientation = orientation::Roll{0};
       },
       false},
      {"a self-weight under a gravity of 1e200 mm/s²",
       [](Cantilever& f) {
         f.m.settings.gravity = {1e200, 1e200, 0};
         LoadCase c;
         c.name = "Poids";
         c.self_weight = true;
         f.add_case(c);
       },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Cantilever f;
    row.spoil(f);
    const NastranExport deck = f.write();
    EXPECT_EQ(deck.finite, row.finite);
    if (row.finite) {
      EXPECT_EQ(deck.text.find("NaN"), std::string::npos);
      EXPECT_EQ(deck.text.find("inf"), std::string::npos);
    }
  }
}

TEST(NastranExport, NamesCannotStartCards) {
  Cantilever f;
  f.m.materials[2].name = "Acier\nMAT1,9,1.,,0.3,1.";
  f.m.sections[1].name = "Barre\r\nPBAR,9";
  LoadCase c;
  c.name = "Vent\nSPC,100,1,1,0.\x7f\xc2\x85";
  f.add_case(c);
  const NastranExport deck = f.write("Étude\tn°1\nENDDATA");
  const std::string& text = deck.text;
  for (const char* line : {"$ Étude n°1 ENDDATA — exporté par Corvane 0.55.1", "TITLE = Étude n°1 ENDDATA",
                           "  LABEL = Vent SPC,100,1,1,0.  ", "$ Acier MAT1,9,1.,,0.3,1.", "$ Barre  PBAR,9",
                           "$ cas « Vent SPC,100,1,1,0.   » sans chargement"}) {
    EXPECT_TRUE(has_line(text, line)) << line;
  }
  int enddata = 0;
  for (const std::string& l : lines_of(text)) enddata += l == "ENDDATA" ? 1 : 0;
  EXPECT_EQ(enddata, 1);
  // Non-ASCII letters pass unchanged.
  EXPECT_NE(text.find("Étude"), std::string::npos);
}

TEST(NastranExport, SetNumbersStayApartBeyondAHundredCases) {
  struct Case {
    int cases;
    std::vector<std::string> last_case_lines;
  };
  const Case cases[] = {
      {100, {"SUBCASE 100", "  SPC = 199", "  LOAD = 299", "GRAV,399,,9810.,0.,0.,-1.", "LOAD,299,1.,1.,1299,1.,399"}},
      {101,
       {"SUBCASE 101", "  SPC = 1100", "  LOAD = 2100", "GRAV,3100,,9810.,0.,0.,-1.", "LOAD,2100,1.,1.,12100,1.,3100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cases);
    Cantilever f;
    for (int k = 0; k < c.cases; ++k) {
      LoadCase lc;
      lc.name = "C" + std::to_string(k);
      lc.supports = {Cantilever::clamp(3)};
      lc.self_weight = true;
      lc.loads = {load::NodalForce{4, {0, 0, -1}}};
      f.add_case(lc);
    }
    const std::string text = f.write().text;
    for (const std::string& line : c.last_case_lines) EXPECT_TRUE(has_line(text, line)) << line;
    // The first case's sets follow the same base.
    const std::string base = c.cases > 100 ? "1000" : "100";
    EXPECT_TRUE(has_line(text, "  SPC = " + base));
  }
}

TEST(FormatNastranReal, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double max = std::numeric_limits<double>::max();
  const std::pair<double, const char*> cases[] = {
      // Six decimals, whenever they hold the value exactly.
      {0.0, "0."},
      {-0.0, "0."},
      {2.0, "2."},
      {-0.5, "-0.5"},
      {210000.0, "210000."},
      {0.3, "0.3"},
      {1e-4, "0.0001"},
      {99999999.0, "99999999."},
      {12345678.9, "12345678.9"},
      {7.85e-9, "7.850000E-9"},
      {-7.85e-9, "-7.850000E-9"},
      {7.851e-9, "7.851000E-9"},
      {9.99e-5, "9.990000E-5"},
      {1.5e9, "1.500000E9"},
      {1e8, "1.000000E8"},
      {1e-300, "1.000000E-300"},
      // Otherwise the fewest digits that read back, in the shorter form.
      {0.000123456, "1.23456E-4"},
      {0.1234567, "0.1234567"},
      {-0.1234567, "-0.1234567"},
      {123456789.0, "123456789."},
      {1.23456789e-5, "1.23456789E-5"},
      {7.8500001e-9, "7.8500001E-9"},
      // No exact text in 16 characters: the most digits that fit.
      {1.0 / 3.0, "0.33333333333333"},
      {-1.0 / 3.0, "-0.3333333333333"},
      {1000.0 / 3.0, "333.333333333333"},
      {-1.0 / 3000.0, "-3.3333333333E-4"},
      {0.1 + 0.2, "0.3"},
      // Ten digits of the largest double read back as infinity: nine do not.
      {max, "1.79769313E308"},
      {-max, "-1.79769313E308"},
      {nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(format_nastran_real(x), text) << x;
}

// Significant digits of a real text: no sign, point, exponent, leading or
// trailing zeros.
std::string significant_digits(const std::string& text) {
  std::string digits;
  for (const char c : text.substr(0, text.find('E'))) {
    if (c >= '0' && c <= '9') digits += c;
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

void expect_real_field(const std::string& text, double x) {
  EXPECT_LE(text.size(), 16u) << text;
  EXPECT_NE(text.find('.'), std::string::npos) << text;
  EXPECT_EQ(text.find('+'), std::string::npos) << text;
  EXPECT_EQ(text.find('e'), std::string::npos) << text;
  EXPECT_EQ(text.front() == '-', x < 0) << text;
}

TEST(FormatNastranReal, DecimalsOfUpToNineDigitsReadBackExactlyWithNoMoreDigits) {
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<long long> mantissa(1, 999999999);
  std::uniform_int_distribution<int> exponent(-300, 290);
  for (int i = 0; i < 20000; ++i) {
    std::string decimal = std::to_string(mantissa(random));
    while (decimal.size() > 1 && decimal.back() == '0') decimal.pop_back();
    const bool negative = random() & 1;
    const std::string source = (negative ? "-" : "") + decimal + "e" + std::to_string(exponent(random));
    const double x = real_of(source);
    const std::string text = format_nastran_real(x);
    SCOPED_TRACE(source + " -> " + text);
    expect_real_field(text, x);
    EXPECT_EQ(real_of(text), x);
    EXPECT_EQ(significant_digits(text), decimal);
  }
}

TEST(FormatNastranReal, AnyDoubleFitsAFieldAndKeepsNineDigits) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double x = 0;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isnormal(x)) continue;
    const std::string text = format_nastran_real(x);
    SCOPED_TRACE(text);
    expect_real_field(text, x);
    // "-d.ddddddddE-308" is the longest form: nine significant digits at worst.
    const double back = real_of(text);
    ASSERT_TRUE(std::isfinite(back));
    EXPECT_LE(std::fabs(back - x), 5.000001e-9 * std::fabs(x));
  }
}

// ---- the deck is the model the analysis solves

// The cantilever on a rectangular tube 80 × 40 × 10: A = 2000, shear areas
// 2·t·b = 800 along local y and 2·t·h = 1600 along local z, so K1 = 0.4 and
// K2 = 0.8; Iz = (80·40³ − 60·20³)/12, Iy = (40·80³ − 20·60³)/12,
// J = 4·(70·30)²·10 / (2·(30 + 70)) = 882000.
TEST(NastranExport, ShearFactorsFollowTheShearSetting) {
  const double iz = (80.0 * 40 * 40 * 40 - 60.0 * 20 * 20 * 20) / 12;
  const double iy = (40.0 * 80 * 80 * 80 - 20.0 * 60 * 60 * 60) / 12;
  for (const bool shear : {true, false}) {
    SCOPED_TRACE(shear);
    Cantilever f;
    f.m.sections[1].shape = shape::RectTube{80, 40, 10};
    f.m.settings.shear_deformation = shear;
    const std::string text = f.write().text;
    const std::vector<std::string> pbar = lines_starting(text, "PBAR,");
    ASSERT_EQ(pbar.size(), 1u);
    const std::vector<std::string> fields = fields_of(pbar[0]);
    ASSERT_GE(fields.size(), 7u);
    EXPECT_EQ(fields[3], "2000.");
    EXPECT_NEAR(real_of(fields[4]), iz, 1e-14 * iz);
    EXPECT_NEAR(real_of(fields[5]), iy, 1e-14 * iy);
    EXPECT_EQ(fields[6], "882000.");
    if (shear) {
      // Blank NSM and field 9, then the continuation: blank stress points,
      // then K1 and K2.
      EXPECT_EQ(fields.size(), 10u);
      EXPECT_NE(text.find(pbar[0] + "\n+,,,,,,,,,+\n+,0.4,0.8\n$ ---- elements ----\n"), std::string::npos);
      EXPECT_TRUE(pbar[0].ends_with(",,,+")) << pbar[0];
    } else {
      EXPECT_EQ(fields.size(), 7u);
      EXPECT_TRUE(lines_starting(text, "+").empty());
    }
  }
}

TEST(NastranExport, ShearFactorsAreTheElementDataShearAreasOverTheArea) {
  struct Case {
    double asy, asz;
    const char* continuation;  // the K1, K2 line; empty: a single-line PBAR
  };
  const Case cases[] = {
      {500, 250, "+,0.5,0.25"},
      {0, 750, "+,,0.75"},  // no shear flexibility along local y
      {125, 0, "+,0.125,"},
      {0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.continuation);
    Cantilever f;
    auto& props = std::get<shape::Custom>(f.m.sections[1].shape).props;
    props.asy = c.asy;
    props.asz = c.asz;
    const std::string text = f.write().text;
    const std::vector<std::string> continuations = lines_starting(text, "+,");
    if (*c.continuation == '\0') {
      EXPECT_TRUE(continuations.empty());
      EXPECT_TRUE(has_line(text, "PBAR,1,1,1000.,100000.,400000.,200000."));
      continue;
    }
    ASSERT_EQ(continuations.size(), 2u);
    EXPECT_EQ(continuations[1], c.continuation);
    // The same ratio as the element the analysis builds.
    const ElementDataList data = build_element_data(f.m, f.mesh()).value();
    const std::vector<std::string> k = fields_of(continuations[1]);
    if (c.asy > 0) {
      EXPECT_EQ(real_of(k[1]), data[0]->section.asy / data[0]->section.a);
    }
    if (c.asz > 0) {
      EXPECT_EQ(real_of(k[2]), data[0]->section.asz / data[0]->section.a);
    }
  }
}

// The cantilever (E·A/L = 210000·1000/500 = 420000 per element,
// E·Iy/L³ = 210000·4e5/500³ = 672, G·J/L = G·2e5/500) with a rigid link
// from its tip 500 mm up, and another 250 mm along Y; the links are sized
// to 1e4 times the stiffest beam.
struct CantileverWithLinks : Cantilever {
  CantileverWithLinks() {
    m.nodes[20] = Node{{1000, 0, 500}};
    m.nodes[21] = Node{{1000, 250, 0}};
    Segment link;
    link.a = 4;
    link.b = 20;
    link.rigid = true;
    m.segments[22] = link;  // no section, no material
    link.b = 21;
    link.section = 1;  // not used by a link
    link.material = 2;
    m.segments[23] = link;
    m.next_id = 24;
  }
};

TEST(NastranExport, RigidLinksAreBarsOfTheAnalysisFictitiousSection) {
  CantileverWithLinks f;
  LoadCase c;
  c.name = "Bras";
  c.supports = {Cantilever::clamp(3)};
  c.loads = {load::NodalForce{20, {1000, 0, 0}}, load::Distributed{22, {0, 500, 0}, LoadFrame::Global}};
  f.add_case(c);
  const std::string text = f.write().text;

  // The rigid material after the model's; no mass.
  EXPECT_NE(text.find("$ ---- materiaux ----\n$ Acier S235\nMAT1,1,210000.,,0.3,7.850000E-9\n$ (rigide)\n"
                      "MAT1,2,210000.,,0.3,0.\n$ ---- sections ----\n"),
            std::string::npos);
  // One property per link length, no shear factors; the beam's own first.
  const std::vector<std::string> pbar = lines_starting(text, "PBAR,");
  ASSERT_EQ(pbar.size(), 3u);
  EXPECT_EQ(pbar[0], "PBAR,1,1,1000.,100000.,400000.,200000.");
  EXPECT_TRUE(lines_starting(text, "+").empty());
  const double g = 210000 / 2.6;
  const struct {
    std::string line;
    double length;
  } links[] = {{pbar[1], 500}, {pbar[2], 250}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.line);
    const std::vector<std::string> p = fields_of(link.line);
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[2], "2");
    const double l = link.length;
    EXPECT_NEAR(210000 * real_of(p[3]) / l, 1e4 * 420000, 1e-6);
    EXPECT_EQ(real_of(p[4]), real_of(p[5]));
    EXPECT_NEAR(12 * 210000 * real_of(p[4]) / (l * l * l), 1e4 * 672, 1e-6);
    EXPECT_NEAR(g * real_of(p[6]) / l, 1e4 * g * 2e5 / 500, 1e-3);
  }
  EXPECT_EQ(fields_of(pbar[1])[3], "10000000.");  // 500 · 4.2e9 / 210000
  // The links' bars: mesh nodes 0 root, 1 tip, 2 and 3 the links' ends, 4 the middle.
  EXPECT_EQ(lines_starting(text, "CBAR,").size(), 4u);
  EXPECT_EQ(lines_starting(text, "CBAR,3,2,2,3,").size(), 1u);
  EXPECT_EQ(lines_starting(text, "CBAR,4,3,2,4,").size(), 1u);
  // A span load on a link loads its bar, as in the analysis: 500 N over 500 mm.
  EXPECT_TRUE(has_line(text, "PLOAD1,200,3,FY,FR,0.,1.,1.,1."));
}

TEST(NastranExport, RigidLinkBarsHoldTheAnalysisValuesExactly) {
  struct Case {
    const char* name;
    bool only_links;
  };
  for (const Case& c : {Case{"with beams", false}, Case{"links only", true}}) {
    SCOPED_TRACE(c.name);
    CantileverWithLinks f;
    if (c.only_links) f.m.segments[5].rigid = true;
    const Mesh mesh = f.mesh();
    const std::string text = write_nastran(f.m, mesh, "Liens").text;
    const ElementDataList data = build_element_data(f.m, mesh).value();
    // Each rigid element's CBAR names a PBAR holding the texts of its element
    // data.
    std::map<std::string, std::vector<std::string>> properties;
    for (const std::string& line : lines_starting(text, "PBAR,")) properties[fields_of(line)[1]] = fields_of(line);
    const std::vector<std::string> cbars = lines_starting(text, "CBAR,");
    ASSERT_EQ(cbars.size(), mesh.elements.size());
    for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
      ASSERT_TRUE(data[i].has_value());
      if (!data[i]->rigid) continue;
      const std::vector<std::string> p = properties.at(fields_of(cbars[i])[2]);
      const SectionProperties& s = data[i]->section;
      EXPECT_EQ(p[3], format_nastran_real(s.a));
      EXPECT_EQ(p[4], format_nastran_real(s.iz));
      EXPECT_EQ(p[5], format_nastran_real(s.iy));
      EXPECT_EQ(p[6], format_nastran_real(s.j));
    }
    if (c.only_links) {
      // Without ordinary beams: E·A/L = 2.1e9, 12·E·I/L³ = 2.1e6, G·J/L = 1.6e12.
      // Element 0 is the first half of the former beam, 500 mm long.
      const std::vector<std::string> p = properties.at(fields_of(cbars[0])[2]);
      EXPECT_EQ(p[3], "5000000.");
      EXPECT_NEAR(12 * 210000 * real_of(p[4]) / 1.25e8, 2.1e6, 1e-6);
      EXPECT_NEAR(210000 / 2.6 * real_of(p[6]) / 500, 1.6e12, 1e-3);
      EXPECT_EQ(lines_starting(text, "MAT1,").size(), 2u);
    }
  }
}

TEST(NastranExport, DisabledRigidLinkWritesNothing) {
  Cantilever f;
  f.m.nodes[20] = Node{{1000, 0, 500}};
  Segment link;
  link.a = 4;
  link.b = 20;
  link.rigid = true;
  link.disabled = true;
  link.section = 1;
  link.material = 2;
  f.m.segments[22] = link;
  f.m.next_id = 23;
  const std::string text = f.write().text;
  EXPECT_EQ(lines_starting(text, "PBAR,").size(), 1u);
  EXPECT_EQ(lines_starting(text, "CBAR,").size(), 2u);
  EXPECT_EQ(lines_starting(text, "MAT1,").size(), 1u);
  EXPECT_EQ(text.find("(rigide)"), std::string::npos);
}

TEST(NastranExport, SupportsOfOneJointMergeTheLaterValueWinning) {
  Cantilever f;
  Support root_xy;  // ux, uy fixed
  root_xy.node = 3;
  root_xy.dof[0] = 0.0;
  root_xy.dof[1] = 0.0;
  Support tip;  // uz = -5
  tip.node = 4;
  tip.dof[2] = -5.0;
  Support root_again;  // uy = 2 replaces the fixed uy; rz fixed; ux kept
  root_again.node = 3;
  root_again.dof[1] = 2.0;
  root_again.dof[5] = 0.0;
  Support missing;  // a joint not in the mesh
  missing.node = 99;
  missing.dof.fill(0.0);
  LoadCase c;
  c.name = "Appuis";
  c.supports = {root_xy, tip, root_again, missing};
  f.add_case(c);
  LoadCase other;  // the same joint in another case: its own set
  other.name = "Encastré";
  other.supports = {Cantilever::clamp(3), root_again};
  f.add_case(other);

  const std::string text = f.write().text;
  const std::string begin = "$ ---- appuis ----\n";
  const std::size_t at = text.find(begin);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at + begin.size(), text.find("$ ---- chargements ----") - at - begin.size()),
            "SPC,100,1,1,0.\n"
            "SPC,100,1,2,2.\n"
            "SPC,100,1,6,0.\n"
            "SPC,100,2,3,-5.\n"
            "SPC,101,1,1,0.\n"
            "SPC,101,1,2,2.\n"
            "SPC,101,1,3,0.\n"
            "SPC,101,1,4,0.\n"
            "SPC,101,1,5,0.\n"
            "SPC,101,1,6,0.\n");
}

// Every load set named in the case control is defined by a card of the bulk.
TEST(NastranExport, EveryNamedLoadSetIsDefined) {
  Cantilever f;
  LoadCase empty;
  empty.name = "Vide";
  f.add_case(empty);
  LoadCase only_supports;  // prescribed displacement, no load
  only_supports.name = "Tassement";
  only_supports.supports = {Cantilever::clamp(3)};
  only_supports.supports[0].dof[2] = -3.0;
  f.add_case(only_supports);
  LoadCase weight;
  weight.name = "Poids";
  weight.self_weight = true;
  f.add_case(weight);
  LoadCase force;
  force.name = "Force";
  force.loads = {load::NodalForce{4, {0, 0, -1}}};
  f.add_case(force);
  LoadCase lost;  // loads on a disabled segment and a missing joint
  lost.name = "Perdu";
  lost.loads = {load::Distributed{30, {0, 0, -1}, LoadFrame::Global}, load::NodalForce{99, {1, 0, 0}}};
  f.add_case(lost);
  f.m.nodes[28] = Node{{0, 0, 500}};
  Segment off = f.m.segments[5];
  off.b = 28;
  off.disabled = true;
  f.m.segments[30] = off;

  const std::string text = f.write().text;
  std::set<std::string> defined;
  for (const char* card : {"LOAD,", "FORCE,", "MOMENT,", "PLOAD1,"}) {
    for (const std::string& line : lines_starting(text, card)) defined.insert(fields_of(line)[1]);
  }
  std::vector<std::string> named;
  for (const std::string& line : lines_starting(text, "  LOAD = ")) named.push_back(line.substr(9));
  EXPECT_EQ(named, (std::vector<std::string>{"202", "203"}));
  for (const std::string& set : named) EXPECT_TRUE(defined.count(set)) << set;
  for (const char* name : {"Vide", "Tassement", "Perdu"}) {
    EXPECT_TRUE(has_line(text, std::string("$ cas « ") + name + " » sans chargement")) << name;
  }
  // The subcases keep their other lines.
  EXPECT_NE(text.find("SUBCASE 2\n  LABEL = Tassement\n  SPC = 101\nSUBCASE 3\n"), std::string::npos);
}

}  // namespace
}  // namespace corvane
