/*
 * Draws the unsaved-changes modal on each frame the question is shown, and hands the chosen answer
 * to answer_save_question only after the box is drawn.
 */
#include "app/dialogs/save_question.h"

#include <optional>

#include "app/commands/unsaved_changes.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane {

void show_save_question(CorvaneApp& app, ui::Context& ctx) {
  if (!save_question_shown(app)) return;
  const SaveQuestionView v = save_question_view(app);
  std::optional<SaveAnswer> answer;
  const ui::ModalOutcome outcome = ui::modal(ctx, "corvane_save_question", {.content_width = 420}, [&] {
    ui::label(ctx, v.message, {.wrap = 0});
    ui::space(ctx, 12);
    if (ui::button(ctx, "save", v.save)) answer = SaveAnswer::Save;
    ui::same_line(ctx);
    if (ui::button(ctx, "dont_save", v.dont_save)) answer = SaveAnswer::DontSave;
    ui::same_line(ctx);
    if (ui::button(ctx, "cancel", v.cancel)) answer = SaveAnswer::Cancel;
  });
  // A button click wins; without one, a close request from the modal counts as Cancel.
  if (!answer && outcome.close_requested) answer = SaveAnswer::Cancel;
  if (answer) answer_save_question(app, *answer);
}

}  // namespace corvane
