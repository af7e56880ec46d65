/*
 * Two model builders for the project-file tests, both going through the add_* helpers, so
 * identifiers follow the shared counter in call order. rich_model starts from startup_model and
 * then writes fields straight into the stored records, so identifiers 1 and 2 are always the
 * startup material and section.
 */
#pragma once
// Models shared by the project-file tests.

#include "core/model.h"
#include "core/sections.h"

namespace corvane::test {

// The project a new session starts from: material row 1, then section row 8.
inline Model startup_model() {
  Model m;
  // Taking material row 1 first gives it identifier 1; the section row then gets 2.
  add_material(m, builtin_materials()[1]);
  add_section(m, builtin_sections()[8]);
  return m;
}

// A model that uses every record form the file knows: every shape, every
// orientation, every load and frame, supports with free entries, sensors,
// configurations, optional fields set and unset, and names that need escaping.
inline Model rich_model() {
  // The startup rows used 1 and 2, so joints n1 to n3 get 3 to 5 and segments s1 to s3 get 6 to 8.
  Model m = startup_model();
  const u64 n1 = *add_node(m, {0.0, 0.0, 0.0});
  const u64 n2 = *add_node(m, {3000.0, 4000.0, 0.0});
  // A tiny negative, a value that the file text writes in exponent form, and a negative zero whose
  // sign must survive.
  const u64 n3 = *add_node(m, {-1.5e-7, 2.5e20, -0.0});
  const u64 s1 = *add_segment(m, n1, n2);
  const u64 s2 = *add_segment(m, n2, n3);
  const u64 s3 = *add_segment(m, n3, n1);
  // These refer to the startup section 2 and the startup material 1.
  m.segments[s1].section = 2;
  m.segments[s1].material = 1;
  m.segments[s1].orientation = orientation::Roll{0.25};
  m.segments[s1].source = "manuel";
  m.segments[s2].orientation = orientation::RefVector{{0.0, 1.0, -2.0}};
  m.segments[s2].disabled = true;
  m.segments[s2].source = "prolongement du segment 7";
  m.segments[s3].rigid = true;
  // The largest u32 count, to check that the full range is stored.
  m.segments[s3].subdivisions = 4294967295u;

  Section bar{"Rond plein Ø20", shape::RoundBar{20.0}, Rgb{255, 0, 7}, 1};
  Section rect{"Tube rect. 100×60×5", shape::RectTube{100.0, 60.0, 5.0}};
  Section flat{"Plat 30×5", shape::RectBar{30.0, 5.0}, std::nullopt, 99};
  Section ipe{"IPE 100", shape::IBeam{100.0, 55.0, 4.1, 5.7}};
  SectionProperties props{1.0, 2.0, 3.0, 4.0, 0.5, 0.25, 6.0, 7.0, 8.0, {{1.0, -2.0}, {-0.5, 1e-9}}, true};
  // Quote, line break, tab, a raw 0x01 byte and a backslash, each of which needs an escape in the
  // written text.
  Section custom{"Perso \"spécial\"\nligne 2\t\x01\\", shape::Custom{props}, Rgb{0, 0, 0}};
  Section empty_custom{"", shape::Custom{SectionProperties{}}};
  // These sections take identifiers 9 to 14 in list order.
  for (auto* s : {&bar, &rect, &flat, &ipe, &custom, &empty_custom}) add_section(m, *s);

  Material alu{"Alu 6060-T6", 69500.0, 0.33, 2.7e-9, 150.0};
  add_material(m, alu);

  // Fields in order: name, supports, loads, self-weight on, deactivated segments {s3, s1},
  // enabled. Supports mix held entries, free (empty) entries, a −0.0 and small values.
  LoadCase c1{"Cas 1",
              {Support{n1, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}},
               Support{n2, {std::nullopt, -0.0, 2.0, std::nullopt, 1e-3, std::nullopt}}},
              {load::NodalForce{n2, {0.0, 0.0, -1000.0}}, load::NodalMoment{n3, {1.0, 2.0, 3.0}},
               load::Distributed{s1, {0.0, 0.0, -2500.0}, LoadFrame::Global},
               load::Distributed{s2, {10.0, 0.0, 0.0}, LoadFrame::Local}},
              true,
              {s3, s1},
              true};
  // A case with no supports or loads, self-weight off and disabled.
  LoadCase c2{"Cas 2 (copie)", {}, {}, false, {}, false};
  add_case(m, c1);
  add_case(m, c2);

  // A repeated sensor and one naming joint 12345, which holds no joint here.
  m.sensors = {Sensor{"Capteur 1", n2}, Sensor{"", 12345}, Sensor{"Capteur 1", n2}};
  m.configurations = {Configuration{"Config 1", {s2, s3}}, Configuration{"vide", {}}};
  m.settings.mesh_size = 125.0;
  m.settings.default_material = 1;
  m.settings.shear_deformation = false;
  m.settings.gravity = {0.0, -9810.0, 0.0};
  m.settings.weld_tolerance = 1e-9;
  // The largest u64 revision.
  m.revision = 18446744073709551615u;
  return m;
}

}  // namespace corvane::test
