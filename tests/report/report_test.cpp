/*
 * Tests the HTML calculation report in three layers: the free formatting helpers (numbers, safety
 * classes, file stems, escaping, dates, error texts), then build_report_context, then
 * render_report_document. build_report_context turns a Model and its StaticResults into a
 * ReportContext whose fields are already formatted strings. render_report_document writes that
 * context as one HTML document, and build_report chains the two steps with a language flag. The
 * tests pass a fixed time, kNow, so the date text is predictable. Solved cases come either from
 * solve_cases on a real mesh or from CaseResults built by hand with empty_result.
 */
#include "report/lib.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/sections.h"
#include "core/solver/mod.h"
#include "report_fixture.h"

namespace corvane {
namespace {

using test::beam;
using test::joint;

// Searching again after the whole match counts only non-overlapping occurrences, so "aa" occurs
// once in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// ---------------------------------------------------------------- number and label tables

TEST(ReportNumbers, FormatByMagnitude) {
  // From these rows: zero (including −0) prints as "0". Values under 0.01 or of 1e6 and more take
  // a mantissa with three decimals, as in 0.009 → "9.000e-3". Values under 100 take two decimals,
  // and values from 100 up to 1e6 are rounded to whole numbers, as in 12345.6 → "12346".
  const struct {
    double x;
    const char* text;
  } rows[] = {
      {0.0, "0"},          {-0.0, "0"},           {0.009, "9.000e-3"},   {0.01, "0.01"},
      {0.25, "0.25"},      {-42.0, "-42.00"},     {99.994, "99.99"},     {100.0, "100"},
      {12345.6, "12346"},  {999999.4, "999999"},  {1e6, "1.000e6"},      {1234567.0, "1.235e6"},
      {-2e7, "-2.000e7"},  {-0.0045, "-4.500e-3"},
      // A value that is not finite is never written as a number.
      {INFINITY, "—"},     {-INFINITY, "—"},      {NAN, "—"},
  };
  for (const auto& r : rows) EXPECT_EQ(format_report_number(r.x), r.text) << r.x;
}

TEST(ReportNumbers, SafetyClass) {
  const struct {
    double sf;
    const char* cls;
  } rows[] = {{0.99, "bad"}, {1.0, "warn"}, {1.99, "warn"}, {2.0, "ok"}, {999.0, "ok"}, {NAN, "ok"}, {-1, "bad"}};
  for (const auto& r : rows) EXPECT_EQ(safety_class(r.sf), r.cls) << r.sf;
}

TEST(ReportNumbers, FileStem) {
  const struct {
    const char* path;
    const char* stem;
  } rows[] = {
      {"/home/u/pont_rapport.html", "pont"},
      {"a_rapport_rapport.html", "a"},
      {"_rapport.html", ""},
      {".hidden", ".hidden"},
      {"archive.tar.gz", "archive.tar"},
      {"dir/noext", "noext"},
      {"dir/sub/", "sub"},
      {"/srv/..", "Modèle"},
      {"", "Modèle"},
      {"/", "Modèle"},
      {"_rap_rapportport.html", "_rapport"},  // one pass, no overlaps
      {"/srv/caf\xc3\xa9.html", "café"},
      {"/srv/bad\xff.html", "Modèle"},  // not UTF-8
  };
  for (const auto& r : rows) EXPECT_EQ(report_file_stem(r.path), r.stem) << r.path;
}

TEST(ReportNumbers, Escape) {
  // The five HTML-special characters become decimal references. Multi-byte UTF-8 such as Ø and ×
  // passes through unchanged.
  EXPECT_EQ(report_escape("a<b"), "a&#60;b");
  EXPECT_EQ(report_escape("O'Neil"), "O&#39;Neil");
  EXPECT_EQ(report_escape("x & \"y\" > z"), "x &#38; &#34;y&#34; &#62; z");
  EXPECT_EQ(report_escape("Tube Ø42.4×2.5"), "Tube Ø42.4×2.5");
}

TEST(ReportNumbers, DateIsUtcToTheMinute) {
  using namespace std::chrono;
  // Seconds are dropped rather than rounded, so 07:04:59 prints as 07:04. The time before 1970 is
  // expected to print as 01/01/1970 00:00.
  const sys_seconds t = sys_days{year{2026} / March / 5} + hours{7} + minutes{4} + seconds{59};
  EXPECT_EQ(report_date_text(t), "05/03/2026 07:04 UTC");
  EXPECT_EQ(report_date_text(sys_days{year{1969} / December / 31} + hours{23}), "01/01/1970 00:00 UTC");
}

TEST(ReportNumbers, ErrorTexts) {
  EXPECT_EQ(report_error_text(report_error::Write{"disque plein"}),
            "Erreur d'écriture du rapport : disque plein");
  EXPECT_EQ(report_error_text(report_error::Render{"x"}), "Erreur de génération du rapport : x");
}

// ---------------------------------------------------------------- report data

const auto kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5};

// The model name and the time are fixed here, so every date in these tests reads 05/03/2026 00:00
// UTC. A failed build is reported before its value is taken.
ReportContext context_of(const Model& m, const StaticResults& r, bool english = false,
                         std::vector<ViewImage> images = {}) {
  auto ctx = build_report_context(m, r, "modèle", english, std::move(images), kNow);
  EXPECT_TRUE(ctx.ok());
  return std::move(ctx).value();
}

std::string render(const ReportContext& ctx) {
  std::string out;
  EXPECT_TRUE(render_report_document(ctx, out).ok());
  return out;
}

// Two 1000 mm beams of 1000 mm² steel along x, and a 500 mm segment without
// material: 2.5 m of beams, 2 × 1000 × 1000 × 7.85e-9 t = 15.7 kg.
struct Frame {
  // Node a is at the origin, then b, c and d. s1 and s2 carry section 1 and steel, while s3 has
  // the section but no material, so it adds to the length but not to the mass or to the material's
  // use count.
  Model m;
  u64 s1, s2, s3;
  Frame() {
    m.sections[1] = test::square_section();
    m.materials[2] = test::report_steel();
    m.next_id = 3;
    const u64 a = joint(m, {0, 0, 0});
    const u64 b = joint(m, {1000, 0, 0});
    const u64 c = joint(m, {2000, 0, 0});
    const u64 d = joint(m, {2000, 500, 0});
    s1 = beam(m, a, b, 1, 2);
    s2 = beam(m, b, c, 1, 2);
    s3 = beam(m, c, d, 1, std::nullopt);
  }
};

TEST(ReportData, ModelFiguresAndTables) {
  Frame f;
  // Section 10 is used by no segment. It still gets a row, after section 1, and its count is 0.
  f.m.sections[10] = Section{"O'Neil", shape::RoundTube{42.4, 2.5}};
  const ReportContext ctx = context_of(f.m, {});
  EXPECT_EQ(ctx.total_length, "2.5");
  EXPECT_EQ(ctx.total_mass, "15.7");
  EXPECT_EQ(ctx.node_count, 4u);
  EXPECT_EQ(ctx.segment_count, 3u);
  EXPECT_EQ(ctx.solved_case_count, 0u);
  EXPECT_EQ(ctx.date, "05/03/2026 00:00 UTC");

  ASSERT_EQ(ctx.sections.size(), 2u);
  EXPECT_EQ(ctx.sections[0].used_by, 3u);
  // Tube Ø42.4×2.5: A = π/4 (42.4² − 37.4²) = 313.37, I = π/64 (42.4⁴ − 37.4⁴)
  // = 62606.6, J = 2I, W = I / 21.2 = 2953.1.
  const SectionRow& tube = ctx.sections[1];
  EXPECT_EQ(tube.name, "O'Neil");
  EXPECT_EQ(tube.description, "Tube Ø42.4×2.5");
  // 313.37 is at least 100, so it rounds to an integer. I = 62606.6 gives "62607" and J = 2I gives
  // "125213".
  EXPECT_EQ(tube.area, "313");
  EXPECT_EQ(tube.iy, "62607");
  EXPECT_EQ(tube.iz, "62607");
  EXPECT_EQ(tube.j, "125213");
  EXPECT_EQ(tube.wy, "2953");
  EXPECT_EQ(tube.used_by, 0u);

  ASSERT_EQ(ctx.materials.size(), 1u);
  const MaterialRow& steel = ctx.materials[0];
  EXPECT_EQ(steel.e, "210000");
  EXPECT_EQ(steel.nu, "0.30");
  EXPECT_EQ(steel.g, "80769");  // 210000 / 2.6
  // The density of 7.85e-9 t/mm³ is shown as 7850, which is in kg/m³.
  EXPECT_EQ(steel.density, "7850");
  EXPECT_EQ(steel.fy, "355");
  EXPECT_EQ(steel.used_by, 2u);

  const std::string doc = render(ctx);
  // The apostrophe of the section name is escaped in the cell, while the description keeps Ø and ×
  // as they are.
  EXPECT_NE(doc.find("<tr><td>O&#39;Neil</td><td>Tube Ø42.4×2.5</td><td>313</td>"), std::string::npos);
}

TEST(ReportData, CaseSummaryFigures) {
  Frame f;
  LoadCase lc{"Vent"};
  lc.deactivated = {f.s3};
  f.m.cases[50] = lc;
  const Mesh mesh = build_mesh(f.m).value();
  CaseResult r = test::empty_result(mesh, 50);
  r.max_displacement = 1.234;
  r.max_von_mises = 236.66;
  r.critical_segment = f.s2;
  r.min_safety_factor = 1.5;
  r.residual = {1.26e-7, 0, 0, 5, 5, 5};  // moments do not count
  r.reactions.push_back(Reaction{4, {0, -0.0, 1000}, {0, -1e6, 0.5}});
  StaticResults results;
  results.cases[50] = r;
  results.cases[77] = r;  // no longer a case of the model: counted, not shown

  const ReportContext ctx = context_of(f.m, results);
  // Both result entries are counted as solved, but only case 50 belongs to the model and gets a
  // CaseReport.
  EXPECT_EQ(ctx.solved_case_count, 2u);
  ASSERT_EQ(ctx.cases.size(), 1u);
  const CaseReport& c = ctx.cases[0];
  EXPECT_EQ(c.name, "Vent");
  // The summary cells use fixed decimals rather than format_report_number: 1.234 → "1.23", 236.66
  // → "236.7" (one decimal), SF → "1.50". The residual uses one-decimal scientific notation of the
  // force norm only.
  EXPECT_EQ(c.max_displacement, "1.23");
  EXPECT_EQ(c.max_von_mises, "236.7");
  EXPECT_EQ(c.critical_segment, std::to_string(f.s2));
  EXPECT_EQ(c.min_safety_factor, "1.50");
  EXPECT_EQ(c.sf_class, "warn");
  EXPECT_EQ(c.residual, "1.3e-7");
  EXPECT_EQ(c.deactivated_count, 1u);
  ASSERT_EQ(c.reactions.size(), 1u);
  const ReactionRow& x = c.reactions[0];
  EXPECT_EQ(x.node, "4");
  // The reaction cells use format_report_number, so −0.0 prints as "0", 0.5 as "0.50" and −1e6 as
  // "-1.000e6".
  EXPECT_EQ(x.fx, "0");
  EXPECT_EQ(x.fy, "0");
  EXPECT_EQ(x.fz, "1000");
  EXPECT_EQ(x.mx, "0");
  EXPECT_EQ(x.my, "-1.000e6");
  EXPECT_EQ(x.mz, "0.50");

  // The warn class shows on the summary cell and on the case figure.
  const std::string doc = render(ctx);
  // The summary row continues after a line break with a six-space indent before the SF cell.
  EXPECT_NE(doc.find("      <td class=\"warn\">1.50</td><td>1.3e-7</td></tr>"), std::string::npos);
  EXPECT_NE(doc.find("<div class=\"kpi\"><b class=\"warn\">1.50</b> SF min</div>"), std::string::npos);
  EXPECT_NE(doc.find("<b>1</b> segments désactivés"), std::string::npos);
}

TEST(ReportData, ResidualAndCriticalSegmentEdges) {
  Frame f;
  f.m.cases[50] = LoadCase{"C"};
  const Mesh mesh = build_mesh(f.m).value();
  StaticResults results;
  CaseResult r = test::empty_result(mesh, 50);
  r.residual = {3e-9, -4e-9, 0, 0, 0, 0};
  results.cases[50] = r;
  // The residual is the norm of the three force components: √((3e-9)² + (4e-9)²) = 5e-9 →
  // "5.0e-9".
  EXPECT_EQ(context_of(f.m, results).cases[0].residual, "5.0e-9");
  results.cases[50].residual = {};
  const ReportContext ctx = context_of(f.m, results);
  // With nothing set beyond empty_result, the residual is zero, the critical segment prints as a
  // dash, and the SF prints as 999.00 with class ok.
  EXPECT_EQ(ctx.cases[0].residual, "0.0e0");
  EXPECT_EQ(ctx.cases[0].critical_segment, "—");
  EXPECT_EQ(ctx.cases[0].min_safety_factor, "999.00");
  EXPECT_EQ(ctx.cases[0].sf_class, "ok");
}

TEST(ReportData, TenMostStressedSegmentsLargestFirst) {
  // 25 segments in a row, segment k carrying σvm = 10 k, except two equal
  // peaks of 1000 on the 3rd and the 20th.
  Model m;
  m.sections[1] = test::square_section("Carré 40");
  m.materials[2] = test::report_steel();
  m.next_id = 3;
  std::vector<u64> segs;
  u64 prev = joint(m, {0, 0, 0});
  for (int k = 1; k <= 25; ++k) {
    const u64 next = joint(m, {1000.0 * k, 0, 0});
    segs.push_back(beam(m, prev, next, 1, 2));
    prev = next;
  }
  // With one subdivision per beam, element k is the k-th segment. The last segment loses its
  // section, so its row shows an empty section name.
  m.segments[segs[24]].section.reset();
  m.cases[500] = LoadCase{"C"};
  const Mesh mesh = build_mesh(m).value();
  CaseResult r = test::empty_result(mesh, 500);
  for (int k = 0; k < 25; ++k) r.elements[k] = test::uniform_element(10.0 * (k + 1));
  r.elements[2] = test::uniform_element(1000);
  r.elements[19] = test::uniform_element(1000);
  // The most stressed station of the last segment gives its forces.
  Station& peak = r.elements[24]->stations[3];
  peak.sigma_vm = 900;
  peak.safety_factor = 355.0 / 900;
  peak.n = -120;
  peak.vy = 3;
  peak.vz = -4;
  peak.t = -7;
  // The row shows N with its sign, while V, T and M are magnitudes: V = √(3² + 4²) = 5 → "5.00", T
  // = |−7| → "7.00", M = √(6e5² + 8e5²) = 1e6 → "1.000e6". The SF 355/900 = 0.394 prints as
  // "0.39".
  peak.my = 6e5;
  peak.mz = 8e5;
  StaticResults results;
  results.cases[500] = r;

  const ReportContext ctx = context_of(m, results);
  const auto& rows = ctx.cases[0].stressed;
  ASSERT_EQ(rows.size(), 10u);
  // The two equal peaks of 1000 keep segment order, the 3rd before the 20th, and then comes the
  // 900 of the last segment.
  EXPECT_EQ(rows[0].segment, std::to_string(segs[2]));
  EXPECT_EQ(rows[1].segment, std::to_string(segs[19]));
  EXPECT_EQ(rows[0].von_mises, "1000.0");
  // 355/1000 prints as "0.35"; it is below 1, so the class is bad.
  EXPECT_EQ(rows[0].safety_factor, "0.35");
  EXPECT_EQ(rows[0].sf_class, "bad");
  EXPECT_EQ(rows[0].section, "Carré 40");
  EXPECT_EQ(rows[0].n, "0");  // stations with only a stress keep zero forces
  const StressedSegmentRow& last = rows[2];
  EXPECT_EQ(last.segment, std::to_string(segs[24]));
  EXPECT_EQ(last.section, "");
  EXPECT_EQ(last.von_mises, "900.0");
  EXPECT_EQ(last.n, "-120");
  EXPECT_EQ(last.v, "5.00");
  EXPECT_EQ(last.t, "7.00");
  EXPECT_EQ(last.m, "1.000e6");
  EXPECT_EQ(last.safety_factor, "0.39");
  // Then 240, 230, ... down the list.
  EXPECT_EQ(rows[3].von_mises, "240.0");
  EXPECT_EQ(rows[9].von_mises, "170.0");  // 200 went to the equal peak
}

TEST(ReportData, InactiveElementsAndZeroStressSegments) {
  Frame f;
  f.m.cases[50] = LoadCase{"C"};
  const Mesh mesh = build_mesh(f.m).value();
  CaseResult r = test::empty_result(mesh, 50);
  // Element 1, which is s2, is made inactive and drops out of the list. s3, with zero stress, is
  // still listed.
  r.elements[1].reset();
  r.elements[0]->stations[0].n = 500;  // a force without stress is not the peak
  StaticResults results;
  results.cases[50] = r;
  const ReportContext ctx = context_of(f.m, results);
  const auto& rows = ctx.cases[0].stressed;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].segment, std::to_string(f.s1));
  EXPECT_EQ(rows[1].segment, std::to_string(f.s3));
  for (const auto& row : rows) {
    // The peak station is chosen by stress alone, so the n = 500 at a station with zero stress
    // does not show. Every cell stays zero and the SF stays 999.00.
    EXPECT_EQ(row.n, "0");
    EXPECT_EQ(row.v, "0");
    EXPECT_EQ(row.t, "0");
    EXPECT_EQ(row.m, "0");
    EXPECT_EQ(row.von_mises, "0.0");
    EXPECT_EQ(row.safety_factor, "999.00");
  }
}

