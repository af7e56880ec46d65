// The Nastran deck: exact cards of a small cantilever, the set numbering,
// names that cannot inject cards, and the real-field format.

#include "io/nastran_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "cantilever_fixture.h"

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
  // The empty case keeps its LOAD line but has no SPC line; the orphan has no SPC card.
  EXPECT_TRUE(has_line(text, "  LOAD = 201"));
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
  // A rigid link without section or material: nothing.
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
  EXPECT_EQ(text.find("PBAR,5,"), std::string::npos);
  // Elements: segment 5 (two), 9, 11, 12; not the disabled 10 nor the bare link 13.
  int section_comments = 0;
  for (const std::string& l : lines_of(text)) section_comments += l == "$ Barre 1000" ? 1 : 0;
  EXPECT_EQ(section_comments, 3);
  // Mesh nodes: joints 3, 4, 7, 8, then the middle of segment 5.
  EXPECT_NE(text.find("\nCBAR,3,2,1,3,"), std::string::npos);
  EXPECT_NE(text.find("\nCBAR,4,3,3,4,"), std::string::npos);
  EXPECT_NE(text.find("\nCBAR,5,4,3,4,"), std::string::npos);
  EXPECT_EQ(text.find("CBAR,6,"), std::string::npos);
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
  const std::pair<double, const char*> cases[] = {
      {0.0, "0."},
      {-0.0, "0."},
      {2.0, "2."},
      {-0.5, "-0.5"},
      {210000.0, "210000."},
      {0.3, "0.3"},
      {1e-4, "0.0001"},
      {0.000123456, "0.000123"},
      {0.1234567, "0.123457"},
      {99999999.0, "99999999."},
      {7.85e-9, "7.850000E-9"},
      {-7.85e-9, "-7.850000E-9"},
      {9.99e-5, "9.990000E-5"},
      {1.5e9, "1.500000E9"},
      {1e8, "1.000000E8"},
      {1e-300, "1.000000E-300"},
      {nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(format_nastran_real(x), text) << x;
}

}  // namespace
}  // namespace corvane
