/*
 * Tests the STEP reader from raw text to converted geometry. parse_step_data turns the DATA
 * section into an entity map; its failures are checked as French message text through
 * import_error_text. read_step and parse_cad_file turn that map into curves, points, warnings and
 * counts of unsupported or skipped instances. Helpers build whole files (fixture, step_file and
 * shared data strings such as CIRCLE_10) and unwrap results (read_ok, error_of, as), so most tests
 * are tables of inputs and expected outcomes. Converted curves are also passed through
 * discretize_curve, which ties angles and parameter ranges to real points.
 */
#include "io/step.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "io/discretize.h"
#include "reader_checks.h"

namespace corvane {
namespace {

using test::expect_point;
using test::step_file;

// Several checks compare arc angles with 2 * PI using exact equality, so this must be the same
// double the reader produces for a full turn.
constexpr double PI = 3.141592653589793;
// Expected word for word when nothing wireframe is imported and a surface instance is present. It
// is shared by the wireframe tests and the unsupported-basis line case, so any change to the
// reader's message must be repeated here.
constexpr const char* NO_WIREFRAME =
    "Aucune courbe filaire : le fichier ne contient que des faces, des surfaces ou des solides, qui ne sont pas "
    "importés. Exporter l'esquisse ou les courbes du châssis.";
// Declares millimetres, so the scale is 1 and no missing-unit warning appears. Most hand-built
// data sections start with it; it ends with a line feed so the next instance starts its own line.
constexpr const char* MM_UNIT = "#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";

// Converts a whole file and hands the outcome to test::imported, so each test works on a plain
// ImportResult.
ImportResult read_ok(const std::string& text) { return test::imported(read_step(text)); }

// Runs only the tokenizer. It maps success to the marker "(ok)", so a single string comparison in
// a table covers both accepted and rejected input.
std::string error_of(const std::string& text) {
  const auto r = parse_step_data(text);
  if (r.ok()) return "(ok)";
  return import_error_text(r.error());
}

// Marks the test failed when the curve holds another alternative, but still returns a usable
// reference so the caller's later checks run without touching a wrong variant member.
template <class T>
const T& as(const Curve& c) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(std::holds_alternative<T>(c));
  // One default-constructed T per instantiation lives for the whole run, so the returned reference
  // never dangles.
  static const T empty{};
  const T* p = std::get_if<T>(&c);
  return p ? *p : empty;
}

// ---------------------------------------------------------------- tokenizer

TEST(StepTokenizer, SyntaxErrorsNameTheLine) {
  // Lines of the file: "HEADER;" is line 1, "DATA;" line 2, the first line
  // of each case's data line 3.
  struct Case {
    const char* what;
    std::string data;  // section text after "DATA;"
    const char* error;
  };
  // Each case gives the input and the exact message, or "(ok)" when the section must parse.
  // Several accepted cases show what the tokenizer tolerates: an unclosed comment swallows the
  // rest, and a line not starting with a hash stops the reading, so later garbage is never seen.
  const Case cases[] = {
      {"blanks and comments between tokens", "\n#5 = LINE ( '' , /* c */ #3 , #4 ) ;\n", "(ok)"},
      {"blank after the hash sign", "\n# 5=LINE('',#3,#4);\n", "Fichier invalide : STEP ligne 3 : nombre invalide «  »"},
      {"trailing comma in a list", "\n#1=A((1.,));\n", "Fichier invalide : STEP ligne 3 : valeur attendue"},
      {"D exponent", "\n#1=A(1.0D0);\n", "Fichier invalide : STEP ligne 3 : « ) » attendu"},
      {"comma between partial entities", "\n#9=(A(1),B(2));\n", "Fichier invalide : STEP ligne 3 : « ( » attendu"},
      {"user-defined entity", "\n#9=!MY_ENTITY(1);\n", "Fichier invalide : STEP ligne 3 : « ( » attendu"},
      {"missing equals sign", "\n#9 A(1);\n", "Fichier invalide : STEP ligne 3 : « = » attendu"},
      {"bad number", "\n#9=A(1.2.3);\n", "Fichier invalide : STEP ligne 3 : nombre invalide « 1.2.3 »"},
      {"lone sign", "\n#9=A(-);\n", "Fichier invalide : STEP ligne 3 : nombre invalide « - »"},
      {"double quote cannot start a value", "\n#9=A(\"x\");\n", "Fichier invalide : STEP ligne 3 : valeur attendue"},
      {"value at end of section", "\n#9=A(1,", "Fichier invalide : STEP ligne 3 : valeur attendue"},
      // Mid-line error on line 4: line 4; a missing semicolon found at the
      // start of line 4: line 3, which the unfinished instance ends.
      {"error in the middle of line 4", "\n#1=A(1);\n#2=A(1 2);\n", "Fichier invalide : STEP ligne 4 : « ) » attendu"},
      {"error at the start of line 4", "\n#1=A(1)\n#2=A(1);\n", "Fichier invalide : STEP ligne 3 : « ; » attendu"},
      {"comment slash-star-slash is not closed", "\n#1=A(1);/*/ #2=A(; */\n#3=A(2);\n", "(ok)"},
      {"unclosed comment takes the rest", "\n#1=A(1);/* #2=A(;\n", "(ok)"},
      {"content without hash ends the reading", "\n#1=A(1);\nEND-ISO-10303-21;\n#2=A(;\n", "(ok)"},
      {"empty section", "\n", "(ok)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // No ENDSEC separates HEADER from DATA here; the section is found by the text "DATA;" alone.
    // The closing "ENDSEC;" is appended after the case text, so "value at end of section" ends on
    // a dangling comma.
    EXPECT_EQ(error_of("HEADER;\nDATA;" + c.data + "ENDSEC;\n"), c.error);
  }
  // A blank before the semicolon means "DATA;" never appears, so the section is reported missing
  // even though a well-formed instance follows.
  EXPECT_EQ(error_of("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA ;\n#1=A(1);\nENDSEC;\n"),
            "Fichier invalide : section DATA introuvable");
}

// Checks that line numbers count the file's real line ends only. Escapes that decode to line feeds
// inside literals, and a header literal that runs over two lines, must not shift the reported
// line.
TEST(StepTokenizer, ErrorsNameTheFaultyTokensLine) {
  // A header of eight lines, as exchange files have, then strings whose
  // escapes decode to line feeds and carriage returns; the faults are on
  // line 13 or after.
  const std::string head =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('cadre'),\n  '2;1');\n"
      "FILE_NAME('cadre.stp','2026-01-01T00:00:00',('auteur'),\n  ('soci\\X\\E9t\\X\\E9'),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"                                                   // 1-9
      "#1=PRODUCT('a\\X\\0Ab\\X\\0A\\X\\0Dc','\\X2\\000A000A000A\\X0\\','\\X4\\0000000A0000000A\\X0\\',());\n"  // 10
      "#2=PRODUCT_CONTEXT('\\X\\0A\\X\\0A',#3,'mechanical');\n"                                          // 11
      "#3=APPLICATION_CONTEXT('line feeds \\X\\0A and \\X2\\000D000A\\X0\\');\n";                     // 12
  struct Case {
    const char* what;
    std::string data;  // from line 13
    const char* error;
  };
  // In the first case, "'tube 3/4'" closes the literal early and the following word is not a
  // separator, so the tokenizer asks for a closing parenthesis on the line where the instance
  // began.
  const Case cases[] = {
      {"an apostrophe not doubled", "#4=PRODUCT('4','tube 3/4' pipe','',(#2));\n",
       "Fichier invalide : STEP ligne 13 : « ) » attendu"},
      {"one more line further down", "#4=A(1);\n#5=PRODUCT('5','5','it's',(#2));\n",
       "Fichier invalide : STEP ligne 14 : « ) » attendu"},
      // A literal left open runs on to the next apostrophe, lines below;
      // the fault is where it begins.
      {"a literal left open", "#4=A(1);\n#5=PRODUCT('5,(#2));\n#6=A('x');\n#7=A(2);\n",
       "Fichier invalide : STEP ligne 14 : « ) » attendu"},
      {"an escape that decodes to a line feed, then a fault", "#4=A('\\X\\0A' 'b');\n",
       "Fichier invalide : STEP ligne 13 : « ) » attendu"},
      {"a bad number after blank lines", "\n\n#4=A(1.2.3);\n", "Fichier invalide : STEP ligne 15 : nombre invalide « 1.2.3 »"},
      {"a missing semicolon before blank lines", "#4=A(1)\n\n\n#5=A(2);\n",
       "Fichier invalide : STEP ligne 13 : « ; » attendu"},
  };
  // Each case is wrapped with the section end and the file terminator, as a real exchange file
  // would be.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(head + c.data + "ENDSEC;\nEND-ISO-10303-21;\n"), c.error);
  }
  // The same file with CR LF or bare CR line ends names the same lines.
  for (const char* eol : {"\r\n", "\r"}) {
    std::string text = head + cases[1].data + "ENDSEC;\n";
    // The search restarts after the inserted sequence. With CR LF, the inserted '\n' sits at at +
    // 1 and the next search starts at at + 2, so it is never replaced again.
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + std::strlen(eol))) {
      text.replace(at, 1, eol);
    }
    // For CR LF, eol[1] is '\n'; for a bare CR it is the terminating NUL, which picks the label.
    EXPECT_EQ(error_of(text), cases[1].error) << (eol[1] ? "CR LF" : "CR");
  }
}