TEST(ReportData, SolvedCantilever) {
  // δ = PL³/3EI + PL/(G·As) = 1.5873 + 0.0248 = 1.6121 mm; at the root
  // σ = PL/W = 50 MPa, τ = 2V/A = 2 MPa, σvm = √(50² + 3·2²) = 50.12 MPa,
  // SF = 355 / 50.12 = 7.083.
  test::Cantilever f;
  const Mesh mesh = build_mesh(f.m).value();
  const StaticResults results = solve_cases(f.m, mesh, {f.case_id}, {});
  ASSERT_EQ(results.cases.size(), 1u);
  const ReportContext ctx = context_of(f.m, results);
  ASSERT_EQ(ctx.cases.size(), 1u);
  const CaseReport& c = ctx.cases[0];
  EXPECT_EQ(c.name, "C1");
  EXPECT_EQ(c.max_displacement, "1.61");
  EXPECT_EQ(c.max_von_mises, "50.1");
  EXPECT_EQ(c.min_safety_factor, "7.08");
  EXPECT_EQ(c.sf_class, "ok");
  EXPECT_EQ(c.critical_segment, std::to_string(f.beam_id));
  ASSERT_EQ(c.reactions.size(), 1u);
  EXPECT_EQ(c.reactions[0].node, std::to_string(f.root));
  EXPECT_EQ(c.reactions[0].fz, "1000");
  ASSERT_EQ(c.stressed.size(), 1u);
  EXPECT_EQ(c.stressed[0].section, "Rond 100");
  EXPECT_EQ(c.stressed[0].von_mises, "50.1");
  // The shear at the root equals the 1000 N tip load. The total length of 1000 mm prints as "1.0"
  // m.
  EXPECT_EQ(c.stressed[0].v, "1000");
  EXPECT_EQ(c.stressed[0].safety_factor, "7.08");
  EXPECT_EQ(c.stressed[0].sf_class, "ok");
  EXPECT_EQ(ctx.total_length, "1.0");

  const std::string doc = render(ctx);
  // The summary row of a solved case breaks after the critical segment cell with CRLF and a
  // six-space indent.
  EXPECT_NE(doc.find("  <tr><td>C1</td><td>1.61</td><td>50.1</td><td>" + std::to_string(f.beam_id) +
                     "</td>\r\n      <td class=\"ok\">7.08</td>"),
            std::string::npos);
  EXPECT_NE(doc.find("<div class=\"kpi\"><b>1.61 mm</b> déplacement max</div>"), std::string::npos);
  EXPECT_NE(doc.find("<div class=\"kpi\"><b>50.1 MPa</b> σvm max</div>"), std::string::npos);
  EXPECT_NE(doc.find("<div class=\"kpi\"><b class=\"ok\">7.08</b> SF min</div>"), std::string::npos);
  // The case view: one reference line for the segment, one deformed line per element.
  EXPECT_EQ(count_of(ctx.cases[0].svg, "stroke=\"#c8ccd4\""), 1u);
  EXPECT_EQ(count_of(ctx.cases[0].svg, "stroke-width=\"2.6\""), 4u);
}

