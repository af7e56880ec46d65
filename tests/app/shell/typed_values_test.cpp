// Typed values the fields refuse: the words of a refusal in both languages,
// the limits of the fields that feed the analysis, and the fields themselves
// through headless frames: the value stays, the field's hover text and the
// status line say why.

#include "app/shell/typed_values.h"

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/harness.h"
#include "app/panels/left.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;
using test::ScopedLengthUnit;

TEST(TypedValues, RefusalWordsInBothLanguages) {
  using K = ui::Refusal::Kind;
  struct Row {
    ui::Refusal refusal;
    std::uint8_t language;
    const char* words;
  };
  const std::string long_text(50, '9');
  const Row rows[] = {
      {{K::NotANumber, "abc", ""}, 0, "Valeur refusée : « abc » n'est pas un nombre valide ; la valeur précédente est "
                                      "conservée."},
      {{K::NotANumber, " nan ", ""}, 1, "Value refused: \"nan\" is not a valid number; the previous value is kept."},
      {{K::BeyondLimit, "1e300", "1e9 mm"}, 0,
       "Valeur refusée : 1e300 dépasse ±1e9 mm ; la valeur précédente est conservée."},
      {{K::BeyondLimit, "-1e308", "1e15 N"}, 1, "Value refused: -1e308 is beyond ±1e15 N; the previous value is kept."},
      // A long text is cut at 40 characters.
      {{K::NotANumber, long_text + "x", ""}, 1,
       "Value refused: \"9999999999999999999999999999999999999999…\" is not a valid number; the previous value is "
       "kept."},
  };
  for (const Row& r : rows) {
    ScopedLanguage language(r.language);
    EXPECT_EQ(refusal_text(r.refusal), r.words) << r.refusal.typed;
  }
}

TEST(TypedValues, LimitsOfTheFieldsAndTheirTexts) {
  Model m;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {1000, 0, 0});
  const u64 c = *add_node(m, {1000, 500, 0});
  const u64 long_segment = *add_segment(m, a, b);
  const u64 short_segment = *add_segment(m, b, c);
  struct Row {
    const char* what;
    FieldLimit got;
    double limit;
    const char* text;
  };
  const Row rows[] = {
      {"nodal force", load_limit(m, load::NodalForce{b, {}}), 1e15, "1e15 N"},
      {"nodal moment", load_limit(m, load::NodalMoment{b, {}}), 1e18, "1e18 N·mm"},
      // 1e12 N/mm over 1000 mm reaches the force limit itself.
      {"distributed on 1000 mm", load_limit(m, load::Distributed{long_segment, {}}), 1e15, "1e15 N"},
      {"distributed on 500 mm", load_limit(m, load::Distributed{short_segment, {}}), 5e14, "5.000e14 N (1e12 N/mm)"},
      {"distributed on no segment", load_limit(m, load::Distributed{999, {}}), 1e15, "1e15 N"},
      {"scale in MPa", scale_bound_limit("MPa"), 1e30, "1e30 MPa"},
      {"scale without unit", scale_bound_limit(""), 1e30, "1e30"},
      {"coordinates in mm", coordinate_limit(), 1e9, "1e9 mm"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.got.limit, r.limit) << r.what;
    EXPECT_EQ(r.got.text, r.text) << r.what;
  }
  ScopedLengthUnit metres(1);
  EXPECT_EQ(coordinate_limit().text, "1e6 m");
  EXPECT_EQ(coordinate_limit().limit, 1e9);  // the limit stays in millimetres
}