// The set lists a trimmed circle, a polyline, a point and an ellipse, so one file exercises arcs,
// polylines, points and the unsupported count. The "#11=A(;" after ENDSEC would fail if read, so
// it also proves reading stops at the section end.
TEST(StepTokenizer, KeywordsInAnyCase) {
  // Section keywords and entity names in lower and mixed case read as in
  // upper case; names are kept as written; a blank before the semicolon
  // still hides the section.
  const std::string upper =
      "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=CARTESIAN_POINT('',(10.,0.,0.));\n"
      "#4=DIRECTION('',(0.,0.,1.));\n#5=AXIS2_PLACEMENT_3D('',#2,#4,$);\n#6=CIRCLE('',#5,10.);\n"
      "#7=TRIMMED_CURVE('',#6,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
      "#8=POLYLINE('',(#2,#3));\n#9=ELLIPSE('',#5,2.,1.);\n"
      "#10=GEOMETRIC_CURVE_SET('',(#7,#8,#3,#9));\nENDSEC;\n#11=A(;\nEND-ISO-10303-21;\n";
  // Lowercases every letter, then puts the four enumeration values back in upper case, so only
  // section keywords and entity names change case.
  const auto lower_case = [](std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The enumerations stay as they are.
    for (const char* e : {".MILLI.", ".METRE.", ".T.", ".PARAMETER."}) {
      std::string lower = e;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Restarting at at + 1 is enough because each replacement has the same length as the text it
      // replaces.
      for (auto at = text.find(lower); at != std::string::npos; at = text.find(lower, at + 1)) text.replace(at, lower.size(), e);
    }
    return text;
  };
  // Keeps the first letter and every letter after an underscore, and lowercases the rest:
  // "CARTESIAN_POINT" becomes "Cartesian_Point" and "ENDSEC;" becomes "Endsec;".
  const auto mixed = [](std::string text) {
    for (const char* from : {"HEADER;", "DATA;", "ENDSEC;", "CARTESIAN_POINT", "GEOMETRIC_CURVE_SET", "TRIMMED_CURVE",
                             "PARAMETER_VALUE", "LENGTH_UNIT", "ELLIPSE"}) {
      std::string to = from;
      for (std::size_t i = 1; i < to.size(); ++i)
        if (to[i - 1] != '_') to[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(to[i])));
      // Only listed names are rewritten. Same-length replacement keeps later match positions
      // valid, and both ENDSEC occurrences are changed.
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) text.replace(at, to.size(), to);
    }
    return text;
  };
  // All three spellings must give identical results.
  for (const std::string& text : {upper, lower_case(upper), mixed(upper)}) {
    SCOPED_TRACE(text.substr(0, 60));
    const auto r = read_ok(text);
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(r.curves.size(), 2u);
    // Parameters 0 and 1 with no angle unit are taken as radians, so the arc ends at exactly 1.
    EXPECT_NEAR(as<curve::Arc>(r.curves[0]).end_angle, 1.0, 1e-15);
    EXPECT_EQ(as<curve::Polyline>(r.curves[1]).points.back(), (Vec3{10, 0, 0}));
    EXPECT_EQ(r.points, (std::vector<Vec3>{{10, 0, 0}}));
    // The ellipse is not converted but is counted by keyword with its number of instances.
    EXPECT_EQ(r.unsupported, (std::vector<std::pair<std::string, u64>>{{"ELLIPSE", 1}}));
  }
  const auto map = parse_step_data(mixed(upper));
  ASSERT_TRUE(map.ok());
  // Matching ignores case, but the stored keyword keeps the spelling written in the file.
  EXPECT_EQ(map->find(2)->keyword, "Cartesian_Point");
  // Mixed-case keywords do not rescue a blank before the semicolon; the section is still missing.
  EXPECT_EQ(error_of("Header;\nEndSec;\nData ;\n#1=A(1);\nEndSec;\n"), "Fichier invalide : section DATA introuvable");
}

TEST(StepTokenizer, ValueKinds) {
  // One instance packs fourteen parameter forms. Signed numbers, a spaced enumeration ". F .",
  // typed values, derived and null markers, two spellings of an empty list, and an enumeration
  // missing its closing full stop must each read as shown below.
  const auto map = parse_step_data(
      "DATA;\n#1=ENT('it''s',#45,.T.,. F .,(1.,-2,+3.5E1),LENGTH_MEASURE(25.4),*,$,(),( ),'',1.E-3,.X,lower(1));\n"
      "#12.7=(A(1)B(2));\n#4=FIRST(1);\n#4=second(2);\nENDSEC;\n#99=AFTER(1);\n");
  ASSERT_TRUE(map.ok()) << import_error_text(map.error());
  // Three instances: #1, #12 and #4. The two #4 definitions collapse into one, and #99 lies after
  // ENDSEC.
  ASSERT_EQ(map->size(), 3u);
  const StepEntity* e = map->find(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->keyword, "ENT");
  const StepList& p = e->params;
  ASSERT_EQ(p.size(), 14u);
  EXPECT_EQ(as_text(p[0]), "it's");
  ASSERT_TRUE(as_ref(p[1]));
  EXPECT_EQ(*as_ref(p[1]), 45u);
  EXPECT_EQ(as_enum(p[2]), "T");
  EXPECT_EQ(as_enum(p[3]), "F");
  // "+3.5E1" is 35; the leading plus sign is accepted.
  EXPECT_EQ(number_list(*as_list(p[4])), (std::vector<double>{1.0, -2.0, 35.0}));
  EXPECT_EQ(as_typed(p[5])->keyword, "LENGTH_MEASURE");
  // as_number looks through the typed wrapper to its single number.
  EXPECT_EQ(as_number(p[5]), 25.4);
  EXPECT_EQ(p[6].kind, StepKind::Derived);
  EXPECT_EQ(p[7].kind, StepKind::Null);
  EXPECT_TRUE(as_list(p[8]) && as_list(p[8])->empty());
  EXPECT_TRUE(as_list(p[9]) && as_list(p[9])->empty());
  EXPECT_EQ(as_text(p[10]), "");
  EXPECT_EQ(as_number(p[11]), 1e-3);
  EXPECT_EQ(as_enum(p[12]), "X");  // closing full stop missing: no error
  EXPECT_EQ(as_typed(p[13])->keyword, "lower");
  EXPECT_EQ(as_number(p[13]), 1.0);
  // Nested wrappers give their number; several elements give none.
  const auto nested = parse_step_data("DATA;\n#1=A(A(B(C(2.5))),P(1.,2.),Q());\n");
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(as_number(nested->find(1)->params[0]), 2.5);
  EXPECT_EQ(as_number(nested->find(1)->params[1]), std::nullopt);
  EXPECT_EQ(as_number(nested->find(1)->params[2]), std::nullopt);

  // #12.7 is instance 12, a complex instance with two parts.
  const StepEntity* c = map->find(12);
  // "#12.7" is read as instance 12; the fraction is dropped.
  ASSERT_TRUE(c);
  // A complex instance has no keyword of its own; its partial entities are kept in parts, in file
  // order.
  EXPECT_TRUE(c->keyword.empty());
  ASSERT_EQ(c->parts.size(), 2u);
  EXPECT_EQ(c->parts[1].keyword, "B");
  // The last of two definitions wins; nothing after ENDSEC; is read.
  EXPECT_EQ(map->find(4)->keyword, "second");
  EXPECT_FALSE(map->find(99));
}

TEST(StepTokenizer, SectionFoundByPlainSearch) {
  // "DATA;" in a header text starts the section there; "ENDSEC;" in a
  // literal ends it there.
  const auto early = parse_step_data("HEADER;\nFILE_NAME('DATA;#5=B(2);');\nENDSEC;\nDATA;\n#1=A(1);\nENDSEC;\n");
  // The search finds "DATA;" inside the FILE_NAME literal. Reading starts at "#5=B(2);", then
  // stops at "');", which does not start with a hash, so #1 is never read.
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(early->size(), 1u);
  EXPECT_TRUE(early->find(5));
  // "ENDSEC;" inside the literal cuts the section there, leaving the literal open and the instance
  // unfinished.
  EXPECT_EQ(error_of("DATA;\n#1=A('ENDSEC;');\n"), "Fichier invalide : STEP ligne 2 : « ) » attendu");
  // An unclosed literal takes the rest of the section.
  EXPECT_EQ(error_of("DATA;\n#1=A('abc);\n"), "Fichier invalide : STEP ligne 2 : « ) » attendu");
  // Without ENDSEC; the section runs to the end of the file.
  const auto map = parse_step_data("DATA;\n#1=A(1);\n#2=B(2);\nEND-ISO-10303-21;\n");
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->size(), 2u);
}

