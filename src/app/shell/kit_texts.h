#pragma once
// The few words the kit's own widgets show, in the interface language.

#include "framework/kit.h"

namespace corvane {

// The colour picker: "Actuelle" / "Current", "Initiale" / "Original", and the
// letters of the three bytes, "R", "V", "B" / "R", "G", "B".
ui::ColorPickerTexts color_picker_texts();

}  // namespace corvane
