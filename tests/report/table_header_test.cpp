// Table headers of the report and the study page: the words are left to the
// capitals of the style sheets, units and symbols are kept as written.

#include "report/table_header.h"

#include <gtest/gtest.h>

#include "report/lib.h"
#include "report/study_page.h"

namespace corvane {
namespace {

std::string sym(const std::string& s) { return "<span class=\"sym\">" + s + "</span>"; }

TEST(TableHeader, UnitsAndSymbolsKeepTheirCase) {
  struct Row {
    const char* text;
    std::initializer_list<std::string_view> symbols;
    std::string markup;
  };
  const Row rows[] = {
      {"|u| max [mm]", {}, sym("|u|") + " max " + sym("[mm]")},
      {"σvm max [MPa]", {}, sym("σvm") + " max " + sym("[MPa]")},
      {"ν", {}, sym("ν")},
      {"ρ [kg/m³]", {}, sym("ρ") + " " + sym("[kg/m³]")},
      {"Δ masse [%]", {}, sym("Δ") + " masse " + sym("[%]")},
      {"Residual |ΣF| [N]", {}, "Residual " + sym("|ΣF|") + " " + sym("[N]")},
      // Accented words are words: the capitals take them.
      {"Utilisée par", {}, "Utilisée par"},
      {"Résolu", {}, "Résolu"},
      // ASCII symbols are named by the writer.
      {"Iy [mm⁴]", {"Iy"}, sym("Iy") + " " + sym("[mm⁴]")},
      {"fy [MPa]", {"fy"}, sym("fy") + " " + sym("[MPa]")},
      {"fy [MPa]", {}, "fy " + sym("[MPa]")},
      {"Min SF", {}, "Min SF"},
      {"", {}, ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(header_markup(r.text, [](std::string_view s) { return std::string(s); }, r.symbols), r.markup)
        << r.text;
  }
}

// The pieces are escaped by the document's own escaping, symbols included.
TEST(TableHeader, PiecesAreEscaped) {
  EXPECT_EQ(header_markup("<b> |x&y|", &html_escape), "&lt;b&gt; " + sym("|x&amp;y|"));
  EXPECT_EQ(header_markup("A\"B [m'm]", &report_escape), "A&#34;B " + sym("[m&#39;m]"));
}

}  // namespace
}  // namespace corvane