TEST(StepTokenizer, NestingIsCapped) {
  // Builds depth extra parentheses around the number, inside the instance's own parameter list.
  const auto nested = [](std::size_t depth) {
    return "DATA;\n#1=A(" + std::string(depth, '(') + "1" + std::string(depth, ')') + ");\n";
  };
  // Exactly at the cap is accepted and one level more is refused, so the boundary cannot drift
  // either way.
  EXPECT_EQ(error_of(nested(STEP_MAX_NESTING)), "(ok)");
  EXPECT_EQ(error_of(nested(STEP_MAX_NESTING + 1)), "Fichier invalide : STEP ligne 2 : imbrication trop profonde");
  // Typed values count as levels too, and a million levels are refused
  // without descending into them.
  std::string typed = "DATA;\n#1=A(";
  // The text stops after the last "T(" with no closing parenthesis or semicolon. The nesting error
  // is reported instead of an end-of-input fault.
  for (int i = 0; i < 300; ++i) typed += "T(";
  EXPECT_EQ(error_of(typed), "Fichier invalide : STEP ligne 2 : imbrication trop profonde");
  // Expected to report the same nesting error as one level past the cap, not to run the parser
  // down a million levels.
  EXPECT_EQ(error_of(nested(1'000'000)), "Fichier invalide : STEP ligne 2 : imbrication trop profonde");
}

// The literal is split after the NBSP byte because a C++ hex escape takes every following hex
// digit, and 'A' is one.
TEST(StepTokenizer, Latin1BlanksAndTexts) {
  // NBSP and NEL separate tokens; a Latin-1 literal becomes UTF-8.
  const auto map = parse_step_data("DATA;\n#1=\xA0" "A(\x85'caf\xE9');\n");
  ASSERT_TRUE(map.ok()) << import_error_text(map.error());
  // The one Latin-1 byte becomes two UTF-8 bytes.
  EXPECT_EQ(as_text(map->find(1)->params[0]), "caf\xC3\xA9");
}

TEST(StepTokenizer, StringDirectives) {
  struct Case {
    const char* literal;  // as written in the file, apostrophes included
    const char* text;     // UTF-8
  };
  const Case cases[] = {
      {"'caf\\S\\i'", "caf\xC3\xA9"},                       // \S\: i + 128 = é
      {"'\\S\\''", "\xC2\xA7"},                              // the apostrophe after \S\ is data: §
      {"'\\PE\\\\S\\a'", "\xD1\x81"},                       // ISO 8859-5 chosen: 0xE1 = с
      {"'\\PA\\\\S\\i'", "\xC3\xA9"},                        // ISO 8859-1 chosen again
      {"'\\X\\E9t\\X\\E9'", "\xC3\xA9t\xC3\xA9"},            // \X\hh
      {"'\\X2\\03B103B2\\X0\\ = \\X2\\00e9\\X0\\'", "\xCE\xB1\xCE\xB2 = \xC3\xA9"},
      {"'\\X2\\D83DDE00\\X0\\'", "\xF0\x9F\x98\x80"},         // a surrogate pair
      {"'\\X4\\0001F600\\X0\\'", "\xF0\x9F\x98\x80"},
      {"'a\\\\b'", "a\\b"},                                   // a doubled backslash is one
      {"'it''s'", "it's"},
      {"'C:\\temp'", "C:\\temp"},                              // no directive: kept
      {"'\\X2\\00E\\X0\\'", "\\X2\\00E\\X0\\"},                  // three digits: kept as written
      {"'\\X2\\00E9'", "\\X2\\00E9"},                            // never closed: kept
  };
  for (const auto& c : cases) {
    // Each literal appears three times, followed by the number 2 and another instance #2. A
    // directive that read too far would change the parameter count, lose the 2 or swallow #2.
    SCOPED_TRACE(c.literal);
    // In a simple instance, in a list and in a typed value.
    const auto map = parse_step_data(std::string("DATA;\n#1=A(") + c.literal + ",(" + c.literal + "),T(" + c.literal +
                                     "),2);\n#2=B(1);\n");
    ASSERT_TRUE(map.ok()) << import_error_text(map.error());
    // Copied rather than referenced; the map outlives the copy only within this iteration anyway.
    const StepList p = map->find(1)->params;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(as_text(p[0]), c.text);
    EXPECT_EQ(as_text((*as_list(p[1]))[0]), c.text);
    EXPECT_EQ(as_text(as_typed(p[2])->items[0]), c.text);
    // The trailing number reading as 2 shows the third literal ended where it should.
    EXPECT_EQ(as_number(p[3]), 2.0);
    EXPECT_TRUE(map->find(2));
  }
  // A whole file with a named curve still imports.
  const auto r = read_step(step_file(std::string(MM_UNIT) +
                                     "#1=CARTESIAN_POINT('\\S\\'',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                                     "#3=POLYLINE('\\X2\\00C9\\X0\\l\\S\\i''ment',(#1,#2));\n#4=GEOMETRIC_SET('',(#3));\n"));
  // Directives inside instance names, including "\S\'" followed by a doubled apostrophe, must not
  // disturb conversion of the polyline they name.
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  EXPECT_EQ(r->curves.size(), 1u);
}

TEST(EntityMap, SparseAndDenseNumbers) {
  // Instance numbers test the limits: the largest u64, a small number, a negative one and one
  // written in exponent form.
  const auto map = parse_step_data("DATA;\n#18446744073709551615=A(1);\n#7=B(2);\n#-3=C(3);\n#1E30=D(4);\n");
  ASSERT_TRUE(map.ok());
  // Negative numbers give 0; huge ones saturate (the last definition wins).
  EXPECT_EQ(map->find(0)->keyword, "C");
  // "#1E30" saturates to the largest u64. It replaces the earlier A at that number, so the later
  // definition wins.
  EXPECT_EQ(map->find(18446744073709551615ull)->keyword, "D");
  EXPECT_EQ(map->find(7)->keyword, "B");
  EXPECT_FALSE(map->find(8));
  // number_at walks stored numbers in ascending order: 0, then 7, then the saturated maximum.
  EXPECT_EQ(map->number_at(0), 0u);
  EXPECT_EQ(map->number_at(1), 7u);
}

// ---------------------------------------------------------------- the fixture

// Line 5 of the file holds "DATA;". Set items: a polyline (0,0,0)–(1000,0,0),
// a full circle of radius 50 about Z, a line trimmed to parameters 0–10 on
// a vector of magnitude 5, and a point (200,300,0).
std::string fixture(const std::string& unit_line, bool drop_semicolon = false) {
  std::string data = unit_line +                                               // line 6
                     "#2=CARTESIAN_POINT('',(0.,0.,0.));\n"                    // 7
                     "#3=CARTESIAN_POINT('',(1000.,0.,0.));\n"                 // 8
                     "#4=POLYLINE('poly',(#2,#3));\n"                          // 9
                     "#5=DIRECTION('',(0.,0.,1.));\n"                          // 10
                     "#6=DIRECTION('',(1.,0.,0.));\n"                          // 11
                     "#7=AXIS2_PLACEMENT_3D('',#2,#5,#6);\n"                   // 12
                     "#8=CIRCLE('cercle',#7,50.);\n"                           // 13
                     "#9=VECTOR('',#6,5.);\n"                                  // 14
                     "#10=LINE('',#2,#9);\n"                                   // 15
                     "#11=TRIMMED_CURVE('',#10,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(10.)),.T.,.PARAMETER.);\n"  // 16
                     "#12=CARTESIAN_POINT('',(200.,300.,0.));\n"               // 17
                     "#13=GEOMETRIC_CURVE_SET('set',(#4,#8,#11,#12));\n";      // 18
  if (drop_semicolon) data.erase(data.find(");\n#13=") + 1, 1);
  // Five header lines: magic, HEADER, FILE_NAME, ENDSEC, DATA.
  return "ISO-10303-21;\nHEADER;\nFILE_NAME('cadre.stp','',(''),(''),'','','');\nENDSEC;\nDATA;\n" + data +
         "ENDSEC;\nEND-ISO-10303-21;\n";
}

TEST(StepFixture, CurvesPointsAndDiscretisation) {
  const std::string text = fixture("#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n");
  // Goes through the name-based entry point rather than read_step, using the same fixture text.
  const auto r = parse_cad_file("cadre.stp", text);
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_TRUE(r->unsupported.empty());
  EXPECT_EQ(r->surface_curves_skipped, 0u);
  ASSERT_EQ(r->curves.size(), 3u);
  ASSERT_EQ(r->points.size(), 1u);
  expect_point(r->points[0], {200, 300, 0});

  const auto& poly = as<curve::Polyline>(r->curves[0]);
  EXPECT_EQ(poly.points, (std::vector<Vec3>{{0, 0, 0}, {1000, 0, 0}}));
  const auto& arc = as<curve::Arc>(r->curves[1]);
  EXPECT_EQ(arc.radius, 50.0);
  EXPECT_EQ(arc.start_angle, 0.0);
  // A CIRCLE used directly in a set becomes a closed arc from 0 to exactly 2π.
  EXPECT_EQ(arc.end_angle, 2 * PI);
  const auto& line = as<curve::Line>(r->curves[2]);
  expect_point(line.a, {0, 0, 0});
  // Trim parameter 10 on a vector of magnitude 5 along X gives 10 × 5 = 50 mm.
  expect_point(line.b, {50, 0, 0});

  // Sagitta 1: 2, 17 (dθ = 2·acos(0.98), 16 pieces) and 2 points; at 0.1 the
  // circle takes 50 pieces.
  EXPECT_EQ(discretize_curve(r->curves[0], 1.0).size(), 2u);
  EXPECT_EQ(discretize_curve(r->curves[1], 1.0).size(), 17u);
  EXPECT_EQ(discretize_curve(r->curves[2], 1.0).size(), 2u);
  // At sagitta 0.1: dθ = 2·acos(1 − 0.1/50) = 2·acos(0.998) ≈ 0.1265, and 2π / 0.1265 ≈ 49.7
  // rounds up to 50 pieces, so 51 points.
  EXPECT_EQ(discretize_curve(r->curves[1], 0.1).size(), 51u);
}

TEST(StepFixture, MetresScaleEverything) {
  // SI_UNIT with no prefix is metres, so every length is multiplied by 1000.
  const auto r = read_ok(fixture("#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"));
  ASSERT_EQ(r.curves.size(), 3u);
  ASSERT_EQ(r.points.size(), 1u);
  expect_point(r.points[0], {200000, 300000, 0});
  EXPECT_EQ(as<curve::Polyline>(r.curves[0]).points.back(), (Vec3{1000000, 0, 0}));
  EXPECT_EQ(as<curve::Arc>(r.curves[1]).radius, 50000.0);
  // The line end also scales: 50 mm in file units becomes 50 000.
  expect_point(as<curve::Line>(r.curves[2]).b, {50000, 0, 0});
  EXPECT_TRUE(r.warnings.empty());
}

TEST(StepFixture, MissingUnitWarnsFirst) {
  // A bare LINE in the set adds a second warning, after the unit warning.
  std::string text = fixture("/* pas d'unité */\n");
  // 15 is the length of "(#4,#8,#11,#12)", which is swapped for the same list plus the bare LINE
  // #10.
  text.replace(text.find("(#4,#8,#11,#12)"), 15, "(#4,#8,#11,#12,#10)");
  const auto r = read_ok(text);
  ASSERT_EQ(r.warnings.size(), 2u);
  // Without a unit the reader assumes millimetres. Its warning comes before any conversion
  // warning.
  EXPECT_EQ(r.warnings[0], "Unité de longueur non détectée — mm supposés");
  EXPECT_EQ(r.warnings[1], "#10 LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées");
  // No unit means scale 1, so 1000 stays 1000.
  EXPECT_EQ(as<curve::Polyline>(r.curves[0]).points.back(), (Vec3{1000, 0, 0}));
}

TEST(StepFixture, MissingSemicolonNamesLine17) {
  // The line of the file, header included.
  const auto r = parse_cad_file("cadre.step", fixture(MM_UNIT, true));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(import_error_text(r.error()), "Fichier invalide : STEP ligne 17 : « ; » attendu");
}

// ---------------------------------------------------------------- units

TEST(StepUnits, LengthAndAngleDeclarations) {
  struct Case {
    const char* unit;
    double scale;  // mm per file unit; 0 = none found
  };
  // Prefixes scale metres (CENTI 10, KILO 10⁶). Conversion-based units are recognised by name for
  // inch and foot, whatever their case. Mass and plane-angle units do not count as a length unit.
  const Case cases[] = {
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));", 1},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));", 1000},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));", 10},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.DECI.,.METRE.));", 100},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MICRO.,.METRE.));", 0.001},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.KILO.,.METRE.));", 1e6},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.NANO.,.METRE.));", 1},
      {"#1=(CONVERSION_BASED_UNIT('inch',#2)LENGTH_UNIT()NAMED_UNIT(#3));", 25.4},
      {"#1=(CONVERSION_BASED_UNIT('Foot',#2)LENGTH_UNIT()NAMED_UNIT(#3));", 304.8},
      {"#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.GRAM.));", 0},
      {"#1=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    // One point at x = 2 in file units makes the scale directly visible.
    const auto r = read_ok(step_file(std::string(c.unit) +
                                     "\n#5=CARTESIAN_POINT('',(2.,0.,0.));\n#6=GEOMETRIC_SET('',(#5));\n"));
    ASSERT_EQ(r.points.size(), 1u);
    // With no length unit found, the file is read as millimetres, so x stays 2.
    EXPECT_DOUBLE_EQ(r.points[0][0], 2.0 * (c.scale == 0 ? 1.0 : c.scale));
    // A warning appears exactly when no length unit was found.
    EXPECT_EQ(r.warnings.empty(), c.scale != 0);
  }
}

