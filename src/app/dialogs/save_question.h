#pragma once
// The question about unsaved changes, a modal box of the kit above every
// other window: the question and the buttons "Enregistrer", "Ne pas
// enregistrer" and "Annuler". Escape or a click on the dimmed backdrop
// answers Cancel.

#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// Drawn while the question waits for an answer; the answer is acted on
// after the box is drawn.
void show_save_question(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