// ---------------------------------------------------------------- the document

TEST(ReportDocument, HeadAndMetaLine) {
  Frame f;
  f.m.settings.shear_deformation = false;
  // The context is built in English with shear deformation off. The model name "a<b" must appear
  // only escaped, in both the title and the heading.
  auto ctx = build_report_context(f.m, {}, "a<b", true, {}, kNow).value();
  std::string doc = render(ctx);
  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
                              "<title>a&#60;b — Corvane report</title>\r\n<style>\r\n"));
  EXPECT_NE(doc.find("<h1>Analysis report — a&#60;b</h1>"), std::string::npos);
  EXPECT_NE(doc.find("<p class=\"meta\">Generated by Corvane · 05/03/2026 00:00 UTC · units: mm / N / MPa · linear "
                     "static analysis, 3D beams (Timoshenko disabled)</p>"),
            std::string::npos);
  EXPECT_TRUE(doc.ends_with("</body>\r\n</html>"));
  EXPECT_EQ(doc.find("a<b"), std::string::npos);

  // Labels and the shear flag are read when rendering, so changing them on the built context
  // changes the next document.
  ctx.labels = &kReportLabelsFr;
  doc = render(ctx);
  EXPECT_NE(doc.find("(Timoshenko désactivé)</p>"), std::string::npos);
  ctx.shear_deformation = true;
  doc = render(ctx);
  EXPECT_NE(doc.find("poutres 3D (Timoshenko)</p>"), std::string::npos);
  EXPECT_NE(doc.find("<html lang=\"fr\">"), std::string::npos);
}

