// The project-file writer: exact layout, number forms, escapes, the refusal
// of non-finite numbers, the round trip through the reader, and the same text
// handed over in pieces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/project/project.h"
#include "project_fixture.h"

namespace corvane {
namespace {

// Serializes and, on failure, records a test failure with the writer's message but carries on with
// an empty string, so the caller's comparison fails instead of the test stopping at a bad value
// access.
std::string save(const Model& m) {
  auto text = serialize_model(m);
  EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error().text());
  return text.ok() ? text.value() : std::string();
}

TEST(ProjectWrite, StartupModelReferenceText) {
  // A new model, then material row 1 ("Acier S355", identifier 1) and section
  // row 8 ("Tube Ø42.4×2.5", identifier 2): every map, list and setting in
  // the layout of the file.
  const std::string expected =
      "{\n"
      "  \"format_version\": 2,\n"
      "  \"next_id\": 3,\n"
      "  \"nodes\": {},\n"
      "  \"segments\": {},\n"
      "  \"sections\": {\n"
      "    \"2\": {\n"
      "      \"name\": \"Tube \xC3\x98" "42.4\xC3\x97" "2.5\",\n"
      "      \"shape\": {\n"
      "        \"RoundTube\": {\n"
      "          \"d\": 42.4,\n"
      "          \"t\": 2.5\n"
      "        }\n"
      "      },\n"
      "      \"color\": null,\n"
      "      \"material\": null\n"
      "    }\n"
      "  },\n"
      "  \"materials\": {\n"
      "    \"1\": {\n"
      "      \"name\": \"Acier S355\",\n"
      "      \"e\": 210000.0,\n"
      "      \"nu\": 0.3,\n"
      "      \"density\": 7.85e-9,\n"
      "      \"fy\": 355.0\n"
      "    }\n"
      "  },\n"
      "  \"cases\": {},\n"
      "  \"sensors\": [],\n"
      "  \"configurations\": [],\n"
      "  \"settings\": {\n"
      "    \"weld_tolerance\": 0.5,\n"
      "    \"arc_sagitta\": 1.0,\n"
      "    \"default_subdivisions\": 4,\n"
      "    \"mesh_size\": null,\n"
      "    \"shear_deformation\": true,\n"
      "    \"gravity\": [\n"
      "      0.0,\n"
      "      0.0,\n"
      "      -9810.0\n"
      "    ],\n"
      "    \"default_material\": null\n"
      "  },\n"
      "  \"revision\": 2\n"
      "}";
  // The length pins the literal itself, so an accidental edit of the expected text shows up here.
  // The string is split after \x98 and \x97 because a hex escape would otherwise take in the
  // following digits 4 and 2 as part of its value.
  ASSERT_EQ(expected.size(), 757u);
  EXPECT_EQ(save(test::startup_model()), expected);
}

// Each value goes through weld_tolerance alone. The table shows the writer's forms: shortest
// digits that read back exactly (0.1 + 0.2 keeps its 17 digits), ".0" on whole numbers, plain
// decimals from 1e-5 up to 1e15, exponents below and above, with "+" only on positive exponents.
TEST(ProjectWrite, NumberForms) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.0, "12.0"},
      {-9810.0, "-9810.0"},
      {0.5, "0.5"},
      {123456.789, "123456.789"},
      {0.0125, "0.0125"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1e-9, "1e-9"},
      {7.85e-9, "7.85e-9"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {-1.25e-300, "-1.25e-300"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Model m;
    m.settings.weld_tolerance = c.value;
    const std::string text = save(m);
    // The trailing ",\n" makes the match cover the whole number; without it "0.0" would also be
    // found inside "0.0125".
    EXPECT_NE(text.find(std::string("\"weld_tolerance\": ") + c.text + ",\n"), std::string::npos);
    // Read back, the number is the same 64-bit value, sign of zero included.
    const auto back = deserialize_model(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    // Bytes are compared because -0.0 == 0.0 holds for doubles, so only memcmp tells the two zeros
    // apart.
    EXPECT_EQ(std::memcmp(&back->settings.weld_tolerance, &c.value, sizeof(double)), 0);
  }
}

TEST(ProjectWrite, StringEscapes) {
  Model m;
  // The name holds a quote, a backslash, the five controls with short escapes, two other controls,
  // DEL and non-ASCII characters.
  Material mat{"\"q\" \\ \b\f\n\r\t \x01\x1f \x7f é ✓", 1, 2, 3, 4};
  add_material(m, mat);
  const std::string text = save(m);
  EXPECT_NE(text.find(R"("name": "\"q\" \\ \b\f\n\r\t \u0001\u001f )" "\x7f" " é ✓\""), std::string::npos) << text;
  const auto back = deserialize_model(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->materials.at(1).name, mat.name);
}

TEST(ProjectWrite, MapsInNumericOrderAndEveryFieldWritten) {
  // Identifiers 2, 10 and 9 read in that order come out as 2, 9, 10; a
  // segment given without its optional members is written with all nine.
  const std::string doc = R"({"format_version":2,"next_id":11,
    "nodes":{"2":{"pos":[0,0,0]},"10":{"pos":[1,0,0]},"9":{"pos":[2,0,0]}},
    "segments":{"4":{"a":2,"b":9,"orientation":"Auto","subdivisions":1}},
    "sections":{},"materials":{},"cases":{},
    "settings":{"weld_tolerance":0.5,"arc_sagitta":1,"default_subdivisions":4,"shear_deformation":true,"gravity":[0,0,-9810]}})";
  const auto m = deserialize_model(doc);
  ASSERT_TRUE(m.ok()) << m.error().text();
  const std::string text = save(*m);
  // Only p10 is asserted to be found. A missing "2" or "9" key still fails one of the two
  // orderings that follow, since npos is larger than any position.
  const auto p2 = text.find("\"2\": {"), p9 = text.find("\"9\": {"), p10 = text.find("\"10\": {");
  ASSERT_NE(p10, std::string::npos);
  EXPECT_LT(p2, p9);
  EXPECT_LT(p9, p10);
  // The four-space indent places the record inside the segments map. The missing section, material
  // and source come out as null, and disabled and rigid come out as false, in this fixed order.
  EXPECT_NE(text.find("    \"4\": {\n"
                      "      \"a\": 2,\n"
                      "      \"b\": 9,\n"
                      "      \"section\": null,\n"
                      "      \"material\": null,\n"
                      "      \"orientation\": \"Auto\",\n"
                      "      \"subdivisions\": 1,\n"
                      "      \"source\": null,\n"
                      "      \"disabled\": false,\n"
                      "      \"rigid\": false\n"
                      "    }\n"),
            std::string::npos)
      << text;
  // Lists left out of the input are written empty, and a missing revision is read as 0.
  EXPECT_NE(text.find("\"sensors\": [],\n  \"configurations\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"revision\": 0\n}"), std::string::npos);
}

