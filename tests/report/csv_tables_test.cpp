// The CSV tables of the sensor readings and the study, on hand-made and
// solved results, read back field by field.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/mesh.h"
#include "core/solver/mod.h"
#include "report/csv_fixture.h"
#include "report/csv_tables.h"

namespace corvane {
namespace {

using test::reading;
using test::root_von_mises;
using test::SensorCantilever;
using test::tip_deflection;
using test::two_sensor_study;

// Fields of a CSV text separated by ";", quotes as in the files: a quoted
// field may hold ";", line breaks and doubled quotes.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  // Splits the text with one flag, quoted. Outside quotes, ";" ends a field and "\n" ends both the
  // field and the record. Inside quotes, every character is kept, except a doubled quote (one
  // quote) or a single quote (the end of the quoted part).
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote inside a quoted field gives one literal quote and skips the second: "C""2"
      // reads as C"2.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      // The opening quote itself is not stored, so "B" and B give the same field.
      quoted = true;
    } else if (c == ';') {
      record.push_back(std::exchange(field, {}));
    } else if (c == '\n') {
      record.push_back(std::exchange(field, {}));
      records.push_back(std::exchange(record, {}));
    } else {
      field += c;
    }
  }
  // A last record without a line feed is never pushed, so it would be lost. The check makes that
  // loss fail the test.
  EXPECT_TRUE(field.empty() && record.empty()) << "text does not end with a line feed";
  return records;
}

// getline splits on every "\n", even one inside quotes, so these raw lines are only compared
// against expected text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Every field is quoted, even an empty or plain one, and each inner quote is doubled: "" becomes
// six quote characters.
TEST(CsvQuote, AlwaysQuotesAndDoublesQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"C\"2", "\"C\"\"2\""}, {"", "\"\""}, {"a;b", "\"a;b\""}, {"\"\"", "\"\"\"\"\"\""}, {"Vent +X", "\"Vent +X\""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(csv_quote(in), out) << in;
}

// ---------------------------------------------------------------- sensor readings

TEST(SensorReadingsCsv, HeaderLinesQuotesAndSkippedReadings) {
  // Only cases 4 and 9 exist in the model. Readings listed under case 17 still print, with an
  // empty quoted case name.
  Model m;
  m.cases[4] = LoadCase{"Vent \"fort\""};
  m.cases[9] = LoadCase{"C1"};
  const std::vector<CaseReadings> cases{
      {4, {reading("C\"2", 11, 1.5, {0.3, -1.2, 0.9}, 100.25, 3.5), reading("B", 12, 0, {}, 0, 0, true)}},
      {9, {reading("C\"2", 11, 0.0000004, {0, 0, -0.0000004}, 0.0004, 999), reading("B", 12, 2, {2, 0, 0}, 1, 2)}},
      {17, {reading("C\"2", 11, 1, {1, 0, 0}, 1, 1)}},  // a case deleted after the solve
  };
  // Rows follow the order of the case list and then of the readings. B in case 4 is marked as
  // having no element and is skipped. |u| and its components take six decimals, so uz −4e-7 prints
  // as -0.000000, while σvm and SF take three.
  const std::vector<std::string> expected{
      "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF",
      "\"C\"\"2\";11;\"Vent \"\"fort\"\"\";1.500000;0.300000;-1.200000;0.900000;100.250;3.500",
      "\"C\"\"2\";11;\"C1\";0.000000;0.000000;0.000000;-0.000000;0.000;999.000",
      "\"B\";12;\"C1\";2.000000;2.000000;0.000000;0.000000;1.000;2.000",
      "\"C\"\"2\";11;\"\";1.000000;1.000000;0.000000;0.000000;1.000;1.000",
  };
  const std::string csv = build_sensor_readings_csv(m, cases);
  EXPECT_EQ(lines_of(csv), expected);
  EXPECT_EQ(csv.back(), '\n');
  // Lines end with a lone line feed, never CRLF.
  EXPECT_EQ(csv.find('\r'), std::string::npos);
}

TEST(SensorReadingsCsv, TwoSensorsOnTwoSolvedCases) {
  SensorCantilever f;
  const Mesh mesh = build_mesh(f.m).value();
  const StaticResults results = solve_cases(f.m, mesh, {f.c1, f.c2}, {});
  // Both cases must solve, or the rows below would not line up with order.
  ASSERT_EQ(results.cases.size(), 2u);
  const auto rows = parse_csv(build_sensor_readings_csv(f.m, readings_by_case(f.m, mesh, results)));
  ASSERT_EQ(rows.size(), 5u);  // the header and four lines
  const std::vector<std::pair<std::string, double>> order{{"C1", 1000}, {"C1", 1000}, {"C2", 2000}, {"C2", 2000}};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 9u);
    // Readings follow the sensor order of the model, so odd rows are "Racine" and even rows are
    // "Bout" within each case.
    const bool at_root = i % 2 == 1;
    const double p = order[i - 1].second;
    EXPECT_EQ(row[0], at_root ? "Racine" : "Bout");
    EXPECT_EQ(row[1], std::to_string(at_root ? f.root : f.tip));
    EXPECT_EQ(row[2], order[i - 1].first);
    // The root is fixed, so its |u| is 0. At the tip with P = 1000, δ = 1.5873 + 0.0248 = 1.6121
    // mm.
    const double delta = at_root ? 0 : tip_deflection(p);
    EXPECT_NEAR(std::stod(row[3]), delta, 1e-6);
    // Column 6 is uz. The load points down, so uz = −|u|, which leaves no other component.
    EXPECT_NEAR(std::stod(row[6]), -delta, 1e-6);
    if (at_root) {
      // The root carries the peak moment: σvm = √(50² + 3·2²) = 50.12 MPa at 1000 N, and the SF is
      // 355 / 50.12 = 7.083.
      EXPECT_NEAR(std::stod(row[7]), root_von_mises(p), 1e-3);
      EXPECT_NEAR(std::stod(row[8]), 355 / root_von_mises(p), 1e-3);
    }
  }
}

