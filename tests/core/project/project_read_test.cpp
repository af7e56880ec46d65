// The project-file reader and load_project: accepted forms, the exact texts
// and positions of errors, the differences between the direct reading
// (version 2) and the tree reading (versions 0 and 1), and the migration.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <tuple>

#include "core/project/project.h"
#include "project_fixture.h"

namespace corvane {
namespace {

// A small valid document of the given version, on one line.
std::string base_doc(int version = 2) {
  // Holds every member the reading requires, with empty maps and the five settings fields;
  // mesh_size and default_material are left out.
  return R"({"format_version":)" + std::to_string(version) +
         R"(,"next_id":1,"nodes":{},"segments":{},"sections":{},"materials":{},"cases":{},)"
         R"("settings":{"weld_tolerance":0.5,"arc_sagitta":1.0,"default_subdivisions":4,)"
         R"("shear_deformation":true,"gravity":[0,0,-9810]}})";
}

// base_doc with `from` replaced by `to` (which must be found).
std::string edit(std::string doc, std::string_view from, std::string_view to) {
  // Replaces only the first match. On a miss it records a failure and returns the text unchanged.
  const auto k = doc.find(from);
  if (k == std::string::npos) ADD_FAILURE() << "not in document: " << from;
  else doc.replace(k, from.size(), to);
  return doc;
}
std::string v2(std::string_view from, std::string_view to) { return edit(base_doc(2), from, to); }
std::string v1(std::string_view from, std::string_view to) { return edit(base_doc(1), from, to); }

// Test documents mark the expected error position with '@', placed right
// after the last byte counted: the line is 1 + the line breaks before the
// mark, the column the number of bytes between the line's start and the mark.
struct Marked {
  std::string text;
  std::string at;  // " at line L column C", or empty without a mark
};
Marked mark(std::string_view doc) {
  Marked m;
  const auto k = doc.find('@');
  m.text = std::string(doc);
  if (k == std::string_view::npos) return m;
  m.text.erase(k, 1);
  // start is the offset just after the last line break before the mark, so the column is counted
  // in bytes from there.
  std::size_t line = 1, start = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (doc[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  m.at = " at line " + std::to_string(line) + " column " + std::to_string(k - start);
  return m;
}

// Returns a fixed text on success, so a document that should fail shows up plainly in the
// comparison.
std::string load_error(const std::string& text) {
  const auto r = load_project(text);
  if (r.ok()) return "(read without error)";
  return r.error().text();
}

Model load_ok(const std::string& text) {
  auto r = load_project(text);
  EXPECT_TRUE(r.ok()) << r.error().text();
  // On failure the test is already marked failed; an empty Model is returned so the caller's
  // checks can still run.
  return r.ok() ? r.value() : Model{};
}

struct ErrorCase {
  const char* what;
  std::string doc;  // with '@' at the expected position, if the error has one
  std::string message;
};

void check_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Marked m = mark(c.doc);
    // Every read error is reported with the same French prefix, then the message, then the
    // position when there is one.
    EXPECT_EQ(load_error(m.text), "Fichier projet invalide : " + c.message + m.at);
  }
}

// A first pass checks only that the text is one object with a valid version field. Even so, the
// whole text must be valid syntax: the last row fails at "tru", far from the version. A version
// written as 2e0 or −0 counts as a floating-point number, not a u32.
TEST(ProjectRead, VersionProbeErrors) {
  check_errors({
      {"byte order mark", "\xEF@\xBB\xBF" + base_doc(), "expected value"},
      {"empty text", "@", "EOF while parsing a value"},
      {"empty object", "{}@", "missing field `format_version`"},
      {"other members only", R"({"next_id":1,"nodes":{}}@)", "missing field `format_version`"},
      {"null", "null@", "invalid type: null, expected struct VersionProbe"},
      {"number", "12@", "invalid type: integer `12`, expected struct VersionProbe"},
      {"empty array", "[]@", "invalid length 0, expected struct VersionProbe with 1 element"},
      {"array of two", "[2, 5@]", "trailing characters"},
      {"text after the document", base_doc() + " x@", "trailing characters"},
      {"fractional version", R"({"format_version":2.5@})", "invalid type: floating point `2.5`, expected u32"},
      {"exponent version", R"({"format_version":2e0@})", "invalid type: floating point `2.0`, expected u32"},
      {"minus zero version", R"({"format_version":-0@})", "invalid type: floating point `-0.0`, expected u32"},
      {"negative version", R"({"format_version":-1@})", "invalid value: integer `-1`, expected u32"},
      {"version beyond u32", R"({"format_version":4294967296@})",
       "invalid value: integer `4294967296`, expected u32"},
      {"version as text", R"({"format_version":"2"@})", "invalid type: string \"2\", expected u32"},
      {"escaped text in a message", R"({"format_version":"a\"b\n\u0001"@})",
       R"(invalid type: string "a\"b\n\u{1}", expected u32)"},
      {"version repeated", R"({"format_version":1,"format_version"@:1})", "duplicate field `format_version`"},
      {"syntax error far from the version", v1(R"("cases":{})", R"("cases":{"1":tru}@)"), "expected ident"},
  });
}