TEST(ProjectWrite, RichModelRoundTrip) {
  const Model m = test::rich_model();
  const std::string text = save(m);
  const auto back = load_project(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, m);
  // Saving the model read back must give the same bytes, so the text depends only on the model.
  EXPECT_EQ(save(*back), text);
  // Forms that only this model shows.
  EXPECT_NE(text.find("\"Roll\": 0.25"), std::string::npos);
  EXPECT_NE(text.find("\"frame\": \"Local\""), std::string::npos);
  EXPECT_NE(text.find("\"name\": \"Perso \\\"spécial\\\"\\nligne 2\\t\\u0001\\\\\""), std::string::npos);
  // In a support's dof list, null marks a component with no value, and -0.0 keeps its sign.
  EXPECT_NE(text.find("\"dof\": [\n            null,\n            -0.0,\n            2.0,\n"), std::string::npos);
  // The largest 64-bit revision is written digit for digit. A double cannot hold 2^64 − 1 exactly,
  // so the writer does not pass it through floating point.
  EXPECT_NE(text.find("\"revision\": 18446744073709551615\n}"), std::string::npos);
}

// The place is written as map key and member names joined by dots, list indices in brackets, and
// the name of the variant alternative for shapes, orientations and loads.
TEST(ProjectWrite, NonFiniteNumbersAreRefusedWithTheirPlace) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* where;
    void (*spoil)(Model&, double);
    double value;
  };
  // rich_model: joints 3-5, segments 6-8, sections 2 and 9-14, cases 16 and 17.
  const Case cases[] = {
      {"nodes.4.pos[1]", [](Model& m, double v) { m.nodes.at(4).pos[1] = v; }, nan},
      {"segments.6.orientation.Roll", [](Model& m, double v) { m.segments.at(6).orientation = orientation::Roll{v}; }, inf},
      {"segments.7.orientation.RefVector[0]",
       [](Model& m, double v) { m.segments.at(7).orientation = orientation::RefVector{{v, 0, 1}}; }, -inf},
      {"sections.2.shape.RoundTube.d", [](Model& m, double v) { m.sections.at(2).shape = shape::RoundTube{v, 1}; }, nan},
      {"sections.13.shape.Custom.props.stress_points[1][0]",
       [](Model& m, double v) { std::get<shape::Custom>(m.sections.at(13).shape).props.stress_points[1].first = v; },
       inf},
      {"sections.13.shape.Custom.props.wt",
       [](Model& m, double v) { std::get<shape::Custom>(m.sections.at(13).shape).props.wt = v; }, nan},
      {"materials.1.density", [](Model& m, double v) { m.materials.at(1).density = v; }, nan},
      {"cases.16.supports[1].dof[2]", [](Model& m, double v) { m.cases.at(16).supports[1].dof[2] = v; }, inf},
      {"cases.16.loads[2].Distributed.f[2]",
       [](Model& m, double v) { std::get<load::Distributed>(m.cases.at(16).loads[2]).f[2] = v; }, nan},
      {"cases.16.loads[1].NodalMoment.m[0]",
       [](Model& m, double v) { std::get<load::NodalMoment>(m.cases.at(16).loads[1]).m[0] = v; }, nan},
      {"settings.gravity[2]", [](Model& m, double v) { m.settings.gravity[2] = v; }, -inf},
      {"settings.weld_tolerance", [](Model& m, double v) { m.settings.weld_tolerance = v; }, nan},
  };
  const Model base = test::rich_model();
  // These checks come first so that a changed fixture fails here with a message. Otherwise
  // std::get or at in the spoilers would throw.
  ASSERT_TRUE(std::holds_alternative<shape::Custom>(base.sections.at(13).shape));
  ASSERT_EQ(base.cases.count(16), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case spoils its own copy, so each refusal comes from exactly one value.
    Model m = base;
    c.spoil(m, c.value);
    const auto text = serialize_model(m);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().text(),
              std::string("Valeur non finie dans le modèle (") + c.where + ") — projet non enregistré");
    // Shown on saving as a project-file error.
    EXPECT_EQ(ProjectError{ProjectError::Json{text.error()}}.text(),
              std::string("Fichier projet invalide : Valeur non finie dans le modèle (") + c.where +
                  ") — projet non enregistré");
  }
}