TEST(ReportDocument, EveryLineEndsWithCrLfOutsideTheViews) {
  Frame f;
  f.m.cases[50] = LoadCase{"C"};
  const Mesh mesh = build_mesh(f.m).value();
  StaticResults results;
  results.cases[50] = test::empty_result(mesh, 50);
  const ReportContext ctx = context_of(f.m, results);
  std::string doc = render(ctx);
  // Drop the SVG texts, which keep their own line feeds.
  for (const std::string* svg : {&ctx.model_svg, &ctx.cases[0].svg}) {
    const size_t p = doc.find(*svg);
    ASSERT_NE(p, std::string::npos);
    doc.erase(p, svg->size());
  }
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n') {
      ASSERT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at " << i;
    }
  }
}

TEST(ReportDocument, ImagesAreEscapedAndOmittedWhenAbsent) {
  Frame f;
  std::string doc = render(context_of(f.m, {}));
  // Without images, no block of renders is written.
  EXPECT_EQ(doc.find("renders\""), std::string::npos);

  doc = render(context_of(f.m, {}, false,
                          {{"Contraintes <σvm>", "data:image/png;base64,iVBORw0KGgo="},
                           {"x", "x\" onerror=\"alert(1)"}}));
  EXPECT_NE(doc.find("<div class=\"renders\">\r\n  <figure class=\"render\">\r\n"
                     "    <img src=\"data:image/png;base64,iVBORw0KGgo=\" alt=\"Contraintes &#60;σvm&#62;\"/>\r\n"
                     "    <figcaption>Contraintes &#60;σvm&#62;</figcaption>\r\n  </figure>\r\n"),
            std::string::npos);
  // The src attribute is escaped too, so a quote in the data cannot close the attribute and add an
  // onerror handler.
  EXPECT_NE(doc.find("<img src=\"x&#34; onerror=&#34;alert(1)\" alt=\"x\"/>"), std::string::npos);
  EXPECT_EQ(doc.find("onerror=\"alert"), std::string::npos);
}