// A version above 2 is refused with the version found and the highest one read, before any other
// member is looked at, so the nonsense nodes value is never reported.
TEST(ProjectRead, UnsupportedVersion) {
  EXPECT_EQ(load_error(v2(R"("format_version":2)", R"("format_version":3)")),
            "Version de fichier 3 non prise en charge (max 2)");
  // Refused before anything else is looked at.
  EXPECT_EQ(load_error(R"({"format_version":4294967295,"nodes":"nonsense"})"),
            "Version de fichier 4294967295 non prise en charge (max 2)");
  const auto r = load_project(R"({"format_version":7})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (ProjectError{ProjectError::UnsupportedVersion{7, 2}}));
  EXPECT_EQ((ProjectError{ProjectError::Io{"Permission non accordée"}}.text()),
            "Erreur d'accès au fichier : Permission non accordée");
}

TEST(ProjectRead, SyntaxErrors) {
  // An extra member "x" opens each document; the reading skips unknown members, so only the syntax
  // error counts.
  const std::string head = R"({"format_version":2,"x":)";
  check_errors({
      {"missing colon", R"({"format_version" 2@})", "expected `:`"},
      {"missing comma in object", R"({"format_version":2 "@next_id":1})", "expected `,` or `}`"},
      {"missing comma in array", head + "[1 2@]}", "expected `,` or `]`"},
      {"misspelt null", head + "nulx@}", "expected ident"},
      {"no value", head + "}@", "expected value"},
      {"key not a string", "{1@:2}", "key must be a string"},
      {"trailing comma in array", head + "[1,]@}", "trailing comma"},
      {"trailing comma in object", head + R"({"a":1,}@})", "trailing comma"},
      {"unknown escape", head + R"("a\q@"})", "invalid escape"},
      {"raw control character", head + "\"a\x01@\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"raw line break in a string", head + "\"a\n@\"}",
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {"lone trailing surrogate", head + R"("\udc00@"})", "lone leading surrogate in hex escape"},
      {"leading surrogate then another escape", head + R"("\ud800\u0041@"})", "lone leading surrogate in hex escape"},
      {"leading surrogate alone", head + R"("\ud800x@"})", "unexpected end of hex escape"},
      {"bad hex digit", head + R"("\u12x@4"})", "invalid escape"},
      {"leading zero", head + "01@}", "invalid number"},
      {"no digit after the point", head + "1.e@5}", "invalid number"},
      {"no digit after the exponent", head + "1e+x@}", "invalid number"},
      {"minus alone", head + "-a@}", "invalid number"},
      {"number beyond a double", head + "-1e400@}", "number out of range"},
      {"end inside an array", head + "[1,2@", "EOF while parsing a list"},
      {"end inside an object", head + R"({"a":1@)", "EOF while parsing an object"},
      {"end inside a string", head + R"("abc@)", "EOF while parsing a string"},
      {"end where a value is due", head + "@", "EOF while parsing a value"},
      {"end inside an escape", head + R"("\u12@)", "EOF while parsing a string"},
      {"lines and columns", "{\n  \"format_version\": 2,\n  \"x\": [\n    1,\n    2,\n  ]@\n}", "trailing comma"},
  });
  // Tiny numbers are not out of range: they read as zero of their sign.
  const Model m = load_ok(v2(R"("weld_tolerance":0.5)", R"("weld_tolerance":-1e-400)"));
  EXPECT_EQ(m.settings.weld_tolerance, 0.0);
  EXPECT_TRUE(std::signbit(m.settings.weld_tolerance));
}

TEST(ProjectRead, NestingLimit) {
  // The top-level object is the first level; 126 nested arrays bring the
  // deepest to 127, which is read; one more is refused at its bracket.
  auto doc = [](int arrays) {
    return R"({"format_version":2,"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
           R"(,"next_id":1,"nodes":{},"segments":{},"sections":{},"materials":{},"cases":{},)"
           R"("settings":{"weld_tolerance":0.5,"arc_sagitta":1,"default_subdivisions":4,)"
           R"("shear_deformation":true,"gravity":[0,0,-9810]}})";
  };
  // 126 arrays inside the top-level object make 127 levels, which is accepted.
  load_ok(doc(126));
  const std::string deep = doc(127);
  // The first ']' directly follows the last '['. The prefix "{"format_version":2,"x":" is 24
  // bytes, so the 127 brackets take offsets 24 to 150, and the error points at column 151, just
  // after the 127th.
  const std::size_t last_bracket = deep.find(']') - 1;
  EXPECT_EQ(load_error(deep), "Fichier projet invalide : recursion limit exceeded at line 1 column " +
                                  std::to_string(last_bracket + 1));
  // The same limit holds when an old document is read into a tree.
  std::string old = doc(127);
  // 18 is the byte length of "format_version" in quotes plus its colon and digit.
  old.replace(old.find("\"format_version\":2"), 18, "\"format_version\":1");
  EXPECT_EQ(load_error(old), "Fichier projet invalide : recursion limit exceeded at line 1 column " +
                                 std::to_string(last_bracket + 1));
}

// In version 2 each record may be an object or an array of its fields in order, and errors point
// just after the offending value. A segment array of 10 fails at the extra element, while 6
// elements is too short.
TEST(ProjectRead, RecordErrorsDirectReading) {
  check_errors({
      {"repeated next_id", v2(R"("next_id":1,)", R"("next_id":1,"next_id"@:2,)"), "duplicate field `next_id`"},
      {"unknown orientation",
       v2(R"("segments":{})", R"("segments":{"1":{"a":1,"b":2,"orientation":"Rol"@,"subdivisions":1}})"),
       "unknown variant `Rol`, expected one of `Auto`, `Roll`, `RefVector`"},
      {"orientation Roll given as text",
       v2(R"("segments":{})", R"("segments":{"1":{"a":1,"b":2,"orientation":"Roll"@,"subdivisions":1}})"),
       "invalid type: unit variant, expected newtype variant"},
      {"Auto holding a value",
       v2(R"("segments":{})", R"("segments":{"1":{"a":1,"b":2,"orientation":{"Auto":0@},"subdivisions":1}})"),
       "invalid type: integer `0`, expected unit"},
      {"segment without subdivisions",
       v2(R"("segments":{})", R"("segments":{"1":{"a":1,"b":2,"orientation":"Auto"}@})"),
       "missing field `subdivisions`"},
      {"disabled given as null",
       v2(R"("segments":{})",
          R"("segments":{"1":{"a":1,"b":2,"orientation":"Auto","subdivisions":1,"disabled":null@}})"),
       "invalid type: null, expected a boolean"},
      {"segment array too short", v2(R"("segments":{})", R"("segments":{"1":[1,2,null,null,"Auto",1]@})"),
       "invalid length 6, expected struct Segment with 9 elements"},
      {"segment array too long",
       v2(R"("segments":{})", R"("segments":{"1":[1,2,null,null,"Auto",1,null,false,false,1@]})"),
       "trailing characters"},
      {"sensors null", v2(R"("cases":{},)", R"("cases":{},"sensors":null@,)"),
       "invalid type: null, expected a sequence"},
      {"sensor of one element", v2(R"("cases":{},)", R"("cases":{},"sensors":[["a"]@],)"),
       "invalid length 1, expected struct Sensor with 2 elements"},
      {"sensor node as a fraction", v2(R"("cases":{},)", R"("cases":{},"sensors":[{"name":"a","node":1.5@}],)"),
       "invalid type: floating point `1.5`, expected u64"},
      {"configuration without its set", v2(R"("cases":{},)", R"("cases":{},"configurations":[{"name":"c"}@],)"),
       "missing field `deactivated`"},
      {"gravity of two", v2("[0,0,-9810]", "[0,-9810]@"), "invalid length 2, expected an array of length 3"},
      {"gravity of four", v2("[0,0,-9810]", "[0,0,-9810,1@]"), "trailing characters"},
      {"settings as a short sequence", v2(R"("settings":{)", R"("settings":[0.5,1.0,4,null]@,"x":{)"),
       "invalid length 4, expected struct ModelSettings with 7 elements"},
      {"settings missing", edit(base_doc(), R"(,"settings":{"weld_tolerance":0.5,"arc_sagitta":1.0,"default_subdivisions":4,"shear_deformation":true,"gravity":[0,0,-9810]}})", "}@"),
       "missing field `settings`"},
      {"null for a float", v2(R"("weld_tolerance":0.5)", R"("weld_tolerance":null@)"),
       "invalid type: null, expected f64"},
      {"text for a float", v2(R"("weld_tolerance":0.5)", R"("weld_tolerance":"0.5"@)"),
       "invalid type: string \"0.5\", expected f64"},
      {"fractional subdivisions", v2(R"("default_subdivisions":4)", R"("default_subdivisions":4.5@)"),
       "invalid type: floating point `4.5`, expected u32"},
      {"next_id beyond u64", v2(R"("next_id":1)", R"("next_id":18446744073709551616@)"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
      {"identifier key not a number", v2(R"("nodes":{})", R"("nodes":{"@x1":{"pos":[0,0,0]}})"),
       "invalid value: expected key to be a number in quotes"},
      {"identifier key with an escape", v2(R"("nodes":{})", R"("nodes":{"@\u0031":{"pos":[0,0,0]}})"),
       "invalid value: expected key to be a number in quotes"},
      {"identifier key with characters after the number", v2(R"("nodes":{})", R"("nodes":{"1x@":{"pos":[0,0,0]}})"),
       "expected `\"`"},
      {"negative identifier key", v2(R"("nodes":{})", R"("nodes":{"-1@":{"pos":[0,0,0]}})"),
       "invalid value: integer `-1`, expected u64"},
      {"identifier key with leading zeros", v2(R"("nodes":{})", R"("nodes":{"00@7":{"pos":[0,0,0]}})"),
       "invalid number"},
      {"fractional identifier key", v2(R"("nodes":{})", R"("nodes":{"1.5@":{"pos":[0,0,0]}})"),
       "invalid type: floating point `1.5`, expected u64"},
      {"shape as a bare name",
       v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":"RoundTube"}@})"),
       "invalid type: unit variant, expected struct variant"},
      {"shape with a misspelt name",
       v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"roundTube"@:{"d":1,"t":1}}}})"),
       "unknown variant `roundTube`, expected one of `RoundTube`, `RoundBar`, `RectTube`, `RectBar`, `IBeam`, "
       "`Custom`"},
      {"shape with two variants",
       v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"RoundBar":{"d":1}@,"IBeam":{}}}})"),
       "expected value"},
      {"shape array too short",
       v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"IBeam":[100,55,4.1]@}}})"),
       "invalid length 3, expected struct variant SectionShape::IBeam with 4 elements"},
      {"shape variant neither object nor array",
       v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"RoundBar":5@}}})"),
       "invalid type: integer `5`, expected struct variant SectionShape::RoundBar"},
      {"colour component above 255",
       v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"RoundBar":{"d":1}},"color":[256@,0,0]}})"),
       "invalid value: integer `256`, expected u8"},
      {"colour of two", v2(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"RoundBar":{"d":1}},"color":[255,0]@}})"),
       "invalid length 2, expected an array of length 3"},
      {"stress point of one number",
       v2(R"("sections":{})",
          R"("sections":{"1":{"name":"s","shape":{"Custom":{"props":[1,1,1,1,1,1,1,1,1,[[1]@],false]}}}})"),
       "invalid length 1, expected a tuple of size 2"},
      {"material without fy", v2(R"("materials":{})", R"("materials":{"1":{"name":"m","e":1,"nu":0.3,"density":1}@})"),
       "missing field `fy`"},
      {"support dof of five", v2(R"("cases":{})", R"("cases":{"1":{"name":"c","supports":[{"node":1,"dof":[0,0,0,null,null]@}],"loads":[],"self_weight":false,"deactivated":[],"enabled":true}})"),
       "invalid length 5, expected an array of length 6"},
      {"load of an unknown kind", v2(R"("cases":{})", R"("cases":{"1":{"name":"c","supports":[],"loads":[{"Force"@:{}}],"self_weight":false,"deactivated":[],"enabled":true}})"),
       "unknown variant `Force`, expected one of `NodalForce`, `NodalMoment`, `Distributed`"},
      {"frame misspelt", v2(R"("cases":{})", R"("cases":{"1":{"name":"c","supports":[],"loads":[{"Distributed":{"segment":1,"f":[0,0,1],"frame":"global"@}}],"self_weight":false,"deactivated":[],"enabled":true}})"),
       "unknown variant `global`, expected `Global` or `Local`"},
      {"frame holding a value", v2(R"("cases":{})", R"("cases":{"1":{"name":"c","supports":[],"loads":[{"Distributed":{"segment":1,"f":[0,0,1],"frame":{"Local":1@}}}],"self_weight":false,"deactivated":[],"enabled":true}})"),
       "invalid type: integer `1`, expected unit"},
      {"load as a number", v2(R"("cases":{})", R"("cases":{"1":{"name":"c","supports":[],"loads":[5@],"self_weight":false,"deactivated":[],"enabled":true}})"),
       "expected value"},
      {"case without enabled", v2(R"("cases":{})", R"("cases":{"1":{"name":"c","supports":[],"loads":[],"self_weight":false,"deactivated":[]}@})"),
       "missing field `enabled`"},
  });
}

