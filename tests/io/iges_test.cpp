#include "io/iges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <fmt/format.h>

#include "io/discretize.h"
#include "io/iges_fixture.h"
#include "reader_checks.h"

namespace corvane {
namespace {

using test::expect_point;
using test::Entity;
using test::global_with_unit;
using test::iges_file;

constexpr double PI = 3.141592653589793;

ImportResult read_ok(const std::string& text) { return test::imported(read_iges(text)); }

// ---------------------------------------------------------------- records and parameters

TEST(IgesRecords, NoDirectoryIsTheOnlyError) {
  const std::string no_d = fmt::format("{:<72}S{:07}\n{:<72}G{:07}\n{:<64}{:>8}P{:07}\n", "x", 1,
                                       global_with_unit("2"), 1, "110,0.,0.,0.,1.,0.,0.;", 1, 1);
  const auto r = parse_cad_file("sans_d.igs", no_d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(import_error_text(r.error()), "Fichier invalide : aucune section Directory (D) trouvée");
  EXPECT_FALSE(read_iges("").ok());
  // Lines after the first T record are not read: the file of an empty
  // model (its T record counts no D and no P record) reads as empty, a D
  // record after it or not.
  const std::string empty = iges_file({});
  const std::string after = empty + fmt::format("{:>8}{:>8}{:>72}", 110, 1, "D0000001\n");
  for (const auto& text : {empty, after}) {
    const auto r = read_ok(text);
    EXPECT_TRUE(r.curves.empty() && r.points.empty() && r.warnings.empty() && r.unsupported.empty());
  }
  // A T record that counts directory entries the file lacks is refused.
  std::string lost = empty;
  lost.replace(lost.find("D0000000P0000000"), 16, "D0000002P0000001");
  EXPECT_FALSE(read_iges(lost).ok());
}

TEST(IgesRecords, GlobalDelimitersAndUnits) {
  struct Case {
    std::string global;
    char p, r;
    double scale;
  };
  const auto units = [](const std::string& u) { return global_with_unit(u); };
  const Case cases[] = {
      {units("1"), ',', ';', 25.4},     {units("2"), ',', ';', 1.0},      {units("6"), ',', ';', 1000.0},
      {units("6."), ',', ';', 1000.0},  {units("6.0D0"), ',', ';', 1000.0}, {units("5"), ',', ';', 1.0},
      {units("0"), ',', ';', 1.0},      {units("12"), ',', ';', 1.0},     {units("abc"), ',', ';', 1.0},
      {units("4"), ',', ';', 304.8},    {units("7"), ',', ';', 1e6},      {units("8"), ',', ';', 0.0254},
      {units("9"), ',', ';', 0.001},    {units("10"), ',', ';', 10.0},    {units("11"), ',', ';', 0.0000254},
      {units("1E30"), ',', ';', 1.0},
      {",,4Htest,8Htest.igs,4Htest,4Htest,32,38,6,308,15,4Htest,1.0,6,2HMM;", ',', ';', 1000.0},
      {"1H//1H#/4Htest/8Htest.igs/4Htest/4Htest/32/38/6/308/15/4Htest/1.0/1/2HMM#", '/', '#', 25.4},
      // A comma inside a Hollerith product name does not shift the unit flag.
      {"1H,,1H;,10HFRAME, ONE,8Htest.igs,4Htest,4Htest,32,38,6,308,15,4Htest,1.0,6,2HMM;", ',', ';', 1000.0},
      {"1H,,1H;,4Htest;", ',', ';', 1.0},  // fewer than 14 parameters
  };
  for (const auto& c : cases) {
    const IgesGlobal g = read_global_section(c.global);
    EXPECT_EQ(g.parameter_delimiter, c.p) << c.global;
    EXPECT_EQ(g.record_delimiter, c.r) << c.global;
    EXPECT_DOUBLE_EQ(g.unit_scale, c.scale) << c.global;
  }
  // Through the reader: a line from (0,0,0) to (1,0,0) in metres.
  const auto r = read_ok(iges_file({{110, "110,0.,0.,0.,1.,0.,0.;"}}, global_with_unit("6")));
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_EQ(std::get<curve::Line>(r.curves[0]), (curve::Line{{0, 0, 0}, {1000, 0, 0}}));
}

TEST(IgesRecords, FieldsAndStatus) {
  struct IntCase {
    const char* field;
    std::int64_t want;
  };
  for (const auto& c : {IntCase{"     110", 110}, IntCase{"    -12 ", -12}, IntCase{"+7      ", 7}, IntCase{"        ", 0},
                        IntCase{"   -    ", 0}, IntCase{"   1.0  ", 0}, IntCase{"  1 2   ", 0}}) {
    EXPECT_EQ(iges_int_field(std::string("xxxxxxxx") + c.field, 1), c.want) << c.field;
  }
  EXPECT_EQ(iges_int_field("9223372036854775807", 0), 92233720);  // columns 1-8 only
  EXPECT_EQ(iges_int_field("short", 3), 0);  // columns beyond the line
  struct StatusCase {
    const char* status;
    int subordinate, use;
  };
  for (const auto& c : {StatusCase{"        ", 0, 0}, StatusCase{"00000500", 0, 5}, StatusCase{"00010000", 1, 0},
                        StatusCase{"000106  ", 1, 6}, StatusCase{"0 0 1 0 ", 0, 10}, StatusCase{"00+3+5  ", 3, 5},
                        StatusCase{"00ab0500", 0, 5}, StatusCase{"", 0, 0}}) {
    const IgesStatus s = iges_status_flags(c.status);
    EXPECT_EQ(s.subordinate, c.subordinate) << c.status;
    EXPECT_EQ(s.entity_use, c.use) << c.status;
  }
}

TEST(IgesRecords, TokensAndReals) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tokenize_parameters("110,0.,0.,0.,10.,0.,0.;", ',', ';'), (V{"110", "0.", "0.", "0.", "10.", "0.", "0."}));
  EXPECT_EQ(tokenize_parameters("110,,5.;", ',', ';'), (V{"110", "", "5."}));
  EXPECT_EQ(tokenize_parameters("110,5.,;junk", ',', ';'), (V{"110", "5."}));
  EXPECT_EQ(tokenize_parameters("4HAB,D,12h;,;x , 5 ;", ',', ';'), (V{"4HAB,D", "12h;,;x , 5 ;"}));
  EXPECT_EQ(tokenize_parameters(" 3HA,B,C;", ',', ';'), (V{"3HA", "B", "C"}));  // a blank before the count
  EXPECT_EQ(tokenize_parameters("99999999999999999999H,x;", ',', ';'), (V{"99999999999999999999H", "x"}));
  EXPECT_EQ(tokenize_parameters("5Habc", ',', ';'), (V{"5Habc"}));
  EXPECT_EQ(tokenize_parameters("12,34", ',', ';'), (V{"12", "34"}));
  struct RealCase {
    const char* text;
    double want;
  };
  for (const auto& c : {RealCase{"1.5D+2", 150}, RealCase{"1.5d2", 150}, RealCase{"150.", 150}, RealCase{" -2.5E-1 ", -0.25},
                        RealCase{".5", 0.5}, RealCase{"abc", 0}, RealCase{"", 0}, RealCase{"1.2.3", 0},
                        RealCase{"INF", INFINITY}, RealCase{"-Infinity", -INFINITY}}) {
    EXPECT_EQ(iges_real(c.text), c.want) << c.text;
  }
  EXPECT_TRUE(std::isnan(iges_real("NaN")));
}

TEST(IgesRecords, DirectoryPairsAndParameterRanges) {
  // Odd number of D records: the last is ignored; numbering is by pair.
  std::string file = iges_file({{110, "110,1.,2.,3.,4.,5.,6.;"}, {116, "116,7.,8.,9.;"}});
  const auto d2 = file.find("D0000004\n");
  file.insert(d2 + 9, fmt::format("{:>8}{:>8}{:>56}D0000099\n", 116, 1, ""));
  auto sections = split_iges_sections(file);
  ASSERT_TRUE(sections.ok());
  const DirectoryMap dir = build_directory(sections->directory_records);
  ASSERT_EQ(dir.size(), 2u);
  EXPECT_EQ(dir.at(1).entity_type, 110);
  EXPECT_EQ(dir.at(3).entity_type, 116);
  EXPECT_EQ(dir.at(3).parameter_pointer, 2u);

  // A pointer of 0 with a count of 2 reads P record 1 only.
  ParameterSource src{sections->parameter_records, ',', ';'};
  DirEntry e;
  e.parameter_pointer = 0;
  e.parameter_line_count = 2;
  EXPECT_EQ(entity_parameters(src, e).front(), "110");
  EXPECT_EQ(entity_parameters(src, e).size(), 7u);
  // A count far beyond the records walks only those that exist.
  e.parameter_pointer = 2;
  e.parameter_line_count = UINT64_MAX;
  EXPECT_EQ(entity_parameters(src, e), (std::vector<std::string>{"116", "7.", "8.", "9."}));
  e.parameter_pointer = UINT64_MAX;
  EXPECT_TRUE(entity_parameters(src, e).empty());
}

TEST(IgesRecords, LineBreaksOfAnyKindOrNone) {
  // A line on two P records, a point, a transformation: every record break
  // matters.
  const std::string file =
      iges_file({{110, "110,0.,0.,0.,1.,2.,3.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.,0.;", 5},
                 {116, "116,7.,8.,9.;"},
                 {124, "124,1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;"}});
  const auto replace_breaks = [&](const std::string& by) {
    std::string out;
    for (char c : file) {
      if (c == '\n')
        out += by;
      else
        out.push_back(c);
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"line feeds", file},
      {"carriage return and line feed", replace_breaks("\r\n")},
      {"carriage returns only", replace_breaks("\r")},
      {"no line break: records of 80 columns back to back", replace_breaks("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(c.text);
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(std::get<curve::Line>(r.curves[0]).b, (Vec3{11, 2, 3}));
    EXPECT_EQ(r.points, (std::vector<Vec3>{{7, 8, 9}}));
    EXPECT_TRUE(r.warnings.empty());
  }
  // A single line longer than 80 columns that is not a run of records is
  // cut after column 80, as any other line.
  std::string long_line = file;
  long_line.insert(long_line.find("\n"), std::string(100, 'x'));
  EXPECT_EQ(read_ok(long_line).curves.size(), 1u);
}

// ---------------------------------------------------------------- entities

TEST(IgesEntities, ArcSweeps) {
  struct Case {
    const char* params;
    double sweep;
    Vec3 ref;
  };
  const Case cases[] = {
      {"100,0.,0.,0.,10.,0.,0.,10.;", PI / 2, {1, 0, 0}},
      {"100,0.,0.,0.,0.,10.,10.,0.;", 3 * PI / 2, {0, 1, 0}},
      {"100,0.,0.,0.,10.,0.,10.,0.;", 2 * PI, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto r = read_ok(iges_file({{100, c.params}}));
    ASSERT_EQ(r.curves.size(), 1u) << c.params;
    const auto& arc = std::get<curve::Arc>(r.curves[0]);
    EXPECT_NEAR(arc.end_angle - arc.start_angle, c.sweep, 1e-12) << c.params;
    EXPECT_EQ(arc.start_angle, 0.0);
    EXPECT_EQ(arc.radius, 10.0);
    expect_point(arc.ref_dir, c.ref);
  }
  // Placed at z = 5 and in metres.
  const auto m = read_ok(iges_file({{100, "100,5.,1.,2.,4.,6.,1.,7.;"}}, global_with_unit("6")));
  const auto& arc = std::get<curve::Arc>(m.curves[0]);
  expect_point(arc.center, {1000, 2000, 5000});
  EXPECT_DOUBLE_EQ(arc.radius, 5000.0);
}

TEST(IgesEntities, TransformChains) {
  const std::string shift = "124,1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;";
  const std::string turn = "124,0.,-1.,0.,0.,1.,0.,0.,0.,0.,0.,1.,0.;";  // 90° about z
  // Line at DE 1 → 124 at DE 3 (shift) → 124 at DE 5 (turn): shift first.
  auto r = read_ok(iges_file({{110, "110,0.,0.,0.,1.,0.,0.;", 3}, {124, shift, 5}, {124, turn}}));
  ASSERT_EQ(r.curves.size(), 1u);
  expect_point(std::get<curve::Line>(r.curves[0]).a, {0, 10, 0});
  expect_point(std::get<curve::Line>(r.curves[0]).b, {0, 11, 0});

  // A matrix naming itself is applied nine times; a chain of ten uses nine.
  r = read_ok(iges_file({{116, "116,0.,0.,0.;", 3}, {124, shift, 3}}));
  expect_point(r.points[0], {90, 0, 0});
  std::vector<Entity> chain = {{116, "116,0.,0.,0.;", 3}};
  for (int i = 0; i < 10; ++i) chain.push_back({124, shift, i < 9 ? 5 + 2 * i : 0});
  r = read_ok(iges_file(chain));
  expect_point(r.points[0], {90, 0, 0});

  // A pointer to a missing entry or to a non-matrix is the identity.
  r = read_ok(iges_file({{116, "116,1.,2.,3.;", 99}, {116, "116,1.,2.,3.;", 1}}));
  expect_point(r.points[0], {1, 2, 3});
  expect_point(r.points[1], {1, 2, 3});

  // A mirroring matrix: the arc keeps its points on the mirrored circle.
  const std::string mirror = "124,1.,0.,0.,0.,0.,-1.,0.,0.,0.,0.,1.,0.;";
  r = read_ok(iges_file({{100, "100,0.,0.,0.,10.,0.,0.,10.;", 3}, {124, mirror}}));
  const auto& arc = std::get<curve::Arc>(r.curves[0]);
  expect_point(arc.axis, {0, 0, -1});
  const auto pts = discretize_curve(arc, 0.01);
  expect_point(pts.front(), {10, 0, 0});
  expect_point(pts.back(), {0, -10, 0});
}

// Quarter circle of radius 10 as a rational B-spline (K = 2, M = 2).
const std::string QUARTER_126 =
    "126,2,2,0,0,0,0,0.,0.,0.,1.,1.,1.,1.,0.70710678118654757,1.,10.,0.,0.,10.,10.,0.,0.,10.,0.,0.,1.,0.,0.,0.,1.;";

TEST(IgesEntities, RationalBsplines) {
  auto r = read_ok(iges_file({{126, QUARTER_126}}));
  ASSERT_EQ(r.curves.size(), 1u);
  const auto& n = std::get<curve::Nurbs>(r.curves[0]);
  EXPECT_EQ(n.degree, 2u);
  EXPECT_EQ(n.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(n.control_points.size(), 3u);
  EXPECT_EQ(n.t1, 1.0);
  expect_point(eval_nurbs(n, 0.5), {10 * std::sqrt(0.5), 10 * std::sqrt(0.5), 0});

  // K = 3, M = 3 needs 5K + M + 14 = 32 numbers.
  std::string p32 = "126,3,3";
  for (int i = 0; i < 30; ++i) p32 += ",0.";
  const auto count_ok = [&](const std::string& params, const char* warning) {
    const auto res = read_ok(iges_file({{126, params + ";"}}));
    EXPECT_TRUE(res.curves.empty());
    ASSERT_EQ(res.warnings.size(), 1u);
    EXPECT_EQ(res.warnings[0], warning);
  };
  count_ok(p32.substr(0, p32.rfind(',')), "Entité 126 (DE 1) tronquée");
  count_ok("126,3,3,0,0,0,0", "Entité 126 (DE 1) incomplète");
  // Absurd counts fail the check instead of wrapping.
  count_ok("126,1.E30,1.E30,0,0,0,0,0,0,0,0", "Entité 126 (DE 1) tronquée");
  // Degree not below the number of control points: refused.
  count_ok("126,1,2,0,0,0,0,0.,0.,0.,1.,1.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1.", "Entité 126 (DE 1) incomplète");
  // Knots in decreasing order at the ends.
  count_ok("126,1,1,0,0,0,0,1.,1.,0.,0.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.,0.,0.,1.", "Entité 126 (DE 1) incomplète");
}

TEST(IgesEntities, CopiousData) {
  auto r = read_ok(iges_file({{106, "106,1,3,5.,0.,0.,1.,0.,1.,1.;"}, {106, "106,2,2,0.,0.,0.,1.,2.,3.;"},
                              {106, "106,3,2,0.,0.,0.,1.,1.,1.,0.,0.,0.,1.,1.,1.;"}, {106, "106,1,1,0.,0.,0.;"},
                              {106, "106,2,5,0.,0.,0.;"}, {106, "106;"}}));
  ASSERT_EQ(r.curves.size(), 2u);
  EXPECT_EQ(std::get<curve::Polyline>(r.curves[0]).points, (std::vector<Vec3>{{0, 0, 5}, {1, 0, 5}, {1, 1, 5}}));
  EXPECT_EQ(std::get<curve::Polyline>(r.curves[1]).points, (std::vector<Vec3>{{0, 0, 0}, {1, 2, 3}}));
  EXPECT_EQ(r.unsupported, (std::vector<std::pair<std::string, u64>>{{"106 (forme non gérée)", 1}}));
  EXPECT_TRUE(r.warnings.empty());
}

TEST(IgesEntities, ShortEntitiesWarn) {
  const auto r = read_ok(iges_file({{110, "110,1.,2.;"}, {116, "116,1.;"}, {100, "100,1.,2.,3.;"}}));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"Entité 110 (DE 1) incomplète", "Entité 116 (DE 3) incomplète",
                                                  "Entité 100 (DE 5) incomplète"}));
}

TEST(IgesSurfaces, SetAsideAndClaimed) {
  const std::string line = "110,0.,0.,0.,1.,0.,0.;";
  // 144 → 142 → 110: the line belongs to a surface.
  auto r = read_ok(iges_file({{110, line}, {142, "142,0,7,1,0,1;"}, {144, "144,7,1,0,3;"}, {128, "128,0;"},
                              {110, "110,0.,0.,0.,1.,1.,1.;"}}));
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_EQ(std::get<curve::Line>(r.curves[0]).b, (Vec3{1, 1, 1}));
  EXPECT_EQ(r.surface_curves_skipped, 1u);
  EXPECT_TRUE(r.warnings.empty());

  // Use flag 05 sets a line aside and silences a conic arc.
  r = read_ok(iges_file({{110, line, 0, "00000500"}, {104, "104,1.,0.,1.,0.,0.,-1.,0.,0.,0.,0.,0.;", 0, "00000500"}}));
  EXPECT_TRUE(r.curves.empty());
  EXPECT_EQ(r.surface_curves_skipped, 1u);
  EXPECT_TRUE(r.unsupported.empty());

  // Physically dependent lines: kept when an independent composite claims
  // them, passed down through a dependent composite it claims, else skipped.
  r = read_ok(iges_file({{110, line, 0, "00010000"},
                         {110, "110,0.,0.,0.,2.,0.,0.;", 0, "00010000"},
                         {102, "102,1,3;", 0, "00010000"},
                         {102, "102,2,1,5;"},
                         {110, "110,0.,0.,0.,3.,0.,0.;", 0, "00010000"}}));
  ASSERT_EQ(r.curves.size(), 2u);
  EXPECT_EQ(std::get<curve::Line>(r.curves[0]).b[0], 1.0);
  EXPECT_EQ(std::get<curve::Line>(r.curves[1]).b[0], 2.0);
  EXPECT_EQ(r.surface_curves_skipped, 1u);

  // A file of surfaces only says so; one of unsupported curves does not.
  r = read_ok(iges_file({{128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.;"}}));
  EXPECT_TRUE(r.unsupported.empty());
  EXPECT_EQ(r.warnings,
            std::vector<std::string>{"Aucune courbe filaire : le fichier ne contient que des surfaces ou des solides, qui ne "
                                     "sont pas importés. Exporter l'esquisse ou les courbes du châssis."});
  // Told as such, for the session's language: the warning in English too.
  EXPECT_EQ(r.no_wire, WireLack::SurfacesSolids);
  EXPECT_EQ(no_wire_warning(r.no_wire, false), r.warnings.back());
  EXPECT_EQ(no_wire_warning(r.no_wire, true),
            "No wireframe curve: the file holds only surfaces or solids, which are not imported. Export the sketch or "
            "the curves of the frame.");
  r = read_ok(iges_file({{104, "104,1.;"}, {112, "112,1.;"}, {112, "112,1.;"}, {-3, "-3;"}, {1000, "1000;"}}));
  EXPECT_EQ(r.unsupported, (std::vector<std::pair<std::string, u64>>{{"-3", 1}, {"1000", 1}, {"104", 1}, {"112", 2}}));
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.no_wire, WireLack::None);
}

TEST(IgesSurfaces, ReferenceLists) {
  using R = std::vector<u64>;
  const auto refs = [](std::int64_t type, const std::string& params) {
    return entity_references(type, tokenize_parameters(params, ',', ';'));
  };
  EXPECT_EQ(refs(102, "102,3,5,7,9;"), (R{5, 7, 9}));
  EXPECT_EQ(refs(102, "102,1.E30,5,0,-3,7;"), (R{5, 7}));  // counts stop at the last parameter
  EXPECT_EQ(refs(141, "141,1,0,9,2,11,1,1,13,21,0,2,17,19;"), (R{9, 11, 13, 21, 17, 19}));
  EXPECT_EQ(refs(508, "508,1,0,5,7,0,1,0,9,0;"), (R{5, 9}));
  EXPECT_EQ(refs(186, "186,3,1,2,5,0,7,0;"), (R{3, 5, 7}));
  EXPECT_EQ(refs(514, "514,2,5,1,7,1;"), (R{5, 7}));
  EXPECT_EQ(refs(504, "504,1.E300,3,1,1,1,1,5;"), (R{3, 5}));
  EXPECT_EQ(refs(110, "110,5,5,5,5,5,5;"), R{});
}

// ---------------------------------------------------------------- robustness

std::string rich_iges() {
  const std::string shift = "124,1.,0.,0.,10.,0.,1.,0.,0.,0.,0.,1.,0.;";
  return iges_file({{110, "110,0.,0.,0.,100.,0.,0.;", 3},
                    {124, shift},
                    {100, "100,0.,0.,0.,50.,0.,0.,50.;"},
                    {126, QUARTER_126},
                    {106, "106,2,3,0.,0.,0.,1.,2.,3.,4.,5.,6.;"},
                    {116, "116,1.,2.,3.;"},
                    {102, "102,2,1,5;"},
                    {110, "110,0.,0.,0.,1.,1.,1.;", 0, "00010000"},
                    {142, "142,0,21,0,0,1;"},
                    {144, "144,21,1,0,17;"},
                    {128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.;"},
                    {308, "308,0,4HNAME,1,15;"},
                    {104, "104,1.,0.,1.,0.,0.,-1.,0.,0.,0.,0.,0.;"}},
                   "1H,,1H;,10HFRAME, ONE,8Htest.igs,4Htest,4Htest,32,38,6,308,15,4Htest,1.0,6,2HMM,1,0.5,"
                   "15H20260101.000000,1.0E-6,1000.0,4Htest,4Htest,11,0,15H20260101.000000;");
}

bool import_and_discretise(const std::string& bytes) {
  const auto r = parse_cad_file("x.igs", bytes);
  if (!r.ok()) {
    EXPECT_EQ(import_error_text(r.error()), "Fichier invalide : aucune section Directory (D) trouvée");
    return false;
  }
  for (const auto& c : r->curves) EXPECT_LE(discretize_curve(c, 1.0).size(), std::size_t{MAX_CURVE_PIECES} + 1);
  return true;
}

TEST(IgesRobustness, SeedIsReadWhole) {
  const auto r = read_ok(rich_iges());
  EXPECT_EQ(r.curves.size(), 4u + 1u);  // line, arc, B-spline, copious data; and the claimed line
  EXPECT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.unsupported, (std::vector<std::pair<std::string, u64>>{{"104", 1}}));
  expect_point(std::get<curve::Line>(r.curves[0]).b, {110000, 0, 0});  // shifted by 10, in metres
}

TEST(IgesRobustness, TruncatedAndMutatedCopies) {
  const std::string seed = rich_iges();
  for (std::size_t len = 0; len <= seed.size(); len += 7) import_and_discretise(seed.substr(0, len));
  const char* const pieces[] = {",",  ";",  "H",   "9",  "0", "-", "D", " ", "\n", "\r", "99999999999999999999",
                                "1.E300", "-1", "P", "G", "T", "S", "1H", "124", "126", "\xFF"};
  std::mt19937 rng(123);
  int accepted = 0;
  for (int k = 0; k < 4000; ++k) {
    std::string copy = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = rng() % copy.size();
      switch (rng() % 3) {
        case 0:
          copy[pos] = pieces[rng() % std::size(pieces)][0];
          break;
        case 1: {  // overwrite keeping the columns
          const std::string piece = pieces[rng() % std::size(pieces)];
          copy.replace(pos, std::min(piece.size(), copy.size() - pos), piece);
          break;
        }
        default:
          copy.erase(pos, 1 + rng() % 80);
      }
    }
    accepted += import_and_discretise(copy);
  }
  EXPECT_GT(accepted, 1000);
}

TEST(IgesRobustness, HostileCounts) {
  // Every directory entry claims the whole parameter section, which holds
  // no record delimiter: the work stays bounded.
  std::string params = "110";
  for (int i = 0; i < 50000; ++i) params += ",1.5";
  std::vector<Entity> many(3000, Entity{110, "110,1.,2.,3.,4.,5.,6.;"});
  many.push_back({110, params, 0, "00000000", 0});
  std::string file = iges_file(many);
  // Point every entry at P record 1 with a huge line count.
  auto sections = split_iges_sections(file);
  ASSERT_TRUE(sections.ok());
  std::string hostile;
  std::size_t start = 0;
  int dline = 0;
  while (start < file.size()) {
    const auto end = file.find('\n', start);
    std::string line = file.substr(start, end - start);
    if (line.size() == 80 && line[72] == 'D') {
      if (dline % 2 == 0) line.replace(8, 8, fmt::format("{:>8}", 1));
      else line.replace(24, 8, "99999999");
      ++dline;
    }
    if (line.size() == 80 && line[72] == 'P') std::replace(line.begin(), line.begin() + 64, ';', ',');
    hostile += line + "\n";
    start = end + 1;
  }
  // Without a bound on the parameter text read, this takes minutes.
  const auto r = read_iges(hostile);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->warnings.empty());

  // Dependent composites claiming each other in a long chain.
  std::vector<Entity> chain;
  for (int i = 0; i < 20000; ++i) chain.push_back({102, fmt::format("102,1,{};", 2 * i + 3), 0, i ? "00010000" : "00000000"});
  chain.push_back({110, "110,0.,0.,0.,1.,0.,0.;", 0, "00010000"});
  const auto c = read_ok(iges_file(chain));
  EXPECT_EQ(c.curves.size(), 1u);
}

}  // namespace
}  // namespace corvane
