/*
 * Builds an ISO 10303-21 exchange file as one string: a fixed header and context block (#1 to
 * #13), then, numbered from 101 upward, two points and a polyline per drawable segment, a labelled
 * point per node not in used_node_ids, the curve set and shape representation that gather them,
 * and finally one curve style per distinct colour with a styled item per polyline. Entity numbers
 * are handed out sequentially by the counters c and s, so the order of the writing steps fixes
 * every cross-reference.
 */
#include "io/step_export.h"

#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "io/step_text.h"

namespace corvane {

namespace {

// Comma-separated with no spaces; an empty vector gives an empty string, so an empty model still
// yields a valid "()" list.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out.append(items[i]);
  }
  return out;
}

}  // namespace

// A 400-character buffer holds the longest fixed form of any finite double: about 1e308 has 309
// integer digits plus ".000000", 316 characters.
std::string format_fixed6(double value) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc{}) return "nan";  // cannot happen with this buffer
  return std::string(buf, end);
}

// STEP reals must contain a decimal point; finite values already have one (2.5 gives "2.500000"),
// so only the non-finite texts are changed.
std::string format_step_real(double value) {
  std::string s = format_fixed6(value);
  if (s.find('.') == std::string::npos) s.push_back('.');
  return s;
}

void write_step_point(std::string& out, u64 number, const Vec3& pos, std::string_view label) {
  fmt::format_to(std::back_inserter(out), "#{}=CARTESIAN_POINT('{}',({},{},{}));\n", number, label,
                 format_step_real(pos[0]), format_step_real(pos[1]), format_step_real(pos[2]));
}

// Each number becomes "#n", ready for join to build an entity list.
std::vector<std::string> step_id_list(const std::vector<u64>& numbers) {
  std::vector<std::string> out;
  out.reserve(numbers.size());
  for (u64 n : numbers) out.push_back(fmt::format("#{}", n));
  return out;
}

std::string write_step(const Model& model, std::string_view name, std::string_view time) {
  // The escaped name is reused as the name of the wireframe representation further down.
  const std::string file_name = write_step_string(name);
  std::string out;
  out.reserve(4096 + 200 * model.segments.size() + 80 * model.nodes.size());
  out += "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('Corvane wireframe export'),'2;1');\n";
  fmt::format_to(std::back_inserter(out),
                 "FILE_NAME('{}','{}',('Corvane'),('Corvane'),'Corvane 0.55.1','Corvane','');\n", file_name,
                 write_step_string(time));
  out +=
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\n"
      "ENDSEC;\n"
      "DATA;\n"
      "#1=APPLICATION_CONTEXT('automotive design');\n"
      "#2=APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1);\n"
      "#3=PRODUCT_CONTEXT('',#1,'mechanical');\n"
      "#4=PRODUCT('Corvane','Corvane','',(#3));\n"
      "#5=PRODUCT_DEFINITION_FORMATION('','',#4);\n"
      "#6=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
      "#7=PRODUCT_DEFINITION('','',#5,#6);\n"
      "#8=PRODUCT_DEFINITION_SHAPE('','',#7);\n"
      "#9=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#10=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#11=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
      "#12=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-06),#9,'distance_accuracy_value','');\n"
      "#13=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#12))"
      "GLOBAL_UNIT_ASSIGNED_CONTEXT((#9,#10,#11))REPRESENTATION_CONTEXT('',''));\n";

  // Numbering starts above the fixed block #1 to #13; the first segment takes #101 and #102 for
  // its ends and #103 for its polyline, leaving c at 103.
  u64 c = 100;
  std::vector<u64> items;
  std::vector<StepStyledCurve> styled;
  for (const auto& [id, seg] : model.segments) {
    const auto a = model.nodes.find(seg.a);
    const auto b = model.nodes.find(seg.b);
    if (a == model.nodes.end() || b == model.nodes.end()) continue;
    // Written as a negated comparison so that NaN lengths are skipped as well as zero-length
    // segments.
    if (!(norm(b->second.pos - a->second.pos) > 1e-12)) continue;
    write_step_point(out, c + 1, a->second.pos, "");
    write_step_point(out, c + 2, b->second.pos, "");
    fmt::format_to(std::back_inserter(out), "#{}=POLYLINE('segment {}',(#{},#{}));\n", c + 3, id, c + 1, c + 2);
    c += 3;
    // items records the polyline number, the last of the three just written.
    items.push_back(c);
    Rgb color{160, 160, 160};
    if (seg.section) {
      const auto s = model.sections.find(*seg.section);
      // A section id missing from model.sections falls back to the eight default colours, e.g. id
      // 11 takes colour 3.
      color = s != model.sections.end() ? section_color(*seg.section, s->second)
                                        : default_section_colors[*seg.section % 8];
    }
    styled.push_back({id, c, color});
  }

  const std::set<u64> used = used_node_ids(model);
  for (const auto& [id, node] : model.nodes) {
    if (used.count(id)) continue;
    ++c;
    write_step_point(out, c, node.pos, fmt::format("noeud {}", id));
    items.push_back(c);
  }

  fmt::format_to(std::back_inserter(out), "#{}=GEOMETRIC_CURVE_SET('wireframe',({}));\n", c + 1,
                 join(step_id_list(items)));
  fmt::format_to(std::back_inserter(out),
                 "#{}=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('{}',(#{}),#13);\n", c + 2, file_name,
                 c + 1);
  fmt::format_to(std::back_inserter(out), "#{}=SHAPE_DEFINITION_REPRESENTATION(#8,#{});\n", c + 3, c + 2);
  // s continues the numbering after the shape definition representation at c + 3.
  u64 s = c + 3;

  std::map<Rgb, u64> style_of;
  for (const auto& sc : styled) {
    // Each distinct colour gets four entities once; style_of maps it to its
    // PRESENTATION_STYLE_ASSIGNMENT number.
    if (style_of.count(sc.color)) continue;
    fmt::format_to(std::back_inserter(out), "#{}=COLOUR_RGB('',{},{},{});\n", s + 1,
                   format_step_real(sc.color[0] / 255.0), format_step_real(sc.color[1] / 255.0),
                   format_step_real(sc.color[2] / 255.0));
    fmt::format_to(std::back_inserter(out), "#{}=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');\n", s + 2);
    fmt::format_to(std::back_inserter(out), "#{}=CURVE_STYLE('',#{},POSITIVE_LENGTH_MEASURE(0.7),#{});\n", s + 3,
                   s + 2, s + 1);
    fmt::format_to(std::back_inserter(out), "#{}=PRESENTATION_STYLE_ASSIGNMENT((#{}));\n", s + 4, s + 3);
    style_of[sc.color] = s + 4;
    s += 4;
  }

  std::vector<u64> styled_items;
  styled_items.reserve(styled.size());
  for (const auto& sc : styled) {
    ++s;
    // Every colour was inserted by the previous loop, so operator[] only looks up here.
    fmt::format_to(std::back_inserter(out), "#{}=STYLED_ITEM('segment {}',(#{}),#{});\n", s, sc.segment,
                   style_of[sc.color], sc.polyline);
    styled_items.push_back(s);
  }
  // The presentation representation is written only when at least one polyline was styled, and
  // shares context #13 with the geometry.
  if (!styled_items.empty())
    fmt::format_to(std::back_inserter(out), "#{}=MECHANICAL_DESIGN_GEOMETRIC_PRESENTATION_REPRESENTATION('',({}),#13);\n",
                   s + 1, join(step_id_list(styled_items)));
  out += "ENDSEC;\nEND-ISO-10303-21;\n";
  return out;
}

}  // namespace corvane
