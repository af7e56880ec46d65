#pragma once
// The CAD import report window: what the welding of an import into joints
// and segments did, and the two warnings that point at likely defects of the
// drawing (dangling segment ends, joints almost welded). Interface thread only.

#include <string>
#include <vector>

#include "core/repair/weld.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

inline constexpr ui::Color32 IMPORT_WARNING_COLOR{220, 140, 30, 255};
// Near misses listed one by one; further ones are only counted.
inline constexpr std::size_t LISTED_NEAR_MISSES = 8;

struct ReportLine {
  std::string text;
  bool warning = false;  // drawn in IMPORT_WARNING_COLOR
  bool operator==(const ReportLine&) const = default;
};
// The report's lines in the interface language; distances always in mm.
std::vector<ReportLine> import_report_lines(const WireframeImportReport& report);

// The body: the lines, wrapped, and "Fermer", which sets `close`.
void show_import_report_window(ui::Context& ctx, const WireframeImportReport& report, bool& close);
// The window "Rapport d'import", 520 wide, at the centre of the central area,
// while `import_report` is present; "Fermer" drops the report.
void show_import_report(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