// Both units stay in the map. The one met last in ascending instance order, #20 in centimetres,
// sets the scale: 2 × 10 = 20, not 2 × 1000.
TEST(StepUnits, HighestNumberedDeclarationApplies) {
  // Instances are visited in ascending number whatever the file order.
  const auto r = read_ok(step_file("#20=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.CENTI.,.METRE.));\n"
                                   "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
                                   "#5=CARTESIAN_POINT('',(2.,0.,0.));\n#6=GEOMETRIC_SET('',(#5));\n"));
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0][0], 20.0);
}

// A circle of radius 10 at the origin about Z with ref +X: #1 to #5.
const std::string CIRCLE_10 = std::string(MM_UNIT) +
                              "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n"
                              "#3=DIRECTION('',(1.,0.,0.));\n#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
                              "#5=CIRCLE('',#4,10.);\n";

TEST(StepUnits, DegreesForCircleParameterTrims) {
  // Trims 90 then 0 in the same sense: the end lies before the start.
  const std::string trimmed = "#6=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(90.)),(PARAMETER_VALUE(0.)),.T.,.PARAMETER.);\n"
                              "#7=GEOMETRIC_CURVE_SET('',(#6));\n";
  // The DEGREE unit is declared after the set and still applies, since units do not depend on
  // where they appear in the file.
  const auto deg = read_ok(step_file(CIRCLE_10 + trimmed +
                                     "#8=(CONVERSION_BASED_UNIT('DEGREE',#9)NAMED_UNIT(#10)PLANE_ANGLE_UNIT());\n"));
  ASSERT_EQ(deg.curves.size(), 1u);
  // End 0 is not beyond start π/2: a full turn is added.
  EXPECT_DOUBLE_EQ(as<curve::Arc>(deg.curves[0]).start_angle, PI / 2);
  EXPECT_DOUBLE_EQ(as<curve::Arc>(deg.curves[0]).end_angle, 2 * PI);
  // Without an angle unit the same trim values are radians, so the start is 90 rather than π/2.
  const auto rad = read_ok(step_file(CIRCLE_10 + trimmed));
  EXPECT_DOUBLE_EQ(as<curve::Arc>(rad.curves[0]).start_angle, 90.0);
}

// ---------------------------------------------------------------- curve conversion