TEST(ReportDocument, WithoutResultsTheSummaryIsEmpty) {
  Frame f;
  // With no results, the summary table keeps only its header row and the details section holds no
  // case block.
  const std::string doc = render(context_of(f.m, {}, true));
  // The words of a header go to the capitals of the style sheet; its units
  // and symbols keep their case.
  EXPECT_NE(doc.find("<h2>2. Load-case summary</h2>\r\n<table>\r\n  <tr><th>Case</th><th><span class=\"sym\">|u|"
                     "</span> max <span class=\"sym\">[mm]</span></th><th><span class=\"sym\">σvm</span> max "
                     "<span class=\"sym\">[MPa]</span></th><th>Critical segment</th><th>Min SF</th><th>Residual "
                     "<span class=\"sym\">|ΣF|</span> <span class=\"sym\">[N]</span></th></tr>\r\n</table>\r\n"),
            std::string::npos);
  EXPECT_NE(doc.find("<b>0</b> load cases solved"), std::string::npos);
  EXPECT_NE(doc.find("<h2>3. Case details</h2>"), std::string::npos);
  EXPECT_EQ(doc.find("<div class=\"case\">"), std::string::npos);
  EXPECT_NE(doc.find("<p class=\"legend\">SF = fy / σvm (von Mises, extreme fiber, shear included). "
                     "<span class=\"ok\">SF ≥ 2</span> · <span class=\"warn\">1 ≤ SF &lt; 2</span> · "
                     "<span class=\"bad\">SF &lt; 1</span></p>"),
            std::string::npos);
}