TEST(SensorReadings, MeshOfAnotherRevisionReadsNothing) {
  SensorCantilever f;
  Mesh mesh = build_mesh(f.m).value();
  const StaticResults results = solve_cases(f.m, mesh, {f.c1}, {});
  ASSERT_FALSE(readings_by_case(f.m, mesh, results).at(0).readings.at(1).no_element);

  // Only the revision number differs and the nodes and elements stay the same, so the revision
  // alone empties the readings.
  mesh.revision += 1;  // rebuilt after the solve: its numbering need not be the result's
  const auto cases = readings_by_case(f.m, mesh, results);
  ASSERT_EQ(cases.size(), 1u);
  ASSERT_EQ(cases[0].readings.size(), 2u);
  for (const SensorReading& r : cases[0].readings) {
    EXPECT_TRUE(r.no_element);
    EXPECT_EQ(r.displacement_norm, 0.0);
  }
  // A reading without an element still keeps the sensor's name and node.
  EXPECT_EQ(cases[0].readings[1].name, "Bout");
  EXPECT_EQ(cases[0].readings[1].node, f.tip);
  // Every reading is marked as having no element, so each line is skipped and only the header
  // remains.
  EXPECT_EQ(lines_of(build_sensor_readings_csv(f.m, cases)).size(), 1u);  // the header only
}

// ---------------------------------------------------------------- study

TEST(StudyCsv, HeaderSolvedAndUnsolvedEntries) {
  // There are eight fixed columns, then three per sensor. Mass and Δmass take three decimals with
  // a forced sign on Δmass ("+0.000"). The unsolved case leaves all nine number fields empty, and
  // a reading without an element leaves its three fields empty.
  const std::vector<std::string> expected{
      "Configuration;Masse [kg];Delta masse [kg];Cas;Resolu;sigma_vm max [MPa];|u| max [mm];SF min;"
      "A |u| [mm];A sigma_vm [MPa];A SF;B |u| [mm];B sigma_vm [MPa];B SF",
      "\"Base\";12.500;+0.000;\"C1\";oui;120.500;1.250000;2.946;1.250000;100.500;3.532;;;",
      "\"Base\";12.500;+0.000;\"C2\";non;;;;;;;;;",  // nine ";" after "non"
      "\"X + \"\"Y\"\"\";10.250;-2.250;\"C1\";oui;120.500;1.250000;2.946;2.000000;1.000;2.000;0.500000;3.000;4.000",
  };
  const std::string csv = build_study_csv(two_sensor_study());
  EXPECT_EQ(lines_of(csv), expected);
  EXPECT_EQ(csv.back(), '\n');
  // Each record, the unsolved row included, has 8 + 2·3 = 14 fields.
  for (const auto& row : parse_csv(csv)) EXPECT_EQ(row.size(), 14u);
}

TEST(StudyCsv, NoSensorGivesEightColumns) {
  StudyResult s = two_sensor_study();
  s.sensor_names.clear();
  for (StudyRow& row : s.rows) {
    for (StudyCaseEntry& e : row.cases) e.readings.clear();
  }
  const auto rows = parse_csv(build_study_csv(s));
  // The records are the header plus Base C1, Base C2 and X C1.
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 8u);
}

TEST(StudyCsv, SensorNamesThatWouldShiftColumnsAreQuoted) {
  StudyResult s;
  // Only names holding ";", a quote, LF or CR get quoted in the header. "plain é" stays bare.
  s.sensor_names = {"a;b", "q\"r", "l\nm", "cr\rx", "plain é"};
  const std::string csv = build_study_csv(s);
  // The LF inside "l\nm" comes before the final line feed, so rfind cuts at the end of the header.
  const std::string header = csv.substr(0, csv.rfind('\n'));
  EXPECT_NE(header.find(";\"a;b |u| [mm]\";\"a;b sigma_vm [MPa]\";\"a;b SF\""), std::string::npos) << header;
  EXPECT_NE(header.find(";\"q\"\"r SF\""), std::string::npos);
  EXPECT_NE(header.find(";plain é |u| [mm];plain é sigma_vm [MPa];plain é SF"), std::string::npos);
  const auto rows = parse_csv(csv);
  ASSERT_EQ(rows.size(), 1u);
  // Five sensors make 15 extra columns. The SF of sensor k sits at 8 + 3k + 2, which gives columns
  // 13, 16, 19 and 22 for k = 1 to 4.
  ASSERT_EQ(rows[0].size(), 8u + 15u);
  EXPECT_EQ(rows[0][8], "a;b |u| [mm]");
  EXPECT_EQ(rows[0][13], "q\"r SF");
  EXPECT_EQ(rows[0][16], "l\nm SF");
  EXPECT_EQ(rows[0][19], "cr\rx SF");
  EXPECT_EQ(rows[0][22], "plain é SF");
}

}  // namespace
}  // namespace corvane