// Accepted in version 2: records as arrays with trailing fields left out (segments of 8 and 7
// elements), members in any order, unknown members ignored even when nested, unit variants given
// as {"Auto":null} or {"Local":null}, and repeated set entries collapsed ([5,3,5] gives {3, 5}).
TEST(ProjectRead, AcceptedFormsDirectReading) {
  const std::string doc = v2(
      R"("nodes":{},"segments":{},"sections":{},"materials":{},"cases":{},)",
      R"("nodes":{"2":{"pos":[0,0,0],"extra":{"deep":[1,{"x":null}]}},"10":[[1,2,3]],"9":{"pos":[1e2,-0.5,3]}},)"
      R"("segments":{"5":[2,9,null,7,{"Auto":null},3,"s",true],"6":[2,10,1,null,{"RefVector":[0,0,1]},1,null],)"
      R"("7":{"b":10,"a":9,"orientation":{"Roll":0},"subdivisions":2,"unknown":true}},)"
      R"("sections":{"1":["Plat",{"RectBar":[30,5]}],"3":{"name":"c","shape":{"Custom":{"props":[1,2,3,4,5,6,7,8,9,[[1,2],[3,4]],true]}},"color":null}},)"
      R"("materials":{"7":["Inox",193000,0.29,8e-9,210]},)"
      R"("cases":{"4":["c",[[1,[0,null,0,null,null,null]]],[{"NodalForce":[2,[0,0,-1]]},)"
      R"({"Distributed":{"segment":5,"f":[1,2,3],"frame":{"Local":null}}}],true,[5,3,5],false]},)"
      R"("sensors":[["s",2]],"configurations":[["k",[6,6]]],)");
  const Model m = load_ok(doc);
  ASSERT_EQ(m.nodes.size(), 3u);
  EXPECT_EQ(m.nodes.at(10).pos, (Vec3{1, 2, 3}));
  EXPECT_EQ(m.nodes.at(9).pos, (Vec3{100, -0.5, 3}));
  EXPECT_EQ(m.segments.at(5).material, 7u);
  EXPECT_EQ(m.segments.at(5).source, "s");
  EXPECT_TRUE(m.segments.at(5).disabled);
  EXPECT_FALSE(m.segments.at(5).rigid);
  EXPECT_TRUE(std::holds_alternative<orientation::Auto>(m.segments.at(5).orientation));
  EXPECT_EQ(m.segments.at(6).section, 1u);
  EXPECT_FALSE(m.segments.at(6).disabled);
  EXPECT_EQ(m.segments.at(7).a, 9u);
  EXPECT_EQ(m.segments.at(7).orientation, BeamOrientation(orientation::Roll{0.0}));
  EXPECT_EQ(m.sections.at(1).shape, SectionShape(shape::RectBar{30, 5}));
  EXPECT_FALSE(m.sections.at(1).color.has_value());
  EXPECT_FALSE(m.sections.at(1).material.has_value());
  const auto& props = std::get<shape::Custom>(m.sections.at(3).shape).props;
  EXPECT_EQ(props.stress_points, (std::vector<std::pair<double, double>>{{1, 2}, {3, 4}}));
  EXPECT_TRUE(props.circular);
  EXPECT_EQ(m.materials.at(7).nu, 0.29);
  const LoadCase& c = m.cases.at(4);
  ASSERT_EQ(c.supports.size(), 1u);
  EXPECT_EQ(c.supports[0].dof[0], 0.0);
  EXPECT_FALSE(c.supports[0].dof[1].has_value());
  EXPECT_EQ(c.loads[1], Load(load::Distributed{5, {1, 2, 3}, LoadFrame::Local}));
  EXPECT_EQ(c.deactivated, (std::set<u64>{3, 5}));
  EXPECT_TRUE(c.self_weight);
  EXPECT_FALSE(c.enabled);
  EXPECT_EQ(m.sensors, (std::vector<Sensor>{{"s", 2}}));
  EXPECT_EQ(m.configurations[0].deactivated, (std::set<u64>{6}));
  // Loading this text leaves revision at 0, and the optional settings absent from the text stay
  // empty.
  EXPECT_EQ(m.revision, 0u);
  EXPECT_FALSE(m.settings.mesh_size.has_value());
  EXPECT_FALSE(m.settings.default_material.has_value());
  // next_id was 1: it is raised above the largest identifier held (10).
  EXPECT_EQ(m.next_id, 11u);
}

