#include "app/dialogs/overlaps.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "core/model_edit.h"
#include "framework/kit.h"

namespace corvane {

namespace {

bool live(const Model& model, const SegmentPair& p) {
  return model.segments.contains(p.first) && model.segments.contains(p.second);
}

double length_of(const Model& model, u64 id) {
  const auto it = model.segments.find(id);
  return it == model.segments.end() ? 0.0 : segment_length(model, it->second);
}

void segment_label(ui::Context& ctx, u64 id, double length, std::string_view colour_name, ui::Color32 c) {
  // The same text in both languages.
  ui::label(ctx, fmt::format("Segment {} — {} ({})", id, format_length(length, 0), colour_name),
            {.ink = ui::ink::rgb(c.r, c.g, c.b)});
}

}  // namespace

std::optional<CurrentOverlap> current_overlap(const Model& model, const std::vector<SegmentPair>& pairs) {
  std::optional<CurrentOverlap> out;
  for (const SegmentPair& p : pairs) {
    if (!live(model, p)) continue;
    if (!out) out = CurrentOverlap{p, 0, length_of(model, p.first), length_of(model, p.second)};
    ++out->live;
  }
  return out;
}

void show_overlap_window(ui::Context& ctx, std::size_t live_pairs, u64 first, double first_length, u64 second,
                         double second_length, OverlapChoice& choice) {
  ui::label(ctx, fmt::format("{} {}", live_pairs, tr("paire(s) à arbitrer", "pair(s) to arbitrate")));
  ui::label(ctx, tr("Deux segments du filaire sont confondus par morceau (surlignés dans la vue) — lequel conserver ?",
                    "Two wireframe segments are piecewise coincident (highlighted in the viewport) — which one to "
                    "keep?"));
  segment_label(ctx, first, first_length, "orange", OVERLAP_FIRST_COLOR);
  segment_label(ctx, second, second_length, "cyan", OVERLAP_SECOND_COLOR);
  const std::string_view keep = tr("Conserver", "Keep");
  if (ui::button(ctx, "keep_first", fmt::format("{} {}", keep, first))) {
    choice = {OverlapChoice::Kind::DeleteSegment, second};
  }
  ui::same_line(ctx);
  if (ui::button(ctx, "keep_second", fmt::format("{} {}", keep, second))) {
    choice = {OverlapChoice::Kind::DeleteSegment, first};
  }
  if (ui::button(ctx, "keep_both", tr("Garder les deux", "Keep both"))) choice = {OverlapChoice::Kind::KeepBoth, 0};
  ui::same_line(ctx);
  if (ui::button(ctx, "keep_all", tr("Tout garder (fermer)", "Keep everything (close)"))) {
    choice = {OverlapChoice::Kind::KeepAll, 0};
  }
}

void apply_overlap_choice(CorvaneApp& app, const SegmentPair& current, const OverlapChoice& choice) {
  const auto drop_current = [&] { std::erase(app.overlap_pairs, current); };
  switch (choice.kind) {
    case OverlapChoice::Kind::None: return;
    case OverlapChoice::Kind::KeepAll: app.overlap_pairs.clear(); return;
    case OverlapChoice::Kind::KeepBoth: drop_current(); return;
    case OverlapChoice::Kind::DeleteSegment: break;
  }
  const auto it = app.model.segments.find(choice.segment);
  if (it == app.model.segments.end()) return;  // only a live pair is offered
  begin_edit(app);
  const u64 a = it->second.a, b = it->second.b;
  delete_segment(app.model, choice.segment);
  const std::set<u64> used = used_node_ids(app.model);
  for (const u64 end : {a, b}) {
    if (!used.contains(end) && app.model.nodes.contains(end)) delete_node(app.model, end);
  }
  app.status = fmt::format("Segment {} {}", choice.segment,
                           tr("supprimé (superposition résolue).", "deleted (overlap resolved)."));
  drop_current();
}

void show_overlaps(CorvaneApp& app, ui::Context& ctx) {
  if (app.import_report) return;  // the report is read first
  const std::optional<CurrentOverlap> shown = current_overlap(app.model, app.overlap_pairs);
  if (!shown) return;
  OverlapChoice choice;
  const ui::Rect screen = ctx.screen_rect();
  const ui::Rect area = central_area(app, {screen.width(), screen.height()});
  ui::window(ctx,
             {.title = tr("Segments superposés", "Overlapping segments"), .id = "overlaps",
              .anchor = ui::WindowAnchor{area, {0.5f, 0.0f}, {0, 60}}},
             [&] {
               show_overlap_window(ctx, shown->live, shown->pair.first, shown->first_length, shown->pair.second,
                                   shown->second_length, choice);
             });
  apply_overlap_choice(app, shown->pair, choice);
}

}  // namespace corvane
