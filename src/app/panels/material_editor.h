#pragma once
// The body of one material's entry in the Library tab: name, default switch,
// the four mechanical values, the shear modulus and the delete button. The
// material is edited in place; the tab raises the revision for an edit and
// carries out default changes and a removal.

#include <cstdint>
#include <string>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

enum class DefaultRequest : std::uint8_t { None, MakeDefault, StopDefault };

// What the editor reports for one frame.
struct MaterialEdit {
  bool edited = false;  // E, ν, fy or the density changed
  DefaultRequest default_request = DefaultRequest::None;
  bool remove = false;
};

// "G = {:.0} MPa" with G = E / ((ν + 1) × 2).
std::string shear_modulus_line(const Material& material);

MaterialEdit material_editor(ui::Context& ctx, Material& material, bool is_default, bool in_use);

}  // namespace corvane