// The loads of the Cases tab: a refused text leaves the model as it was and
// says why, in the field's hover text and for the status line; a value
// within the limit is taken.
struct LoadFrame3 {
  CorvaneApp app;
  u64 case_id = 0;
  LoadFrame3() {
    Model& m = app.model;
    const u64 a = *add_node(m, {0, 0, 0});
    const u64 b = *add_node(m, {1000, 0, 0});
    const u64 c = *add_node(m, {1000, 1, 0});
    const u64 s1 = *add_segment(m, a, b);
    const u64 s2 = *add_segment(m, b, c);  // 1 mm long
    LoadCase lc;
    lc.name = "Cas 1";
    lc.loads = {load::NodalForce{b, {0, 0, -1000}}, load::NodalMoment{b, {0, 0, 0}},
                load::Distributed{s1, {0, 0, -500}, LoadFrame::Global},
                load::Distributed{s2, {0, 0, -500}, LoadFrame::Global}};
    case_id = *add_case(m, lc);
    app.view.active_case = case_id;
    app.view.left_tab = LeftTab::Cases;
  }
};

TEST(TypedValues, LoadFieldsRefuseAndSayWhy) {
  struct Row {
    const char* field;
    const char* typed;
    std::optional<std::string> words;  // none: taken
  };
  const Row rows[] = {
      {"load#0/z", "-1e308", "Valeur refusée : -1e308 dépasse ±1e15 N ; la valeur précédente est conservée."},
      {"load#0/z", "abc", "Valeur refusée : « abc » n'est pas un nombre valide ; la valeur précédente est conservée."},
      {"load#0/z", "inf", "Valeur refusée : « inf » n'est pas un nombre valide ; la valeur précédente est conservée."},
      {"load#0/z", "nan", "Valeur refusée : « nan » n'est pas un nombre valide ; la valeur précédente est conservée."},
      {"load#0/z", "-1e15", std::nullopt},
      {"load#1/x", "2e18", "Valeur refusée : 2e18 dépasse ±1e18 N·mm ; la valeur précédente est conservée."},
      {"load#1/x", "1e18", std::nullopt},
      {"load#2/z", "-2e15", "Valeur refusée : -2e15 dépasse ±1e15 N ; la valeur précédente est conservée."},
      // The 1 mm segment takes at most 1e12 N (1e12 N/mm).
      {"load#3/z", "-2e12",
       "Valeur refusée : -2e12 dépasse ±1.000e12 N (1e12 N/mm) ; la valeur précédente est conservée."},
      {"load#3/z", "-1e12", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " ← " + r.typed);
    LoadFrame3 f;
    Harness h([&](ui::Context& ctx) {
      test::in_window(ctx, [&] { show_left_panel(f.app, ctx); }, {312, 950});
    });
    ui::set_refusal_wording(h.ctx, &refusal_text);
    h.frame(2);
    const Model before = f.app.model;
    h.type(r.field, r.typed);
    h.frame();
    const std::optional<std::string> said = ui::take_refusal_text(h.ctx);
    EXPECT_EQ(said, r.words);
    if (r.words) {
      EXPECT_EQ(f.app.model, before);
      h.hover(r.field);
      h.frame();
      EXPECT_TRUE(h.tooltip_shown(*r.words));
    } else {
      EXPECT_NE(f.app.model, before);
    }
  }
}

// Through the whole program: a joint coordinate typed beyond the limit in
// the Model tab's add-joint form stays as it was, and the status line says
// why, in the interface language.
class RefusedInTheProgram : public test::AppFrames {};

TEST_F(RefusedInTheProgram, StatusLineSaysWhy) {
  for (const std::uint8_t language : {0, 1}) {
    SCOPED_TRACE(int(language));
    write_prefs(language == 1 ? R"({"lang": "En"})" : "{}");  // the language comes from the preferences
    start();
    const Vec3 before = app.view.new_node_position;
    h.type("add_node/x", "1e300");
    h.frame(2);
    EXPECT_EQ(app.view.new_node_position, before);
    EXPECT_EQ(app.status, language == 1
                              ? "Value refused: 1e300 is beyond ±1e9 mm; the previous value is kept."
                              : "Valeur refusée : 1e300 dépasse ±1e9 mm ; la valeur précédente est conservée.");
    h.type("add_node/x", "250");
    h.frame();
    EXPECT_EQ(app.view.new_node_position[0], 250);
  }
}

}  // namespace
}  // namespace corvane
