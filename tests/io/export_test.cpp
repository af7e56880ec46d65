/*
 * Tests the wireframe exporters by building small models with add_node, add_segment and
 * add_section, writing them with write_iges or write_step under a file name and a timestamp, and
 * then checking the text. Some tests compare the whole output record by record. Others probe
 * helpers such as iges_max_coordinate, split_parameter_records and format_step_real. The
 * round-trip tests read the text back with read_iges, read_step or parse_cad_file and compare
 * curves and points with the model. Several expectations rely on the writers' numbering: entity
 * ids run in node and segment order, and STEP geometry starts at #101 after a fixed header.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "io/iges.h"
#include "io/iges_export.h"
#include "io/step.h"
#include "io/step_export.h"

namespace corvane {
namespace {

// Expects every line, the last included, to end in '\n', as the writers' output does. The final
// line feed therefore adds no empty element at the end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    // end - start leaves the '\n' out of each element.
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// ---------------------------------------------------------------- IGES

TEST(IgesExport, ElevenRecordExample) {
  Model m;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {1000, 0, 0});
  add_segment(m, a, b);
  // This node belongs to no segment, so it is written as a 116 point entity after the line.
  add_node(m, {500, 250, -12.5});
  const std::string text = write_iges(m, "pont.igs", "20261213.075204");
  // Eleven records: 1 S, 3 G, 4 D (two per entity), 2 P and the T record. The Global text is cut
  // inside the Hollerith string "7HCorvane" ("7HCorva" then "ne"). Columns 65-72 of each P record
  // hold its entity's D number (1 and 3). The maximum coordinate written is 1000.000000.
  const std::vector<std::string> want = {
      "Corvane wireframe export                                                S0000001",
      "1H,,1H;,7HCorvane,8Hpont.igs,14HCorvane 0.55.1,7HCorvane,32,38,6,308,15,G0000001",
      "7HCorvane,1.0,2,2HMM,1,0.5,15H20261213.075204,1.0E-6,1000.000000,7HCorvaG0000002",
      "ne,7HCorvane,11,0,15H20261213.075204;                                   G0000003",
      "     110       1       0       0       0       0       0       000000000D0000001",
      "     110       0       0       1       0                    LINE       0D0000002",
      "     116       2       0       0       0       0       0       000000000D0000003",
      "     116       0       0       1       0                   POINT       0D0000004",
      "110,0.000000,0.000000,0.000000,1000.000000,0.000000,0.000000;          1P0000001",
      "116,500.000000,250.000000,-12.500000;                                  3P0000002",
      "S0000001G0000003D0000004P0000002                                        T0000001",
  };
  std::string joined;
  for (const auto& l : want) joined += l + "\n";
  EXPECT_EQ(text, joined);

  // Reads the text back under the .igs name. The line must come back exactly, and the lone node
  // must come back as a point.
  const auto r = parse_cad_file("pont.igs", text);
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  ASSERT_EQ(r->curves.size(), 1u);
  EXPECT_EQ(std::get<curve::Line>(r->curves[0]), (curve::Line{{0, 0, 0}, {1000, 0, 0}}));
  EXPECT_EQ(r->points, (std::vector<Vec3>{{500, 250, -12.5}}));
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_TRUE(r->unsupported.empty());
}

TEST(IgesExport, EmptyModelAndLimits) {
  const std::string empty = write_iges(Model{}, "vide.igs", "20260101.000000");
  const auto l = lines_of(empty);
  // An empty model writes S, three G records and T, with no D or P record.
  ASSERT_EQ(l.size(), 1u + 3u + 1u);
  // l[2] is the second Global record, where the maximum coordinate falls.
  EXPECT_NE(l[2].find(",1.000000,"), std::string::npos);  // maximum coordinate never below 1
  EXPECT_EQ(l.back(), "S0000001G0000003D0000000P0000000                                        T0000001");

  // Coordinates within ±1 give 1; an isolated joint far away does not count.
  EXPECT_EQ(iges_max_coordinate({{0.5, -1, 0, 0, 0, 0.25}}), 1.0);
  // The maximum is taken over absolute values, so -2500 gives 2500. The NaN entry does not
  // displace it.
  EXPECT_EQ(iges_max_coordinate({{0, 0, 0, -2500, 0, std::nan("")}}), 2500.0);
  // Chunks are of the given width, and the last holds the remainder. Empty input gives no chunk at
  // all.
  EXPECT_EQ(split_ascii_chunks("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  EXPECT_TRUE(split_ascii_chunks("", 3).empty());
}

TEST(IgesExport, LongParametersAndNames) {
  Model m;
  // These coordinates are long enough that the 110 parameter text needs more than one 64-column P
  // record.
  const u64 a = *add_node(m, {-123456789.125, -987654321.5, -0.0000004});
  const u64 b = *add_node(m, {123456789.125, 987654321.5, 1e-7});
  const u64 c = *add_node(m, {1, 1, 1});
  const u64 d = *add_node(m, {1, 1, 1 + 1e-13});  // within 1e-12: not written
  add_segment(m, a, b);
  add_segment(m, c, d);
  add_node(m, {7, 8, 9});
  // A name with a control character and accented letters (UTF-8).
  const std::string text = write_iges(m, "cadre\tn\xC2\xB0" "1-\xC3\xA9t\xC3\xA9.igs", "20261213.075204");
  for (const auto& line : lines_of(text)) EXPECT_EQ(line.size(), 80u) << line;
  EXPECT_NE(text.find("17Hcadre_n_1-_t_.igs"), std::string::npos);
  // The line takes two P records; the point's pointer moves on by two.
  const auto l = lines_of(text);
  // l[4] and l[5] are the line's D pair. Its parameter pointer is 1, and columns 25-32 of the
  // second record give its line count, 2.
  EXPECT_EQ(l[4].substr(0, 16), "     110       1");
  EXPECT_EQ(l[5].substr(24, 8), "       2");
  EXPECT_EQ(l[6].substr(0, 16), "     116       3");
  // Both P records of the line carry its D number, 1, in columns 65-72.
  EXPECT_EQ(l[8].substr(64, 16), "       1P0000001");
  EXPECT_EQ(l[9].substr(64, 16), "       1P0000002");
  // -0.0000004 rounds to zero at six decimals but keeps its minus sign.
  EXPECT_NE(text.find("-0.000000"), std::string::npos);
  // The joints of the skipped segment are not isolated points.
  const auto r = read_iges(text);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->curves.size(), 1u);
  // z = 1e-7 is written as 0.000000, so it reads back as exactly 0.
  EXPECT_EQ(std::get<curve::Line>(r->curves[0]).b, (Vec3{123456789.125, 987654321.5, 0}));
  EXPECT_EQ(r->points, (std::vector<Vec3>{{7, 8, 9}}));
}

// ---------------------------------------------------------------- STEP

const char* const STEP_HEAD =
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION(('Corvane wireframe export'),'2;1');\n"
    "FILE_NAME('pont.stp','2026-12-13T07:52:04',('Corvane'),('Corvane'),'Corvane 0.55.1','Corvane','');\n"
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\n"
    "ENDSEC;\n"
    "DATA;\n"
    "#1=APPLICATION_CONTEXT('automotive design');\n"
    "#2=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1);\n"
    "#3=PRODUCT_CONTEXT('',#1,'mechanical');\n"
    "#4=PRODUCT('Corvane','Corvane','',(#3));\n"
    "#5=PRODUCT_DEFINITION_FORMATION('','',#4);\n"
    "#6=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
    "#7=PRODUCT_DEFINITION('','',#5,#6);\n"
    "#8=PRODUCT_DEFINITION_SHAPE('','',#7);\n"
    "#9=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#10=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
    "#11=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
    "#12=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-06),#9,'distance_accuracy_value','');\n"
    "#13=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#12))"
    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#9,#10,#11))REPRESENTATION_CONTEXT('',''));\n";

TEST(StepExport, SingleSegmentExample) {
  Model m;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {1000, 0, 0});
  const u64 s = *add_segment(m, a, b);
  const std::string text = write_step(m, "pont.stp", "2026-12-13T07:52:04");
  // Header entities #1-#13 are fixed. Geometry follows: two points, the polyline, the curve set,
  // the shape representation, and its link to #8. Styling comes last. The default colour is
  // 160/255 = 0.627451, and the width is 0.7.
  const std::string want = std::string(STEP_HEAD) + "#101=CARTESIAN_POINT('',(0.000000,0.000000,0.000000));\n" +
                           "#102=CARTESIAN_POINT('',(1000.000000,0.000000,0.000000));\n" +
                           fmt::format("#103=POLYLINE('segment {}',(#101,#102));\n", s) +
                           "#104=GEOMETRIC_CURVE_SET('wireframe',(#103));\n"
                           "#105=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('pont.stp',(#104),#13);\n"
                           "#106=SHAPE_DEFINITION_REPRESENTATION(#8,#105);\n"
                           "#107=COLOUR_RGB('',0.627451,0.627451,0.627451);\n"
                           "#108=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');\n"
                           "#109=CURVE_STYLE('',#108,POSITIVE_LENGTH_MEASURE(0.7),#107);\n"
                           "#110=PRESENTATION_STYLE_ASSIGNMENT((#109));\n" +
                           fmt::format("#111=STYLED_ITEM('segment {}',(#110),#103);\n", s) +
                           "#112=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#111),#13);\n"
                           "ENDSEC;\n"
                           "END-ISO-10303-21;\n";
  EXPECT_EQ(text, want);

  const auto r = parse_cad_file("pont.stp", text);
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  ASSERT_EQ(r->curves.size(), 1u);
  // STEP segments come back as two-point polylines, not as Line curves.
  EXPECT_EQ(std::get<curve::Polyline>(r->curves[0]).points, (std::vector<Vec3>{{0, 0, 0}, {1000, 0, 0}}));
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_TRUE(r->unsupported.empty());
  // The joints of a written segment are not exported as isolated points.
  EXPECT_TRUE(r->points.empty());
}

TEST(StepExport, EmptyModel) {
  const std::string text = write_step(Model{}, "modele.stp", "2026-01-01T00:00:00");
  // With nothing to draw, the curve set is empty and no colour or style entity follows it.
  const std::string tail = text.substr(text.find("#101="));
  EXPECT_EQ(tail,
            "#101=GEOMETRIC_CURVE_SET('wireframe',());\n"
            "#102=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('modele.stp',(#101),#13);\n"
            "#103=SHAPE_DEFINITION_REPRESENTATION(#8,#102);\n"
            "ENDSEC;\nEND-ISO-10303-21;\n");
}

TEST(StepExport, ColoursPointsAndSkippedSegments) {
  Model m;
  Section coloured{"A"};
  coloured.color = Rgb{10, 20, 30};
  const u64 s1 = *add_section(m, coloured);  // identifier 1
  const u64 n2 = *add_node(m, {0, 0, 0});
  const u64 n3 = *add_node(m, {1, 0, 0});
  const u64 n4 = *add_node(m, {2, 0, 0});
  const u64 n5 = *add_node(m, {2, 0, 1e-13});
  const u64 n6 = *add_node(m, {5, 5, 5});  // isolated
  const u64 g1 = *add_segment(m, n2, n3);
  m.segments[g1].section = s1;
  const u64 g2 = *add_segment(m, n3, n4);
  m.segments[g2].section = s1;
  const u64 g3 = *add_segment(m, n4, n5);  // too short: not written
  const u64 g4 = *add_segment(m, n2, n4);
  m.segments[g4].section = 9;  // missing section 9: entry 9 mod 8 = 1
  // The file name holds a quote, a backslash and a line feed, each of which must be escaped or
  // replaced in the STEP strings.
  const std::string text = write_step(m, "c'a\\b\n.stp", "t");
  // Geometry: 3 × 3 entities from #101, then the isolated joint #110.
  EXPECT_NE(text.find(fmt::format("#110=CARTESIAN_POINT('noeud {}',(5.000000,5.000000,5.000000));", n6)),
            std::string::npos);
  EXPECT_EQ(text.find(fmt::format("'segment {}'", g3)), std::string::npos);
  // The curve set lists the three written polylines and then the isolated point #110. The
  // too-short segment g3 is absent.
  EXPECT_NE(text.find("#111=GEOMETRIC_CURVE_SET('wireframe',(#103,#106,#109,#110));"), std::string::npos);
  // Escaped name, the line feed turned into a space.
  EXPECT_NE(text.find("FILE_NAME('c''a\\\\b .stp','t',"), std::string::npos);
  EXPECT_NE(text.find("WIREFRAME_SHAPE_REPRESENTATION('c''a\\\\b .stp',(#111),#13);"), std::string::npos);
  // Two colours: the stored one (shared by two segments) and (219,153,64).
  EXPECT_NE(text.find("#114=COLOUR_RGB('',0.039216,0.078431,0.117647);"), std::string::npos);
  // Fallback colour for segment g4: 219/255 = 0.858824, 153/255 = 0.6 and 64/255 = 0.250980. Each
  // colour gets its own run of four entities (colour, font, curve style, assignment), ending at
  // #117 and at #121.
  EXPECT_NE(text.find("#118=COLOUR_RGB('',0.858824,0.600000,0.250980);"), std::string::npos);
  // g1 and g2 share section A, so both styled items point to the same assignment, #117.
  EXPECT_NE(text.find(fmt::format("#122=STYLED_ITEM('segment {}',(#117),#103);", g1)), std::string::npos);
  EXPECT_NE(text.find(fmt::format("#123=STYLED_ITEM('segment {}',(#117),#106);", g2)), std::string::npos);
  EXPECT_NE(text.find(fmt::format("#124=STYLED_ITEM('segment {}',(#121),#109);", g4)), std::string::npos);
  EXPECT_NE(text.find("#125=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',(#122,#123,#124),#13);"),
            std::string::npos);
}

TEST(StepExport, Reals) {
  struct Case {
    double v;
    const char* text;
  };
  // Six decimals are kept, and a negative zero or tiny negative keeps its '-'. Exact binary ties
  // round to even: 0.0078125 gives 0.007812 and 0.0234375 gives 0.023438. 1e20 is printed in full
  // with no exponent, and infinity prints as "inf.".
  const Case cases[] = {
      {0.0, "0.000000"},       {-0.0, "-0.000000"},       {-1e-9, "-0.000000"},     {1000.0, "1000.000000"},
      {-12.5, "-12.500000"},   {160.0 / 255.0, "0.627451"}, {0.0078125, "0.007812"}, {0.0234375, "0.023438"},
      {1e20, "100000000000000000000.000000"}, {INFINITY, "inf."},
  };
  for (const auto& c : cases) EXPECT_EQ(format_step_real(c.v), c.text) << c.v;
  EXPECT_EQ(step_id_list({3, 45}), (std::vector<std::string>{"#3", "#45"}));
  std::string out;
  // Appends one CARTESIAN_POINT entity with the given id and name, ending in a line feed.
  write_step_point(out, 7, {1, -2, 0.5}, "p");
  EXPECT_EQ(out, "#7=CARTESIAN_POINT('p',(1.000000,-2.000000,0.500000));\n");
}

// ---------------------------------------------------------------- round trips

TEST(ExportRoundTrip, StepAndIgesGiveBackThePoints) {
  Model m;
  // These coordinates have more than six decimals, so the round trip can only be close, never
  // exact.
  const Vec3 pts[] = {{0, 0, 0}, {1234.5678, -98.7654321, 42}, {-0.0000004, 1e5, -3.25}, {7, 7, 7}};
  std::vector<u64> ids;
  for (const auto& p : pts) ids.push_back(*add_node(m, p));
  add_segment(m, ids[0], ids[1]);
  add_segment(m, ids[1], ids[2]);
  add_segment(m, ids[2], ids[0]);
  const u64 lone1 = *add_node(m, {-500.125, 250.5, 0.0000003});
  const std::vector<std::pair<Vec3, Vec3>> want_lines = {{pts[0], pts[1]}, {pts[1], pts[2]}, {pts[2], pts[0]}};
  // Isolated points come back in node order: pts[3] was added before lone1.
  const std::vector<Vec3> want_points = {pts[3], m.nodes[lone1].pos};
  // Six-decimal rounding errs by at most 5e-7 per coordinate, which stays well under this 1e-6
  // distance.
  const auto near = [](const Vec3& a, const Vec3& b) { return norm(a - b) <= 1e-6; };

  const auto step = read_step(write_step(m, "rt.stp", "2026-01-01T00:00:00"));
  ASSERT_TRUE(step.ok());
  // Curves come back in segment order, one per segment.
  ASSERT_EQ(step->curves.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& poly = std::get<curve::Polyline>(step->curves[i]).points;
    ASSERT_EQ(poly.size(), 2u);
    EXPECT_TRUE(near(poly[0], want_lines[i].first) && near(poly[1], want_lines[i].second)) << i;
  }
  ASSERT_EQ(step->points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(near(step->points[i], want_points[i])) << i;

  const auto iges = read_iges(write_iges(m, "rt.igs", "20260101.000000"));
  ASSERT_TRUE(iges.ok());
  ASSERT_EQ(iges->curves.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& l = std::get<curve::Line>(iges->curves[i]);
    EXPECT_TRUE(near(l.a, want_lines[i].first) && near(l.b, want_lines[i].second)) << i;
  }
  ASSERT_EQ(iges->points.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(near(iges->points[i], want_points[i])) << i;
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// ---------------------------------------------------------------- exchange with other programs

// The records of one section, columns 1 to `width` of each, in file order.
std::vector<std::string> section_records(const std::string& text, char section, std::size_t width) {
  // Keeps only full 80-column records whose column 73 (index 72) is the section letter. The width
  // cuts off the pointer and sequence columns, for example 64 for P records.
  std::vector<std::string> out;
  for (const auto& line : lines_of(text))
    if (line.size() == 80 && line[72] == section) out.push_back(line.substr(0, width));
  return out;
}

TEST(IgesExportRecords, NoNumberRunsOnIntoTheNextRecord) {
  // 300 segments with long coordinates (up to ±1e9 mm with six decimals),
  // whose parameter texts all need several records.
  Model m;
  std::uint64_t state = 12345;
  const auto next = [&] {
    // 64-bit linear congruential step. The top 53 bits divided by 2^53 give a double in [0, 1).
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;  // [0, 1)
  };
  std::vector<std::array<double, 6>> want;
  for (int i = 0; i < 300; ++i) {
    std::array<double, 6> c{};
    // The magnitude is 10^(1 + 8u), between 10 and 1e9, and the sign is random.
    for (double& v : c) v = (next() * 2 - 1) * std::pow(10.0, 1 + 8 * next());
    const u64 a = *add_node(m, {c[0], c[1], c[2]});
    const u64 b = *add_node(m, {c[3], c[4], c[5]});
    add_segment(m, a, b);
    want.push_back(c);
  }
  const std::string text = write_iges(m, "longues.igs", "20261213.075204");

  // Read as a program that takes each P record on its own: split columns
  // 1-64 at the delimiters; every field is a whole number, and the entity's
  // numbers follow one another across its records.
  std::vector<std::vector<double>> entities;
  std::size_t index = 0;
  bool open = false;
  for (const auto& record : section_records(text, 'P', 64)) {
    // Trailing blanks are padding, so trimming them exposes the record's last delimiter.
    std::string content = record;
    while (!content.empty() && content.back() == ' ') content.pop_back();
    ASSERT_FALSE(content.empty());
    // A record ending on anything but ',' or ';' means a number was split across two records.
    ASSERT_TRUE(content.back() == ',' || content.back() == ';') << "a field runs on: " << record;
    // A record starts a new entity only when the previous one closed with ';'.
    if (!open) entities.emplace_back();
    std::size_t start = 0;
    for (std::size_t k = 0; k < content.size(); ++k) {
      if (content[k] != ',' && content[k] != ';') continue;
      const std::string field = content.substr(start, k - start);
      const auto value = parse_decimal(field);
      ASSERT_TRUE(value) << "field «" << field << "» of " << record;
      entities.back().push_back(*value);
      start = k + 1;
    }
    open = content.back() == ',';
    ++index;
  }
  ASSERT_EQ(entities.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Entity type 110 plus six coordinates.
    ASSERT_EQ(entities[i].size(), 7u) << i;
    EXPECT_EQ(entities[i][0], 110.0);
    // Six decimals, nearest: within half a millionth and the spacing of doubles.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(entities[i][k + 1], want[i][k], 5e-7 + 1e-15 * std::abs(want[i][k])) << i << " " << k;
  }
  // The line counts of the directory follow the records.
  const auto d = section_records(text, 'D', 72);
  u64 pointer = 1;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Field 2 of the first D record is the parameter pointer, and field 4 of the second is the
    // line count. Pointers must follow on without gaps.
    EXPECT_EQ(iges_int_field(d[2 * i], 1), static_cast<std::int64_t>(pointer));
    pointer += static_cast<u64>(iges_int_field(d[2 * i + 1], 3));
  }
  // After the last entity, the pointer has passed every P record exactly once.
  EXPECT_EQ(pointer - 1, index);
  // And the file reads back.
  const auto r = read_iges(text);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->curves.size(), want.size());
  EXPECT_NEAR(std::get<curve::Line>(r->curves[17]).b[2], want[17][5], 5e-7 + 1e-15 * std::abs(want[17][5]));
}

TEST(IgesExportRecords, GlobalNumbersStayWhole) {
  // Whatever the name's length, the maximum coordinate (a number) is never
  // cut between two Global records; the reader finds the unit and the
  // points.
  Model m;
  const u64 a = *add_node(m, {-1234567.25, 0, 0});
  const u64 b = *add_node(m, {0, 0, 987654.5});
  add_segment(m, a, b);
  // Each length shifts where the Global text crosses the 72-column boundaries, moving the maximum
  // coordinate across every cut position.
  for (std::size_t length = 5; length <= 100; ++length) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".igs";
    const std::string text = write_iges(m, name, "20261213.075204");
    const auto g = section_records(text, 'G', 72);
    EXPECT_TRUE(std::any_of(g.begin(), g.end(), [](const std::string& r) {
      // 1234567.25 is the largest absolute coordinate. It must appear whole, either at the start
      // of a record or between two delimiters.
      return r.rfind("1234567.250000,", 0) == 0 || r.find(",1234567.250000,") != std::string::npos;
    }));
    for (const auto& line : lines_of(text)) EXPECT_EQ(line.size(), 80u);
    const auto r = read_iges(text);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->curves.size(), 1u);
    EXPECT_EQ(std::get<curve::Line>(r->curves[0]).a, (Vec3{-1234567.25, 0, 0}));
  }
  // Records end after a delimiter, or inside a Hollerith string that runs on.
  EXPECT_EQ(split_parameter_records("12,345,6789;", 7, false), (std::vector<std::string>{"12,345,", "6789;"}));
  // With false, a Hollerith string starts on a fresh record, and it is then cut inside its
  // characters only.
  EXPECT_EQ(split_parameter_records("1,5Habcde,2;", 5, false), (std::vector<std::string>{"1,", "5Habc", "de,2;"}));
  // With true, the string may begin after other fields in the same record.
  EXPECT_EQ(split_parameter_records("1,5Habcde,2;", 6, true), (std::vector<std::string>{"1,5Hab", "cde,2;"}));
  // The count 15 cannot be split from its 'H', so the record ends after "1234," and the closing
  // ';' goes alone.
  EXPECT_EQ(split_parameter_records("1234,15Habc;", 6, true), (std::vector<std::string>{"1234,", "15Habc", ";"}));
  // A number wider than the record is the one case cut inside its digits.
  EXPECT_EQ(split_parameter_records("123456789;", 4, false), (std::vector<std::string>{"1234", "5678", "9;"}));
}

TEST(ExportRoundTrip, EmptyModels) {
  const auto iges = parse_cad_file("vide.igs", write_iges(Model{}, "vide.igs", "20260101.000000"));
  ASSERT_TRUE(iges.ok()) << import_error_text(iges.error());
  EXPECT_TRUE(iges->curves.empty() && iges->points.empty() && iges->warnings.empty() && iges->unsupported.empty());
  // The solid-angle unit of the STEP file is no solid: no notice.
  const auto step = parse_cad_file("vide.stp", write_step(Model{}, "vide.stp", "2026-01-01T00:00:00"));
  ASSERT_TRUE(step.ok()) << import_error_text(step.error());
  EXPECT_TRUE(step->curves.empty() && step->points.empty() && step->unsupported.empty());
  EXPECT_TRUE(step->warnings.empty());
  // Nothing in the written STEP file is counted as a curve lying on a surface.
  EXPECT_EQ(step->surface_curves_skipped, 0u);
}

TEST(StepExportNames, NonAsciiNamesInTheFileFormAndBack) {
  struct Case {
    const char* name;   // UTF-8
    const char* field;  // as written in the file
  };
  const Case cases[] = {
      {"pont.stp", "pont.stp"},
      {"ch\xC3\xA2ssis \xC3\xA9t\xC3\xA9.stp", "ch\\X2\\00E2\\X0\\ssis \\X2\\00E9\\X0\\t\\X2\\00E9\\X0\\.stp"},
      {"\xCE\xB1\xCE\xB2\xE2\x80\x94x.stp", "\\X2\\03B103B22014\\X0\\x.stp"},
      {"\xF0\x9F\x98\x80 l'a\\b.stp", "\\X4\\0001F600\\X0\\ l''a\\\\b.stp"},
  };
  Model m;
  add_segment(m, *add_node(m, {0, 0, 0}), *add_node(m, {1, 0, 0}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = write_step(m, c.name, "2026-01-01T00:00:00");
    // Every byte of the written file must be below 0x80.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
    EXPECT_NE(text.find(std::string("FILE_NAME('") + c.field + "',"), std::string::npos);
    const std::string shape = std::string("WIREFRAME_SHAPE_REPRESENTATION('") + c.field + "',";
    ASSERT_NE(text.find(shape), std::string::npos);
    const auto map = parse_step_data(text);
    ASSERT_TRUE(map.ok());
    // With one segment, the ids run 101-102 for the points, 103 for the polyline and 104 for the
    // set, so #105 is the shape representation.
    const StepEntity* rep = map->find(105);
    ASSERT_TRUE(rep);
    // as_text must decode the escaped field back to the original UTF-8 name.
    EXPECT_EQ(as_text(rep->params[0]), c.name);
    const auto r = read_step(text);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->curves.size(), 1u);
    EXPECT_TRUE(r->warnings.empty());
  }
}

}  // namespace
}  // namespace corvane