TEST(ProjectWrite, NonFiniteOptionalMeshSizeIsWrittenAsNone) {
  Model m;
  // Unlike the required numbers, a non-finite optional mesh size is not refused. It is written as
  // null and reads back empty.
  m.settings.mesh_size = std::numeric_limits<double>::infinity();
  const std::string text = save(m);
  EXPECT_NE(text.find("\"mesh_size\": null,"), std::string::npos);
  const auto back = load_project(text);
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->settings.mesh_size.has_value());
}

// A frame large enough for its text to run over many pieces: a zigzag of
// joints and segments, each loaded in one case.
Model long_frame(int joints) {
  // Built on rich_model, so the long text also carries every record form, with section 2 from the
  // fixture available for the new segments.
  Model m = test::rich_model();
  LoadCase loads{"Charges réparties", {}, {}, false, {}, true};
  u64 previous = *add_node(m, {0.0, 0.0, 0.0});
  for (int i = 1; i < joints; ++i) {
    // The x coordinate advances 1000 per joint, and y alternates between 0 and 750, so no three
    // consecutive joints are collinear. 3000 joints give 2999 segments.
    const u64 next = *add_node(m, {1000.0 * i, (i % 2) * 750.0, 0.0});
    const u64 seg = *add_segment(m, previous, next);
    m.segments[seg].section = 2;
    // Each segment gets its own downward load of −1.5·i, so no two loads in the text are the same.
    loads.loads.push_back(load::Distributed{seg, {0.0, 0.0, -1.5 * i}, LoadFrame::Global});
    previous = next;
  }
  add_case(m, loads);
  return m;
}