// The unknown key "x" may repeat with different value types in both versions, since it is skipped.
TEST(ProjectRead, RepeatedKeys) {
  // A repeated identifier keeps its last entry in both readings; a repeated
  // field is refused in version 2 and keeps its last value in version 1.
  const std::string nodes = R"("nodes":{"1":{"pos":[1,1,1]},"1":{"pos":[2,2,2]}})";
  EXPECT_EQ(load_ok(v2(R"("nodes":{})", nodes)).nodes.at(1).pos, (Vec3{2, 2, 2}));
  EXPECT_EQ(load_ok(v1(R"("nodes":{})", nodes)).nodes.at(1).pos, (Vec3{2, 2, 2}));
  EXPECT_EQ(load_ok(v1(R"("next_id":1,)", R"("next_id":1,"next_id":40,)")).next_id, 40u);
  const std::string unknown = R"("next_id":1,"x":1,"x":[2])";
  load_ok(v2(R"("next_id":1)", unknown));
  load_ok(v1(R"("next_id":1)", unknown));
}

// The counter becomes the larger of the stored next_id and one past the largest identifier. With
// empty maps a stored 0 stays 0. A material at the u64 maximum leaves the counter there, since
// adding one would overflow.
TEST(ProjectRead, NextIdIsRaisedAboveStoredIdentifiers) {
  struct Case {
    const char* what;
    std::string doc;
    u64 next_id;
  };
  const Case cases[] = {
      {"too low", v2(R"("cases":{})", R"("cases":{"12":["c",[],[],false,[],true]})"), 13},
      {"already above", v2(R"("next_id":1,"nodes":{})", R"("next_id":50,"nodes":{"3":{"pos":[0,0,0]}})"), 50},
      {"empty maps keep the stored counter", v2(R"("next_id":1)", R"("next_id":0)"), 0},
      {"largest possible identifier",
       v2(R"("materials":{})", R"("materials":{"18446744073709551615":["m",1,1,1,1]})"), 18446744073709551615u},
      {"old version too", v1(R"("nodes":{})", R"("nodes":{"8":{"pos":[0,0,0]}})"), 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Model m = load_ok(c.doc);
    EXPECT_EQ(m.next_id, c.next_id);
  }
  // A creation after reading never replaces a stored entry.
  Model m = load_ok(cases[0].doc);
  // Case 12 is stored, so the new joint takes 13 rather than replacing it.
  const auto id = add_node(m, {0, 0, 0});
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(m.cases.count(12), 1u);
  EXPECT_EQ(*id, 13u);
  Model full = load_ok(cases[3].doc);
  // A counter at the maximum refuses every new identifier, so the stored material is neither
  // replaced nor joined by a second.
  EXPECT_FALSE(add_node(full, {0, 0, 0}).has_value());
  EXPECT_EQ(full.materials.size(), 1u);
}

// Versions 0 and 1 are parsed into a tree first and then mapped to a model, so these errors carry
// no position. The tree keeps its keys sorted, so "cases" is checked before "sensors" whatever
// their order in the text. Shape and load fields must be objects in this reading, and key errors
// read differently from version 2.
TEST(ProjectRead, TreeReadingOfOlderVersions) {
  check_errors({
      {"a one-element array", "[1]", "invalid length 1, expected struct Model with 11 elements"},
      {"sensors null", v1(R"("cases":{},)", R"("cases":{},"sensors":null,)"), "invalid type: null, expected a sequence"},
      {"faults met in key order",
       edit(v1(R"("nodes":{})", R"("sensors":null,"nodes":{})"), R"("cases":{})", R"("cases":5)"),
       "invalid type: integer `5`, expected a map"},
      {"surplus vector element", v1("[0,0,-9810]", "[0,0,-9810,1]"), "invalid length 4, expected fewer elements in array"},
      {"surplus record element", v1(R"("nodes":{})", R"("nodes":{"1":[[0,0,0],1]})"),
       "invalid length 2, expected fewer elements in array"},
      {"identifier key with characters after the number", v1(R"("nodes":{})", R"("nodes":{"1x":{"pos":[0,0,0]}})"),
       "invalid value: expected key to be a number in quotes"},
      {"identifier key empty", v1(R"("nodes":{})", R"("nodes":{"":{"pos":[0,0,0]}})"),
       "invalid value: expected key to be a number in quotes"},
      {"identifier key with leading zeros", v1(R"("nodes":{})", R"("nodes":{"007":{"pos":[0,0,0]}})"),
       "invalid number"},
      {"negative identifier key", v1(R"("nodes":{})", R"("nodes":{"-1":{"pos":[0,0,0]}})"),
       "invalid value: integer `-1`, expected u64"},
      {"shape fields as an array", v1(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"RectBar":[30,5]}}})"),
       "invalid type: sequence, expected struct variant"},
      {"shape as a bare name", v1(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":"RectBar"}})"),
       "invalid type: unit variant, expected struct variant"},
      {"shape as a number", v1(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":3}})"),
       "invalid type: integer `3`, expected string or map"},
      {"shape with two variants", v1(R"("sections":{})", R"("sections":{"1":{"name":"s","shape":{"RoundBar":{"d":1},"IBeam":{}}}})"),
       "invalid value: map, expected map with a single key"},
      {"orientation Roll as text", v1(R"("segments":{})", R"("segments":{"1":{"a":1,"b":2,"orientation":"Roll","subdivisions":1}})"),
       "invalid type: unit variant, expected newtype variant"},
      {"load fields as an array", v1(R"("cases":{})", R"("cases":{"1":["c",[],[{"NodalForce":[2,[0,0,-1]]}],true,[],true]})"),
       "invalid type: sequence, expected struct variant"},
      {"load as a number", v1(R"("cases":{})", R"("cases":{"1":["c",[],[5],true,[],true]})"),
       "invalid type: integer `5`, expected string or map"},
      {"load object without a member", v1(R"("cases":{})", R"("cases":{"1":["c",[],[{}],true,[],true]})"),
       "invalid value: map, expected map with a single key"},
  });
  // The direct reading meets the same faults in document order, with positions.
  check_errors({{"faults met in document order",
                 edit(v2(R"("nodes":{})", R"("sensors":null@,"nodes":{})"), R"("cases":{})", R"("cases":5)"),
                 "invalid type: null, expected a sequence"}});
  // Properties may still be an array in the tree reading.
  const Model m = load_ok(v1(R"("sections":{})",
                             R"("sections":{"1":{"name":"s","shape":{"Custom":{"props":[1,2,3,4,5,6,7,8,9,[],false]}}}})"));
  // The ninth number of the props array lands in wt.
  EXPECT_EQ(std::get<shape::Custom>(m.sections.at(1).shape).props.wt, 9.0);
}

