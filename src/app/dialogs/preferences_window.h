#pragma once
// The Preferences window: language, theme, colour of unassigned segments,
// length unit, default material and meshing rule. Every change is saved at
// once and copied into the current project; one button re-divides every
// segment of the project by the chosen rule. Interface thread only.

#include <cstdint>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The colour of segments without section or material when the preferences
// hold none: by the palette's dark flag.
Rgb default_unassigned_color(bool dark_palette);

// Before a change of the preferences: the record as it is, the interface
// language and the length unit, noted in the journal of the user action
// under way, so that a fault in it puts them back (the change is then
// neither shown nor saved).
void note_preferences(CorvaneApp& app);

// After the preferences window reported a change: apply to the model, save,
// and say so in the status line.
void apply_preferences_outcome(CorvaneApp& app);

// After the start-up notice's accept button: close it and record (or forget)
// that this version's notice was accepted, saving only when that changed.
void dismiss_splash(CorvaneApp& app);

// The body. Each row edits `app.prefs` at the click (the language and the
// length unit take effect for everything drawn after it) and sets `changed`.
void show_preferences_window(CorvaneApp& app, ui::Context& ctx, bool& changed);

// The re-apply button: one undo step holding the preferences' defaults copied
// into the project and every segment's automatic element count, counts set by
// hand included. Saves nothing.
void reapply_meshing_to_all_segments(CorvaneApp& app);

// The window "Préférences" at the centre of the screen while
// `preferences_open` is set; a changed frame is applied and saved, the close
// button clears the flag.
void show_preferences(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
