#pragma once
// Closed-form section properties, default section names, the built-in
// section and material libraries and the section colour rule.

#include <string>
#include <vector>

#include "core/model.h"

namespace corvane {

SectionProperties section_properties(const SectionShape& shape);
std::string default_section_name(const SectionShape& shape);

std::vector<Section> builtin_sections();
std::vector<Material> builtin_materials();

inline constexpr Rgb SECTION_COLORS[8] = {
    {92, 138, 219}, {219, 153, 64}, {107, 194, 112}, {204, 107, 184},
    {89, 189, 194}, {209, 191, 82}, {166, 122, 87},  {140, 148, 204},
};

// The stored colour when there is one, else SECTION_COLORS[id mod 8].
Rgb section_color(u64 section_id, const Section& section);

}  // namespace corvane
