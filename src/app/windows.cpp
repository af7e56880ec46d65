#include "app/windows.h"

#include "app/dialogs/about.h"
#include "app/dialogs/import_report.h"
#include "app/dialogs/overlaps.h"
#include "app/dialogs/preferences_window.h"
#include "app/panels/modal_window.h"
#include "app/panels/study.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane {

void show_error_window(ui::Context& ctx, const std::string& text, std::optional<std::string>& error_text) {
  ui::label(ctx, text, {.wrap = 560});
  if (ui::button(ctx, "ok", "OK")) error_text.reset();
}

void show_windows(CorvaneApp& app, ui::Context& ctx) {
  if (app.error_text) {
    // A copy: "OK" clears the stored text while the body draws.
    const std::string text = *app.error_text;
    const ui::Rect screen = ctx.screen_rect();
    // Above every other window, also one that opens after it (in the same
    // frame, or later) or that the user brings forward: its OK is never
    // covered.
    ui::fixed_window(ctx, tr("Erreur", "Error"), "error",
                     {.anchor = central_area_centre(app, {screen.width(), screen.height()}), .above_other_windows = true},
                     [&] { show_error_window(ctx, text, app.error_text); });
  }
  show_import_report(app, ctx);
  show_overlaps(app, ctx);  // once no import report is shown
  if (app.about_open) show_about(app, ctx);
  if (app.preferences_open) show_preferences(app, ctx);

  // The natural modes, then the sensor readings, the study summary and the
  // trade-off plots.
  modal_window_step(app, ctx);
  sensor_readings_window_step(app, ctx);
  study_summary_window_step(app, ctx);
  tradeoff_window_step(app, ctx);
}

}  // namespace corvane