// Versions 0 and 1 store a distributed load as w per unit length; reading multiplies each
// component by the segment's length to give f and raises format_version to 2. Example: −0.5 × 5000
// gives −2500.
TEST(ProjectRead, MigrationOfDistributedLoads) {
  // Segment 7 runs from (0, 0, 0) to (3000, 4000, 0): 5000 mm long.
  auto doc = [](int version, std::string_view nodes, std::string_view load) {
    std::string d = R"({"format_version":)" + std::to_string(version) + R"(,"next_id":20,"nodes":)" +
                    std::string(nodes) +
                    R"(,"segments":{"7":{"a":1,"b":2,"orientation":"Auto","subdivisions":1}},"sections":{},)"
                    R"("materials":{},"cases":{"3":{"name":"c","supports":[],"loads":[)" +
                    std::string(load) +
                    R"(],"self_weight":false,"deactivated":[],"enabled":true}},)"
                    R"("settings":{"weld_tolerance":0.5,"arc_sagitta":1,"default_subdivisions":4,)"
                    R"("shear_deformation":true,"gravity":[0,0,-9810]}})";
    return d;
  };
  const std::string nodes = R"({"1":{"pos":[0,0,0]},"2":{"pos":[3000,4000,0]}})";
  auto distributed = [](const Model& m) { return std::get<load::Distributed>(m.cases.at(3).loads.at(0)); };

  for (int version : {0, 1}) {
    SCOPED_TRACE(version);
    const Model m = load_ok(doc(version, nodes, R"({"Distributed":{"segment":7,"w":[0,0,-0.5],"frame":"Global"}})"));
    EXPECT_EQ(m.format_version, 2u);
    EXPECT_EQ(distributed(m).f, (Vec3{0, 0, -2500}));
    EXPECT_EQ(distributed(m).frame, LoadFrame::Global);
  }
  // Not measurable (segment missing, joint missing): the length counts as 0.
  for (const auto& [what, n, load] : std::vector<std::tuple<const char*, std::string, std::string>>{
           {"segment missing", nodes, R"({"Distributed":{"segment":8,"w":[0,0,-0.5],"frame":"Local"}})"},
           {"joint missing", R"({"1":{"pos":[0,0,0]}})", R"({"Distributed":{"segment":7,"w":[0,0,-0.5],"frame":"Local"}})"},
       }) {
    SCOPED_TRACE(what);
    const Model m = load_ok(doc(1, n, load));
    const Vec3 f = distributed(m).f;
    EXPECT_EQ(f[2], 0.0);
    EXPECT_TRUE(std::signbit(f[2]));
    EXPECT_FALSE(std::signbit(f[0]));
  }
  // A component that is not a number counts as 0; an existing f is replaced.
  const Model text_component =
      load_ok(doc(0, nodes, R"({"Distributed":{"segment":7,"w":["a",2,null],"f":[9,9,9],"frame":"Global"}})"));
  EXPECT_EQ(distributed(text_component).f, (Vec3{0, 10000, 0}));
  // A product beyond a double is written null, which the reading refuses.
  EXPECT_EQ(load_error(doc(1, nodes, R"({"Distributed":{"segment":7,"w":[0,0,1e305],"frame":"Global"}})")),
            "Fichier projet invalide : invalid type: null, expected f64");
  // Without a w array no f is produced; a negative segment number and a two-coordinate joint are
  // refused with the usual reading's messages.
  check_errors({
      {"w not an array", doc(1, nodes, R"({"Distributed":{"segment":7,"w":5,"frame":"Global"}})"), "missing field `f`"},
      {"segment -1", doc(1, nodes, R"({"Distributed":{"segment":-1,"w":[0,0,1],"frame":"Global"}})"),
       "invalid value: integer `-1`, expected u64"},
      {"a joint of two coordinates", doc(1, R"({"1":{"pos":[0,0,0]},"2":{"pos":[3000,4000]}})",
                                         R"({"Distributed":{"segment":7,"w":[0,0,1],"frame":"Global"}})"),
       "invalid length 2, expected an array of length 3"},
  });
  // Version 2 holds f already: w is an unknown key there.
  check_errors({{"version 2 is not migrated",
                 doc(2, nodes, R"({"Distributed":{"segment":7,"w":[0,0,-0.5],"frame":"Global"}@})"),
                 "missing field `f`"}});
}

TEST(ProjectRead, TreeReadingOfACurrentTree) {
  // The tree reading on its own, as a caller holding a parsed tree uses it.
  const auto tree = nlohmann::json::parse(base_doc());
  // The tree reading called on its own checks a tree of the current form. Its errors come back
  // without the file prefix or a position.
  const auto m = deserialize_model(tree);
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->settings.gravity, (Vec3{0, 0, -9810}));
  auto bad = tree;
  bad["settings"].erase("gravity");
  const auto r = deserialize_model(bad);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "missing field `gravity`");
}

}  // namespace
}  // namespace corvane