// Collects what the writer hands over. The sink's return value tells the writer whether to go on.
struct Pieces {
  std::vector<std::string> taken;
  std::size_t stop_after = SIZE_MAX;  // pieces taken before the sink says stop
  TextSink sink() {
    return [this](std::string_view piece) {
      taken.emplace_back(piece);
      // With stop_after = 1, the first piece makes size 1, 1 < 1 is false, and the writer is told
      // to stop after that piece.
      return taken.size() < stop_after;
    };
  }
  std::string joined() const {
    std::string out;
    for (const auto& p : taken) out += p;
    return out;
  }
};

TEST(ProjectWrite, PiecesMakeTheSameText) {
  struct Row {
    const char* name;
    Model model;
    bool several;  // the text runs over more than one piece
  };
  const Row rows[] = {
      {"new project", test::startup_model(), false},
      {"every record form", test::rich_model(), false},
      {"3000 joints", long_frame(3000), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Pieces pieces;
    const auto handed = serialize_model(r.model, pieces.sink());
    ASSERT_TRUE(handed.ok()) << handed.error().text();
    EXPECT_EQ(pieces.joined(), save(r.model));
    // The two fixtures fit in a single piece, while the 3000-joint frame must be split.
    EXPECT_EQ(pieces.taken.size() > 1, r.several) << pieces.taken.size();
    // Each piece is handed over once it has passed 64 KiB, at the next member.
    for (const std::string& p : pieces.taken) {
      EXPECT_FALSE(p.empty());
      // The 256 bytes past 64 KiB leave room for the member that carries a piece over the
      // threshold before it is handed over.
      EXPECT_LE(p.size(), (std::size_t{64} << 10) + 256);
    }
  }
}

TEST(ProjectWrite, PiecesStopWhenTheSinkSaysSoAndRefuseNonFiniteNumbers) {
  const Model big = long_frame(3000);
  Pieces first_only;
  first_only.stop_after = 1;
  // A stop requested by the sink is not an error: the writer still reports success.
  ASSERT_TRUE(serialize_model(big, first_only.sink()).ok());
  ASSERT_EQ(first_only.taken.size(), 1u);
  // rfind(x, 0) == 0 tests that the first piece is a prefix of the whole text.
  EXPECT_EQ(save(big).rfind(first_only.taken[0], 0), 0u);  // the text's beginning

  Model spoiled = big;
  // The last node has the highest identifier, so the NaN is reached late in the nodes map. Even
  // so, the piecewise writer must give the same error as the one-shot writer, and that error names
  // the node's place.
  spoiled.nodes.rbegin()->second.pos[2] = std::numeric_limits<double>::quiet_NaN();
  Pieces pieces;
  const auto handed = serialize_model(spoiled, pieces.sink());
  ASSERT_FALSE(handed.ok());
  EXPECT_EQ(handed.error(), serialize_model(spoiled).error());
  EXPECT_NE(handed.error().text().find("nodes."), std::string::npos);
}

}  // namespace
}  // namespace corvane
