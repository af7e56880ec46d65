/*
 * Fills the colour picker's labels from the interface language at the moment of the call.
 */
#include "app/shell/kit_texts.h"

#include "app/shell/language.h"

namespace corvane {

ui::ColorPickerTexts color_picker_texts() {
  return {tr("Actuelle", "Current"), tr("Initiale", "Original"), "R", tr("V", "G"), "B"};
}

}  // namespace corvane
