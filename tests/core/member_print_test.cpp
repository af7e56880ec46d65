/*
 * Checks that member_prints gives each listed member an id-to-number print which follows every
 * piece of data the member carries and nothing else. The Twins fixture builds two identical
 * members on the same two joints, with only member one loaded. Each row edits one thing on a fresh
 * fixture and states whether member one's print must move. The second test shows that alike
 * members print alike, that unknown ids are dropped, and that reversing a member's ends changes
 * its print.
 */
#include "core/member_print.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/model_edit.h"

namespace corvane {
namespace {

// Two members on the same two joints, alike, in a model with two sections,
// two materials, two cases and a configuration; the first carries a load in
// the first case.
struct Twins {
  Model m;
  u64 one = 0, two = 0, loads = 0, other = 0, a = 0, b = 0;
  Twins() {
    m.sections[1] = Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}};
    m.sections[2] = Section{"Tube", shape::RoundTube{60.3, 4}};
    m.materials[3] = Material{"S235", 210000, 0.3, 7.85e-9, 235};
    m.materials[4] = Material{"Alu", 70000, 0.33, 2.7e-9, 160};
    // Keeps next_id above the section and material keys 1 to 4 before any joint, segment or case
    // is added.
    m.next_id = 5;
    a = *add_node(m, {0, 0, 0});
    b = *add_node(m, {1000, 0, 0});
    one = *add_segment(m, a, b);
    two = *add_segment(m, a, b);
    // Both members get section 1 and material 3, so before any edit they differ only in their id
    // and in the load member one carries.
    for (const u64 id : {one, two}) {
      m.segments.at(id).section = 1;
      m.segments.at(id).material = 3;
    }
    loads = *add_case(m, LoadCase{"charges"});
    other = *add_case(m, LoadCase{"autre"});
    // Only member one is loaded, in case `loads`. Case `other` starts empty so that rows can move
    // or add loads there.
    m.cases.at(loads).loads = {load::Distributed{one, {0, 0, -1000}}};
    // One configuration with an empty switched-off set, for the row that lists member one in it.
    m.configurations = {{"sans", {}}};
  }
  // Recomputes the prints from the current model for both twins on every call. at() throws if the
  // id was left out of the result.
  u64 print(u64 id) const { return member_prints(m, {one, two}).at(id); }
};

TEST(MemberPrints, EveryThingTheUserGaveAMemberChangesItsPrintAndNothingElse) {
  struct Row {
    const char* what;
    std::function<void(Twins&)> change;
    // Whether member one's print must differ after the edit.
    bool changes;
  };
  const Row rows[] = {
      {"a joint moved", [](Twins& t) { t.m.nodes.at(t.b).pos[1] = 1; }, true},
      {"another section", [](Twins& t) { t.m.segments.at(t.one).section = 2; }, true},
      {"no section", [](Twins& t) { t.m.segments.at(t.one).section.reset(); }, true},
      {"its section's flange", [](Twins& t) { std::get<shape::IBeam>(t.m.sections.at(1).shape).tf = 12; }, true},
      {"another material", [](Twins& t) { t.m.segments.at(t.one).material = 4; }, true},
      {"its material's modulus", [](Twins& t) { t.m.materials.at(3).e = 200000; }, true},
      {"turned", [](Twins& t) { t.m.segments.at(t.one).orientation = orientation::Roll{0.5}; }, true},
      {"a reference vector", [](Twins& t) { t.m.segments.at(t.one).orientation = orientation::RefVector{{0, 0, 1}}; },
       true},
      {"subdivisions", [](Twins& t) { t.m.segments.at(t.one).subdivisions = 8; }, true},
      {"rigid", [](Twins& t) { t.m.segments.at(t.one).rigid = true; }, true},
      {"excluded from every solve", [](Twins& t) { t.m.segments.at(t.one).disabled = true; }, true},
      {"its load changed",
       [](Twins& t) { std::get<load::Distributed>(t.m.cases.at(t.loads).loads[0]).f[2] = -999; }, true},
      {"its load in its own axes",
       [](Twins& t) { std::get<load::Distributed>(t.m.cases.at(t.loads).loads[0]).frame = LoadFrame::Local; }, true},
      {"its load moved to the other case",
       [](Twins& t) { std::swap(t.m.cases.at(t.loads).loads, t.m.cases.at(t.other).loads); }, true},
      {"a second load", [](Twins& t) { t.m.cases.at(t.other).loads.push_back(load::Distributed{t.one, {1, 0, 0}}); },
       true},
      {"switched off in a case", [](Twins& t) { t.m.cases.at(t.other).deactivated.insert(t.one); }, true},
      {"listed in the configuration", [](Twins& t) { t.m.configurations[0].deactivated.insert(t.one); }, true},
      // What is not the member's data.
      {"its source label", [](Twins& t) { t.m.segments.at(t.one).source = "plan.stp"; }, false},
      {"the twin's load", [](Twins& t) { t.m.cases.at(t.other).loads.push_back(load::Distributed{t.two, {1, 0, 0}}); },
       false},
      {"the twin switched off", [](Twins& t) { t.m.cases.at(t.other).deactivated.insert(t.two); }, false},
      {"a section no member uses", [](Twins& t) { t.m.sections.at(2).shape = shape::RoundTube{100, 5}; }, false},
      {"a case's name and a nodal load",
       [](Twins& t) {
         // Renaming the case and loading joint a rather than the member must both leave member
         // one's print unchanged.
         t.m.cases.at(t.loads).name = "vent";
         t.m.cases.at(t.loads).loads.push_back(load::NodalForce{t.a, {0, 0, -1}});
       },
       false},
      {"the revision", [](Twins& t) { bump_revision(t.m); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh fixture for each row, so edits never pile up from one row to the next.
    Twins t;
    const u64 before = t.print(t.one);
    r.change(t);
    // Only member one's print is compared; what happens to the twin's print is not checked here.
    EXPECT_EQ(t.print(t.one) != before, r.changes);
  }
}

TEST(MemberPrints, AlikeMembersPrintAlikeAndMissingOnesAreLeftOut) {
  Twins t;
  // Giving member two the same distributed load in the same case makes the twins alike in
  // everything the print covers.
  t.m.cases.at(t.loads).loads.push_back(load::Distributed{t.two, {0, 0, -1000}});
  // Id 999 names no segment. It gets no entry in the map, which leaves two entries.
  const auto prints = member_prints(t.m, {t.one, t.two, 999});
  ASSERT_EQ(prints.size(), 2u);
  EXPECT_EQ(prints.at(t.one), prints.at(t.two));
  // The same member the other way round is not alike: its axes turn.
  std::swap(t.m.segments.at(t.two).a, t.m.segments.at(t.two).b);
  EXPECT_NE(t.print(t.two), t.print(t.one));
}

}  // namespace
}  // namespace corvane