TEST(StepCurves, CircleReferenceDirection) {
  struct Case {
    const char* what;
    std::string placement;  // #4, with #2 and #3 available
    Vec3 ref;
  };
  // #12 is a near-zero axis, #13 a reference along the axis, #14 an oblique reference, and #15 and
  // #16 axes close to or along X. Each must lead to a unit reference perpendicular to the axis
  // actually used.
  const Case cases[] = {
      {"given", "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);", {0, 1, 0}},
      {"axis X, none given: +Y", "#4=AXIS2_PLACEMENT_3D('',#1,#11,$);", {0, 1, 0}},
      {"axis Z, none given: +X", "#4=AXIS2_PLACEMENT_3D('',#1,#2,$);", {1, 0, 0}},
      {"zero-length axis falls back to Z", "#4=AXIS2_PLACEMENT_3D('',#1,#12,#3);", {0, 1, 0}},
      {"reference along the axis: default rule", "#4=AXIS2_PLACEMENT_3D('',#1,#2,#13);", {1, 0, 0}},
      {"oblique reference is projected", "#4=AXIS2_PLACEMENT_3D('',#1,#2,#14);", {0, 1, 0}},
      {"axis −X, none given: +Y", "#4=AXIS2_PLACEMENT_3D('',#1,#16,$);", {0, 1, 0}},
      // Near but not along X: +X made perpendicular to the axis, which
      // points towards −Y for an axis (0.95, 0.31, 0).
      {"axis near +X, none given: +X projected", "#4=AXIS2_PLACEMENT_3D('',#1,#15,$);", [] {
         // Worked value for an axis (0.95, 0.31, 0): normalise it, then remove its component from
         // +X.
         const double len = std::hypot(0.95, 0.31);
         const Vec3 z{0.95 / len, 0.31 / len, 0};
         // z[0] is the dot product of +X with the unit axis, so this is one Gram–Schmidt step; its
         // Y part is −z0·z1, which is negative.
         const Vec3 x = Vec3{1, 0, 0} - z[0] * z;
         return (1 / norm(x)) * x;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All directions are defined in every file; only #4 changes between cases.
    const auto r = read_ok(step_file(std::string(MM_UNIT) +
                                     "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(0.,0.,1.));\n"
                                     "#3=DIRECTION('',(0.,1.,0.));\n#11=DIRECTION('',(1.,0.,0.));\n"
                                     "#12=DIRECTION('',(0.,0.,1.E-13));\n#13=DIRECTION('',(0.,0.,-3.));\n"
                                     "#14=DIRECTION('',(0.,1.,1.));\n#15=DIRECTION('',(0.95,0.31,0.));\n"
                                     "#16=DIRECTION('',(-2.,0.,0.));\n" +
                                     c.placement + "\n#5=CIRCLE('',#4,10.);\n#6=GEOMETRIC_SET('',(#5));\n"));
    ASSERT_EQ(r.curves.size(), 1u);
    const auto& arc = as<curve::Arc>(r.curves[0]);
    expect_point(arc.ref_dir, c.ref);
    // The centre comes from #1 whatever the case.
    expect_point(arc.center, {1, 2, 3});
    // A degenerate axis must not produce NaN or infinite components.
    for (double x : arc.ref_dir) EXPECT_TRUE(std::isfinite(x));
  }
}

// Arc expectations: ends of the discretised arc on the circle of radius 10.
struct ArcCase {
  const char* what;
  std::string entities;  // must define #20, which the set lists
  // Expected arc angles in radians, start then end.
  double start, end;
  // Null when the case must produce no warning.
  const char* warning;
};

TEST(StepCurves, TrimmedAndEdgeArcsFollowTheirSense) {
  // Points at 0° (#30) and 90° (#31), with vertices #32 and #33.
  const std::string points = "#30=CARTESIAN_POINT('',(10.,0.,0.));\n#31=CARTESIAN_POINT('',(0.,10.,0.));\n"
                             "#32=VERTEX_POINT('',#30);\n#33=VERTEX_POINT('',#31);\n";
  // An arc against the curve's sense is stored as the complementary counter-clockwise range. For
  // example, #30 to #31 with .F. becomes π/2 to 2π, three quarters of the circle. With both a
  // parameter and a point in one trim, the point decides.
  const ArcCase cases[] = {
      {"trimmed, points, agreeing", "#20=TRIMMED_CURVE('',#5,(#30),(#31),.T.,.CARTESIAN.);", 0, PI / 2, nullptr},
      {"trimmed, points, against: the other three quarters",
       "#20=TRIMMED_CURVE('',#5,(#30),(#31),.F.,.CARTESIAN.);", PI / 2, 2 * PI, nullptr},
      {"trimmed, parameters, against",
       "#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.F.,.PARAMETER.);", 1, 2 * PI, nullptr},
      {"trimmed, point and parameter: the point wins",
       "#20=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(3.),#31),(#30),.T.,.CARTESIAN.);", PI / 2, 2 * PI, nullptr},
      {"trimmed at one end only", "#20=TRIMMED_CURVE('',#5,(#30),(),.T.,.CARTESIAN.);", 0, 2 * PI,
       "arc avec un seul trimming — cercle complet supposé"},
      {"edge, same sense", "#20=EDGE_CURVE('',#32,#33,#5,.T.);", 0, PI / 2, nullptr},
      {"edge, opposite sense", "#20=EDGE_CURVE('',#32,#33,#5,.F.);", PI / 2, 2 * PI, nullptr},
      {"edge with coinciding vertices: full circle", "#20=EDGE_CURVE('',#32,#32,#5,.T.);", 0, 2 * PI, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(CIRCLE_10 + points + c.entities + "\n#40=GEOMETRIC_SET('',(#20));\n"));
    ASSERT_EQ(r.curves.size(), 1u);
    const auto& arc = as<curve::Arc>(r.curves[0]);
    EXPECT_NEAR(arc.start_angle, c.start, 1e-12);
    EXPECT_NEAR(arc.end_angle, c.end, 1e-12);
    // Cases with a warning expect exactly one; others expect none.
    ASSERT_EQ(r.warnings.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_EQ(r.warnings[0], c.warning);
    }
    // The arc passes through the points the file names.
    const auto pts = discretize_curve(arc, 0.1);
    // The discretised arc starts at the start angle (ref +X, axis +Z). For reversed cases that is
    // the later point, such as #31 at 90°.
    expect_point(pts.front(), {10 * std::cos(c.start), 10 * std::sin(c.start), 0}, 1e-9);
  }
}

TEST(StepCurves, TrimmedAndEdgeLines) {
  // A line through (1,2,3) along +Y on a vector of magnitude 5, so parameter t is 5·t mm along Y.
  // Vertices sit at (1,2,3) and (7,7,7).
  const std::string base = std::string(MM_UNIT) +
                           "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=DIRECTION('',(0.,1.,0.));\n"
                           "#3=VECTOR('',#2,5.);\n#4=LINE('',#1,#3);\n#5=CARTESIAN_POINT('',(7.,7.,7.));\n"
                           "#6=VERTEX_POINT('',#1);\n#7=VERTEX_POINT('',#5);\n";
  struct Case {
    const char* what;
    std::string entity;
    // Empty when the case must convert to nothing.
    std::optional<std::pair<Vec3, Vec3>> line;
    // Compared in full and in order, so an extra warning fails the case.
    std::vector<std::string> warnings;
  };
  // The point trim keeps (7,7,7) as given, not projected onto the line, while parameter 1 gives
  // (1, 2 + 5, 3). An edge whose vertex #99 is missing, or whose basis is unsupported, yields no
  // curve and a warning instead.
  const Case cases[] = {
      {"parameters 0 and 10 on a vector of 5", "#20=TRIMMED_CURVE('',#4,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(10.)),.T.,.PARAMETER.);",
       std::make_pair(Vec3{1, 2, 3}, Vec3{1, 52, 3}), {}},
      {"against the basis: reversed", "#20=TRIMMED_CURVE('',#4,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(10.)),.F.,.PARAMETER.);",
       std::make_pair(Vec3{1, 52, 3}, Vec3{1, 2, 3}), {}},
      {"a point trim", "#20=TRIMMED_CURVE('',#4,(#5),(PARAMETER_VALUE(1.)),.T.,.CARTESIAN.);",
       std::make_pair(Vec3{7, 7, 7}, Vec3{1, 7, 3}), {}},
      {"no trims", "#20=TRIMMED_CURVE('',#4);", std::nullopt, {"#20 TRIMMED_CURVE(LINE) : bornes indéterminées"}},
      {"edge on a line", "#20=EDGE_CURVE('',#6,#7,#4,.T.);", std::make_pair(Vec3{1, 2, 3}, Vec3{7, 7, 7}), {}},
      {"edge without its end vertex", "#20=EDGE_CURVE('',#6,#99,#4,.T.);", std::nullopt,
       {"#20 EDGE_CURVE(LINE) sans sommets"}},
      {"edge on an unsupported curve", "#20=EDGE_CURVE('',#6,#7,#21,.T.);\n#21=SURFACE_CURVE('',#4,(),.CURVE_3D.);",
       std::nullopt,
       // SURFACE_CURVE is a surface instance, and nothing else is imported.
       {"#20 EDGE_CURVE sur base non gérée (SURFACE_CURVE)", NO_WIREFRAME}},
      {"trimmed over a complex basis", "#20=TRIMMED_CURVE('',#21,(#5),(#1),.T.,.CARTESIAN.);\n#21=(CURVE()ELLIPSE('',#4,2.,1.));",
       std::nullopt, {"#20 TRIMMED_CURVE sur base non gérée (complexe)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(base + c.entity + "\n#40=GEOMETRIC_SET('',(#20));\n"));
    if (c.line) {
      ASSERT_EQ(r.curves.size(), 1u);
      const auto& l = as<curve::Line>(r.curves[0]);
      expect_point(l.a, c.line->first);
      expect_point(l.b, c.line->second);
    } else {
      EXPECT_TRUE(r.curves.empty());
    }
    // Checked for converted cases too, where the list must be empty.
    EXPECT_EQ(r.warnings, c.warnings);
  }
}

// Control points #1–#5 along X at 0, 10, 20, 30, 40.
const std::string SPLINE_POINTS = std::string(MM_UNIT) +
                                  "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(10.,5.,0.));\n"
                                  "#3=CARTESIAN_POINT('',(20.,-5.,0.));\n#4=CARTESIAN_POINT('',(30.,5.,0.));\n"
                                  "#5=CARTESIAN_POINT('',(40.,0.,0.));\n";

// Returns nothing when the set yields no curve. Otherwise it expects exactly one, and std::get
// throws if that curve is not a NURBS.
std::optional<curve::Nurbs> spline_of(const std::string& entity) {
  const auto r = read_ok(step_file(SPLINE_POINTS + entity + "\n#40=GEOMETRIC_SET('',(#20));\n"));
  if (r.curves.empty()) return std::nullopt;
  EXPECT_EQ(r.curves.size(), 1u);
  return std::get<curve::Nurbs>(r.curves[0]);
}

TEST(StepCurves, BsplineLayoutsAndKnots) {
  const auto simple =
      spline_of("#20=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);");
  ASSERT_TRUE(simple);
  EXPECT_EQ(simple->degree, 3u);
  EXPECT_EQ(simple->knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(simple->weights, (std::vector<double>(4, 1.0)));
  // The range is the first and last knot values, 0 and 1.
  EXPECT_EQ(simple->t0, 0.0);
  EXPECT_EQ(simple->t1, 1.0);
  // Multiplicities (3,3) give six knots, fewer than 4 + 3 + 1.
  EXPECT_FALSE(spline_of(
      "#20=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);"));
  // One unresolvable reference among five: four points, and the check uses n = 4.
  const auto four =
      spline_of("#20=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#99,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);");
  // The unresolvable #99 is dropped, leaving four points, and the eight knots then match 4 + 3 +
  // 1.
  ASSERT_TRUE(four);
  EXPECT_EQ(four->control_points.size(), 4u);

  // Degree 2 with three points: multiplicities (3,3) give 6 = 3 + 2 + 1 knots over 0 to 2.
  const std::string complex_parts =
      "B_SPLINE_CURVE(2,(#1,#2,#3),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,2.),.UNSPECIFIED.)"
      "CURVE()GEOMETRIC_REPRESENTATION_ITEM()";
  // The complex form lists its parts in a different order from the simple entity; the RATIONAL
  // part supplies one weight per point.
  const auto rational =
      spline_of("#20=(BOUNDED_CURVE()" + complex_parts + "RATIONAL_B_SPLINE_CURVE((1.,0.5,1.))REPRESENTATION_ITEM(''));");
  ASSERT_TRUE(rational);
  EXPECT_EQ(rational->weights, (std::vector<double>{1, 0.5, 1}));
  EXPECT_EQ(rational->t1, 2.0);
  // Without the RATIONAL part every weight is 1.
  const auto polynomial = spline_of("#20=(BOUNDED_CURVE()" + complex_parts + "REPRESENTATION_ITEM(''));");
  ASSERT_TRUE(polynomial);
  EXPECT_EQ(polynomial->weights, (std::vector<double>(3, 1.0)));
}

TEST(StepCurves, BsplineGuards) {
  struct Case {
    const char* what;
    std::string entity;
  };
  // Each case must produce no curve. The weight cases miss the point count by one in each
  // direction. The knot values (5,1,0) decrease. The multiplicity cases pass the knot limit
  // singly, as a sum of 1 200 000, or as a number too large to count.
  const Case dropped[] = {
      {"degree not below the number of points",
       "#20=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3),.U.,.F.,.F.,(4,4),(0.,1.),.U.);"},
      {"absurd degree", "#20=B_SPLINE_CURVE_WITH_KNOTS('',1.E300,(#1,#2,#3),.U.,.F.,.F.,(4,4),(0.,1.),.U.);"},
      {"weights fewer than points",
       "#20=(B_SPLINE_CURVE(1,(#1,#2,#3),.U.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,1,2),(0.,1.,2.),.U.)"
       "RATIONAL_B_SPLINE_CURVE((1.,1.)));"},
      {"weights more than points",
       "#20=(B_SPLINE_CURVE(1,(#1,#2,#3),.U.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((2,1,2),(0.,1.,2.),.U.)"
       "RATIONAL_B_SPLINE_CURVE((1.,1.,1.,1.)));"},
      {"knots out of order at the ends", "#20=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2,#3),.U.,.F.,.F.,(2,1,2),(5.,1.,0.),.U.);"},
      {"a multiplicity beyond the knot limit",
       "#20=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.U.,.F.,.F.,(2,1000001),(0.,1.),.U.);"},
      {"a sum beyond the knot limit",
       "#20=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.U.,.F.,.F.,(600000,600000),(0.,1.),.U.);"},
      {"a huge multiplicity", "#20=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.U.,.F.,.F.,(1.E300,2),(0.,1.),.U.);"},
      {"degree above the supported limit",
       "#20=B_SPLINE_CURVE_WITH_KNOTS('',33,(" + [] {
         // Builds 34 references to #1, so the degree-33 case has 34 points and (34,34) gives 68 =
         // 34 + 33 + 1 knots. Only the degree limit can reject it.
         std::string refs;
         for (int i = 0; i < 34; ++i) refs += i ? ",#1" : "#1";
         return refs;
       }() + "),.U.,.F.,.F.,(34,34),(0.,1.),.U.);"},
  };
  // The message names the case that converted when it should not have.
  for (const auto& c : dropped) EXPECT_FALSE(spline_of(c.entity)) << c.what;

  // Knots beyond n + degree + 1 are never evaluated and are not written out.
  const auto long_tail =
      spline_of("#20=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.U.,.F.,.F.,(2,2,999990),(0.,1.,2.),.U.);");
  ASSERT_TRUE(long_tail);
  EXPECT_EQ(long_tail->knots, (std::vector<double>{0, 0, 1, 1}));
}

TEST(StepCurves, TrimmedBsplineRange) {
  // Degree 1 over three points with knots 0, 0, 1, 2, 2: its own range is 0 to 2.
  const std::string spline = "#21=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2,#3),.U.,.F.,.F.,(2,1,2),(0.,1.,2.),.U.);\n";
  struct Case {
    const char* trims;
    double t0, t1;
  };
  // A reversed pair in the curve's sense is not used and the full range stays. With .F. the same
  // pair gives 0.5 to 1.5.
  const Case cases[] = {
      {"(PARAMETER_VALUE(0.5)),(PARAMETER_VALUE(1.5)),.T.", 0.5, 1.5},
      {"(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(0.5)),.T.", 0.0, 2.0},  // keeps its own range
      {"(PARAMETER_VALUE(1.5)),(PARAMETER_VALUE(0.5)),.F.", 0.5, 1.5},  // runs backwards over 0.5–1.5
      {"(#1),(#3),.T.", 0.0, 2.0},                                     // points are not used
  };
  for (const auto& c : cases) {
    // Every case asks for .PARAMETER., which is why the point trims in the last case leave the
    // range unchanged.
    const auto n = spline_of(spline + "#20=TRIMMED_CURVE('',#21," + c.trims + ",.PARAMETER.);");
    ASSERT_TRUE(n) << c.trims;
    EXPECT_EQ(n->t0, c.t0) << c.trims;
    EXPECT_EQ(n->t1, c.t1) << c.trims;
  }
}

// Length of the discretised pieces together.
double total_length(const std::vector<Curve>& curves) {
  double length = 0;
  for (const auto& c : curves) {
    // Each curve is measured on its own, so pieces split at a seam add up.
    const auto pts = discretize_curve(c, 1e-3);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) length += norm(pts[i + 1] - pts[i]);
  }
  return length;
}

TEST(StepCurves, BsplinePiecesByVerticesAndPoints) {
  // One cubic span (its closed form below); #31 and #32 lie on it at t = 0.25
  // and t = 0.8, #33 does not exist.
  const std::vector<Vec3> cp = {{0, 0, 0}, {100, 200, 0}, {200, -200, 0}, {300, 0, 0}};
  // With one span, (4,4) knots on 0 to 1, the B-spline is this Bernstein cubic and t is its
  // parameter.
  const auto at = [&](double t) {
    const double u = 1 - t;
    return (u * u * u) * cp[0] + (3 * u * u * t) * cp[1] + (3 * u * t * t) * cp[2] + (t * t * t) * cp[3];
  };
  // Points on the curve at known parameters, so trims by point must recover 0.25 and 0.8.
  const Vec3 p1 = at(0.25), p2 = at(0.8);
  // The two points are written with 17 significant digits so each double is read back exactly. #43
  // refers to #33, which is not defined.
  const std::string base = std::string(MM_UNIT) +
                           "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(100.,200.,0.));\n"
                           "#3=CARTESIAN_POINT('',(200.,-200.,0.));\n#4=CARTESIAN_POINT('',(300.,0.,0.));\n"
                           "#21=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.U.,.F.,.F.,(4,4),(0.,1.),.U.);\n" +
                           fmt::format("#31=CARTESIAN_POINT('',({:.17g},{:.17g},0.));\n", p1[0], p1[1]) +
                           fmt::format("#32=CARTESIAN_POINT('',({:.17g},{:.17g},0.));\n", p2[0], p2[1]) +
                           "#41=VERTEX_POINT('',#31);\n#42=VERTEX_POINT('',#32);\n#43=VERTEX_POINT('',#33);\n";
  struct Case {
    const char* what;
    const char* entity;  // #20
    double t0, t1;
  };
  // Edge vertices given the other way round with .T. still select the piece between them. A
  // TRIMMED_CURVE with points out of order and .T. falls back to the whole range instead. A point
  // paired with PARAMETER_VALUE(0.5) trims from 0.25 to 0.5.
  const Case cases[] = {
      {"edge by its vertices", "#20=EDGE_CURVE('',#41,#42,#21,.T.);", 0.25, 0.8},
      {"edge against the curve", "#20=EDGE_CURVE('',#42,#41,#21,.F.);", 0.25, 0.8},
      {"edge with its vertices the other way: still the piece between", "#20=EDGE_CURVE('',#42,#41,#21,.T.);", 0.25, 0.8},
      {"edge without its end vertex: the whole curve", "#20=EDGE_CURVE('',#41,#43,#21,.T.);", 0, 1},
      {"trimmed by points", "#20=TRIMMED_CURVE('',#21,(#31),(#32),.T.,.CARTESIAN.);", 0.25, 0.8},
      {"trimmed by points against the curve", "#20=TRIMMED_CURVE('',#21,(#32),(#31),.F.,.CARTESIAN.);", 0.25, 0.8},
      {"trimmed by a point and a parameter", "#20=TRIMMED_CURVE('',#21,(#31),(PARAMETER_VALUE(0.5)),.T.,.UNSPECIFIED.);",
       0.25, 0.5},
      {"trimmed by points out of order: its own range", "#20=TRIMMED_CURVE('',#21,(#32),(#31),.T.,.CARTESIAN.);", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(base + c.entity + "\n#40=GEOMETRIC_SET('',(#20));\n"));
    ASSERT_EQ(r.curves.size(), 1u);
    const auto& n = as<curve::Nurbs>(r.curves[0]);
    EXPECT_NEAR(n.t0, c.t0, 1e-9);
    EXPECT_NEAR(n.t1, c.t1, 1e-9);
    const auto pts = discretize_curve(n, 0.1);
    // Both ends are checked on the evaluated cubic, not only the stored range.
    expect_point(pts.front(), at(c.t0), 1e-7);
    expect_point(pts.back(), at(c.t1), 1e-7);
  }
}

TEST(StepCurves, ClosedBsplineAcrossItsSeam) {
  // A closed loop of degree 1 round a 100 mm square from its seam at the
  // origin: (0,0) → (100,0) → (100,100) → (0,100) → (0,0), parameters 0 to 4.
  const std::string base =
      std::string(MM_UNIT) +
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(100.,0.,0.));\n"
      "#3=CARTESIAN_POINT('',(100.,100.,0.));\n#4=CARTESIAN_POINT('',(0.,100.,0.));\n"
      "#21=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2,#3,#4,#1),.POLYLINE_FORM.,.T.,.F.,(2,1,1,1,2),(0.,1.,2.,3.,4.),.U.);\n"
      "#31=CARTESIAN_POINT('',(0.,50.,0.));\n#32=CARTESIAN_POINT('',(50.,0.,0.));\n"
      "#33=CARTESIAN_POINT('',(100.,50.,0.));\n"
      "#41=VERTEX_POINT('',#31);\n#42=VERTEX_POINT('',#32);\n#43=VERTEX_POINT('',#33);\n#44=VERTEX_POINT('',#1);\n";
  struct Case {
    const char* what;
    const char* entity;  // #20
    // Number of curves expected: two when the range crosses the seam.
    std::size_t pieces;
    // Total chord length in mm.
    double length;
    Vec3 first, last;  // ends of the pieces in order
  };
  // Crossing the seam from 3.5 to 0.5 splits into 3.5–4 and 0–0.5, 50 + 50 = 100 mm. The long way
  // round is 0.5 to 3.5, 300 mm. The seam point #44 counts as t = 0 when it starts the piece (0 to
  // 1.5 is 150 mm) and as t = 4 when it ends it (1.5 to 4 is 250 mm). The same vertex twice gives
  // the whole 400 mm loop.
  const Case cases[] = {
      {"parameters 3.5 to 0.5 cross the seam", "#20=TRIMMED_CURVE('',#21,(PARAMETER_VALUE(3.5)),(PARAMETER_VALUE(0.5)),.T.,.PARAMETER.);",
       2, 100, {0, 50, 0}, {50, 0, 0}},
      {"points the same way", "#20=TRIMMED_CURVE('',#21,(#31),(#32),.T.,.CARTESIAN.);", 2, 100, {0, 50, 0}, {50, 0, 0}},
      {"vertices across the seam", "#20=EDGE_CURVE('',#41,#42,#21,.T.);", 2, 100, {0, 50, 0}, {50, 0, 0}},
      {"vertices against the curve", "#20=EDGE_CURVE('',#42,#41,#21,.F.);", 2, 100, {0, 50, 0}, {50, 0, 0}},
      {"vertices the long way round", "#20=EDGE_CURVE('',#42,#41,#21,.T.);", 1, 300, {50, 0, 0}, {0, 50, 0}},
      {"from the seam", "#20=EDGE_CURVE('',#44,#43,#21,.T.);", 1, 150, {0, 0, 0}, {100, 50, 0}},
      {"to the seam", "#20=EDGE_CURVE('',#43,#44,#21,.T.);", 1, 250, {100, 50, 0}, {0, 0, 0}},
      {"one vertex twice: the whole loop", "#20=EDGE_CURVE('',#44,#44,#21,.T.);", 1, 400, {0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(base + c.entity + "\n#40=GEOMETRIC_SET('',(#20));\n"));
    ASSERT_EQ(r.curves.size(), c.pieces);
    EXPECT_NEAR(total_length(r.curves), c.length, 1e-9);
    // First point of the first piece and last point of the last piece, so the order of split
    // pieces is checked too.
    expect_point(discretize_curve(r.curves.front(), 1.0).front(), c.first);
    expect_point(discretize_curve(r.curves.back(), 1.0).back(), c.last);
  }
}

TEST(StepCurves, CompositeCurves) {
  // Three unit polylines along X, and three segments over them; the middle segment has sense .F.
  const std::string lines = std::string(MM_UNIT) +
                            "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                            "#3=CARTESIAN_POINT('',(2.,0.,0.));\n#4=CARTESIAN_POINT('',(3.,0.,0.));\n"
                            "#11=POLYLINE('',(#1,#2));\n#12=POLYLINE('',(#2,#3));\n#13=POLYLINE('',(#3,#4));\n"
                            "#21=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#11);\n"
                            "#22=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#12);\n"
                            "#23=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#13);\n";
  // Three segments in order.
  auto r = read_ok(step_file(lines + "#30=COMPOSITE_CURVE('',(#21,#22,#23),.F.);\n#40=GEOMETRIC_SET('',(#30));\n"));
  ASSERT_EQ(r.curves.size(), 3u);
  // Curves follow the segment order. The .F. segment keeps its polyline's points as written, so
  // its first point still has x = 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(as<curve::Polyline>(r.curves[i]).points[0][0], double(i));

  // A composite that lists itself, directly and through a second one, ends.
  r = read_ok(step_file(lines +
                        "#30=COMPOSITE_CURVE('',(#21,#24,#25,#22),.F.);\n#24=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#30);\n"
                        "#31=COMPOSITE_CURVE('',(#23,#24),.F.);\n#25=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#31);\n"
                        "#40=GEOMETRIC_SET('',(#30));\n"));
  // Trace: #30 gives #21 (x 0), #24 points back to #30 and adds nothing, #25 enters #31 and gives
  // #23 (x 2) while its own #24 adds nothing, then #22 (x 1).
  ASSERT_EQ(r.curves.size(), 3u);
  EXPECT_EQ(as<curve::Polyline>(r.curves[0]).points[0][0], 0.0);
  EXPECT_EQ(as<curve::Polyline>(r.curves[1]).points[0][0], 2.0);  // through #31
  EXPECT_EQ(as<curve::Polyline>(r.curves[2]).points[0][0], 1.0);

  // A chain of 100 000 nested composites neither recurses nor repeats.
  std::string chain = lines;
  const int depth = 100000;
  // Composite 1000 + 2i lists #21 and segment 1001 + 2i, which points to composite 1002 + 2i. The
  // last segment points to an undefined number, which ends the chain.
  for (int i = 0; i < depth; ++i) {
    const int comp = 1000 + 2 * i, seg = comp + 1, next = comp + 2;
    chain += "#" + std::to_string(comp) + "=COMPOSITE_CURVE('',(#21,#" + std::to_string(seg) + "),.F.);\n#" +
             std::to_string(seg) + "=COMPOSITE_CURVE_SEGMENT(.C.,.T.,#" + std::to_string(next) + ");\n";
  }
  // Only the outermost composite is in the set; everything else is reached through the chain.
  chain += "#40=GEOMETRIC_SET('',(#1000));\n";
  r = read_ok(step_file(chain));
  // Each composite is entered once, and #21 listed in each distinct composite is emitted each
  // time: 100 000 curves.
  EXPECT_EQ(r.curves.size(), static_cast<std::size_t>(depth));
}

// ---------------------------------------------------------------- wireframe extraction

// A planar face bounded by one edge on #5 (a circle), and a free edge.
const std::string BREP = CIRCLE_10 +
                         "#30=CARTESIAN_POINT('',(10.,0.,0.));\n#32=VERTEX_POINT('',#30);\n"
                         "#50=EDGE_CURVE('',#32,#32,#5,.T.);\n#51=ORIENTED_EDGE('',*,*,#50,.T.);\n"
                         "#52=EDGE_LOOP('',(#51));\n#53=FACE_OUTER_BOUND('',#52,.T.);\n#54=PLANE('',#4);\n"
                         "#55=ADVANCED_FACE('',(#53),#54,.T.);\n#56=CLOSED_SHELL('',(#55));\n"
                         "#57=MANIFOLD_SOLID_BREP('',#56);\n#58=ELLIPSE('',#4,3.,2.);\n";

TEST(StepWireframe, FacesAreSetAside) {
  // The file's only curve instances are a face's edge on circle #5 and a free ellipse.
  const auto r = read_ok(step_file(BREP));
  EXPECT_TRUE(r.curves.empty());
  EXPECT_TRUE(r.points.empty());
  // The single skipped curve is edge #50, which belongs to the face loop.
  EXPECT_EQ(r.surface_curves_skipped, 1u);
  // The ellipse is used by nothing here, and is not a surface instance.
  EXPECT_EQ(r.unsupported, (std::vector<std::pair<std::string, u64>>{{"ELLIPSE", 1}}));
  EXPECT_EQ(r.warnings, std::vector<std::string>{NO_WIREFRAME});
  // Told as such, for the session's language: the warning in French and in
  // English.
  EXPECT_EQ(r.no_wire, WireLack::FacesSurfacesSolids);
  // The flag picks the language: false gives French, true gives English.
  EXPECT_EQ(no_wire_warning(r.no_wire, false), NO_WIREFRAME);
  EXPECT_EQ(no_wire_warning(r.no_wire, true),
            "No wireframe curve: the file holds only faces, surfaces or solids, which are not imported. Export the "
            "sketch or the curves of the frame.");
}

TEST(StepWireframe, SetsBesideFaces) {
  // A set of trimmed curves next to the solid: only the set is imported; the
  // edge is counted as skipped; the set's plane is counted once.
  const auto r = read_ok(step_file(
      BREP + "#60=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
             "#61=CARTESIAN_POINT('',(1.,1.,1.));\n#62=GEOMETRIC_CURVE_SET('',(#60,#61,#61,#54,#54,#58));\n"));
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<curve::Arc>(r.curves[0]));
  // The doubled point gives one point.
  EXPECT_EQ(r.points.size(), 1u);
  // Edge #50 plus plane #54, counted once although listed twice.
  EXPECT_EQ(r.surface_curves_skipped, 2u);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(StepWireframe, EdgeSharedByFaceAndWireframeIsConverted) {
  // Listing the face's edge in a CONNECTED_EDGE_SET makes it wireframe, so it is converted rather
  // than skipped.
  const auto r = read_ok(step_file(BREP + "#60=CONNECTED_EDGE_SET('',(#50));\n"));
  ASSERT_EQ(r.curves.size(), 1u);
  // The edge's vertices coincide, so it becomes the full circle ending at 2π.
  EXPECT_EQ(as<curve::Arc>(r.curves[0]).end_angle, 2 * PI);
  EXPECT_EQ(r.surface_curves_skipped, 0u);
}

TEST(StepWireframe, FallbackForFreeCurves) {
  // No set and no edge: free circles and B-splines are imported, a free
  // composite is not, nor the trimmed curves it uses.
  const auto r = read_ok(step_file(
      SPLINE_POINTS + "#10=DIRECTION('',(0.,0.,1.));\n#11=AXIS2_PLACEMENT_3D('',#1,#10,$);\n#12=CIRCLE('',#11,4.);\n"
                      "#13=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#2),.U.,.F.,.F.,(2,2),(0.,1.),.U.);\n"
                      "#14=TRIMMED_CURVE('',#12,(#1),(#2),.T.,.CARTESIAN.);\n"
                      "#15=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#14);\n#16=COMPOSITE_CURVE('',(#15),.F.);\n"
                      "#17=LINE('',#1,#18);\n#19=CIRCLE('',#11,6.);\n"));
  // #12 only serves as the basis of #14, which only serves as a segment.
  ASSERT_EQ(r.curves.size(), 2u);
  // Results follow instance numbers: B-spline #13 comes before circle #19.
  EXPECT_TRUE(std::holds_alternative<curve::Nurbs>(r.curves[0]));
  EXPECT_EQ(as<curve::Arc>(r.curves[1]).radius, 6.0);
  // No warning for the bare, broken LINE #17 in fallback mode.
  EXPECT_TRUE(r.warnings.empty());
}

TEST(StepWireframe, UnsupportedCounts) {
  // #9 is never defined, so nothing here can convert. Only the counts matter.
  const auto r = read_ok(step_file(std::string(MM_UNIT) +
                                   "#1=ELLIPSE('',#9,3.,2.);\n#2=ELLIPSE('',#9,3.,2.);\n#3=OFFSET_CURVE_3D('',#1,1.,.F.,#9);\n"
                                   "#4=HYPERBOLA('',#9,1.,1.);\n#5=CURVE_STYLE('',#6,#7,#8);\n"
                                   "#6=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');\n#7=B_SPLINE_CURVE(1,(),.U.,.F.,.F.);\n"
                                   "#8=(CURVE()ELLIPSE('',#9,1.,1.));\n#10=LINE('',#9,#9);\n"
                                   "#11=PARABOLA('',#9,2.);\n#12=HYPERBOLA('',#9,3.,1.);\n"));
  // Hyperbolas and parabolas are counted like ellipses.
  EXPECT_EQ(r.unsupported, (std::vector<std::pair<std::string, u64>>{
                               {"B_SPLINE_CURVE", 1}, {"ELLIPSE", 2}, {"HYPERBOLA", 2}, {"OFFSET_CURVE_3D", 1},
                               {"PARABOLA", 1}}));
  EXPECT_TRUE(r.curves.empty());
  EXPECT_TRUE(r.warnings.empty());  // a bare line outside a set says nothing
}

TEST(StepWireframe, OrderFollowsInstanceNumbers) {
  // Two sets written in descending order are read in ascending order.
  const auto r = read_ok(step_file(std::string(MM_UNIT) +
                                   "#9=CARTESIAN_POINT('',(9.,0.,0.));\n#8=GEOMETRIC_SET('',(#9));\n"
                                   "#2=CARTESIAN_POINT('',(2.,0.,0.));\n#1=GEOMETRIC_SET('',(#2));\n"));
  ASSERT_EQ(r.points.size(), 2u);
  // Set #1 is read first, so its point at x = 2 leads.
  EXPECT_EQ(r.points[0][0], 2.0);
  EXPECT_EQ(r.points[1][0], 9.0);
}

}  // namespace
}  // namespace corvane