TEST(ReportDocument, CaseNamesAndCellsAreEscaped) {
  Frame f;
  // A case name and a section name with markup must come out only as character references.
  f.m.cases[50] = LoadCase{"<script>alert('x')</script>"};
  f.m.sections[1].name = "\"quoted\" & <b>";
  const Mesh mesh = build_mesh(f.m).value();
  StaticResults results;
  results.cases[50] = test::empty_result(mesh, 50);
  const std::string doc = render(context_of(f.m, results));
  EXPECT_EQ(doc.find("<script>"), std::string::npos);
  EXPECT_EQ(doc.find("<b>\""), std::string::npos);
  EXPECT_NE(doc.find("<h3>&#60;script&#62;alert(&#39;x&#39;)&#60;/script&#62;</h3>"), std::string::npos);
  EXPECT_NE(doc.find("<td>&#34;quoted&#34; &#38; &#60;b&#62;</td>"), std::string::npos);
}

TEST(ReportDocument, BuildReportChoosesTheLanguage) {
  Frame f;
  // The language flag picks the labels: the English title ends "Corvane report" and the French one
  // "Rapport Corvane". The French document also has its assumptions line, and the only SVG is the
  // model view, since there is no case.
  const auto en = build_report(f.m, {}, "pont", true, {});
  ASSERT_TRUE(en.ok());
  EXPECT_NE(en.value().find("<title>pont — Corvane report</title>"), std::string::npos);
  const auto fr = build_report(f.m, {}, "pont", false, {});
  ASSERT_TRUE(fr.ok());
  EXPECT_NE(fr.value().find("<title>pont — Rapport Corvane</title>"), std::string::npos);
  EXPECT_NE(fr.value().find("<p class=\"meta\">Hypothèses : matériaux"), std::string::npos);
  EXPECT_EQ(count_of(fr.value(), "<svg "), 1u);
}

}  // namespace
}  // namespace corvane
