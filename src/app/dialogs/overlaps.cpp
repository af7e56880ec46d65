/*
 * Shows the first waiting pair of overlapping segments and applies the user's answer. On each
 * call, show_overlaps first refreshes app.overlap_pairs against the model and picks the first pair
 * whose two segments both exist. It gathers both members' facts again only when the model stamp or
 * the pair changes, turns them into text with overlap_window_view and draws it. A button press
 * becomes an OverlapChoice, which is applied after the window call inside run_command. Keeping one
 * member removes the other with leave_out_in_favour_of, deletes joints that no segment uses any
 * more and drops the pair from the list. The keep-both choices are handed to keep_both_members and
 * keep_every_pair.
 */
#include "app/dialogs/overlaps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "core/model_edit.h"
#include "core/numtext.h"
#include "core/repair/lineage.h"
#include "framework/kit.h"

namespace corvane {

namespace {

// Used to skip pairs with a missing segment; it does not remove them from the list.
bool live(const Model& model, const SegmentPair& p) {
  return model.segments.contains(p.first) && model.segments.contains(p.second);
}

double length_of(const Model& model, u64 id) {
  const auto it = model.segments.find(id);
  // A missing id gives 0 rather than an error, so a pair with a missing member still yields a
  // length.
  return it == model.segments.end() ? 0.0 : segment_length(model, it->second);
}

// A load per millimetre: three decimals, the exponent form for what they
// would write as zero.
std::string per_mm_text(double v) {
  // Non-finite values print as a dash. A non-zero value smaller than 0.0005 in size would read as
  // 0.000 with three fixed decimals, so 0.0003 takes the exponent form, while 0 itself stays in
  // the fixed form.
  if (!std::isfinite(v)) return "—";
  if (v != 0 && std::fabs(v) < 0.0005) return format_exponent(v, 3);
  return format_fixed(v, 3);
}

std::string in_quotes(std::string_view name) {
  // Language 1 gets curly double quotes; any other language gets guillemets with inner spaces.
  return ui_language() == 1 ? fmt::format("“{}”", name) : fmt::format("« {} »", name);
}

std::string quoted_list(const std::vector<std::string>& names) {
  // An empty list gives an empty string, and the comma separator goes only between names.
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += ", ";
    out += in_quotes(n);
  }
  return out;
}

// The roll angle is held in radians and shown in degrees with one decimal: 0.5236 becomes 30.0°.
// Any orientation that is neither Roll nor RefVector prints as auto.
std::string orientation_line(const MemberFacts& f) {
  std::string s(tr("Orientation : ", "Orientation: "));
  if (const auto* roll = std::get_if<orientation::Roll>(&f.orientation)) {
    s += fmt::format("{} {}°", tr("rotation", "roll"), format_fixed(roll->angle * 180.0 / std::numbers::pi, 1));
  } else if (const auto* ref = std::get_if<orientation::RefVector>(&f.orientation)) {
    s += fmt::format("{} ({}, {}, {})", tr("vecteur de référence", "reference vector"), name_number(ref->v[0]),
                     name_number(ref->v[1]), name_number(ref->v[2]));
  } else {
    s += "auto";
  }
  s += fmt::format(" — {} subdivisions", f.subdivisions);
  if (f.rigid) s += tr(", élément rigide", ", rigid link");
  if (f.disabled) s += tr(", exclu de tous les calculs", ", excluded from every solve");
  return s;
}

// colour_name is the word for the member's highlight colour, shown in the title after the id and
// the length, which is rounded to no decimals.
OverlapMemberView member_view(const MemberFacts& f, std::string_view colour_name, ui::Color32 colour) {
  OverlapMemberView v;
  v.title = fmt::format("Segment {} — {} ({})", f.id, format_length(f.length, 0), colour_name);
  v.colour = colour;
  v.keep = fmt::format("{} {}", tr("Conserver", "Keep"), f.id);
  v.lines.push_back(std::string(tr("Section : ", "Section: ")) +
                    (f.section ? *f.section : std::string(tr("(aucune)", "(none)"))));
  v.lines.push_back(std::string(tr("Matériau : ", "Material: ")) +
                    (f.material ? *f.material : std::string(tr("(aucun)", "(none)"))));
  v.lines.push_back(orientation_line(f));
  if (f.loads.empty()) {
    v.lines.emplace_back(tr("Charges réparties : aucune", "Distributed loads: none"));
  } else {
    v.lines.emplace_back(tr("Charges réparties :", "Distributed loads:"));
    // At most kOverlapLoadLines loads get a line each, and the rest are folded into one count.
    // With a cap of 4 and 6 loads, for example, there are four load lines and then "… 2 other
    // loads".
    const std::size_t shown = std::min(f.loads.size(), kOverlapLoadLines);
    for (std::size_t k = 0; k < shown; ++k) {
      const MemberFacts::CaseLoad& l = f.loads[k];
      v.lines.push_back(fmt::format(
          "  {}{} ({}, {}, {}) N/mm, {}", in_quotes(l.case_name), tr(" :", ":"), per_mm_text(l.per_mm[0]),
          per_mm_text(l.per_mm[1]), per_mm_text(l.per_mm[2]),
          l.frame == LoadFrame::Local ? tr("axes locaux", "local axes") : tr("axes globaux", "global axes")));
    }
    if (f.loads.size() > shown) {
      const std::size_t more = f.loads.size() - shown;
      v.lines.push_back(
          fmt::format("  … {}", counted(more, tr("autre charge", "other load"), tr("autres charges", "other loads"))));
    }
  }
  // "Nowhere" appears only when both lists are empty. Otherwise there is one line for each
  // non-empty list, cases before configurations.
  if (f.off_in_cases.empty() && f.off_in_configurations.empty()) {
    v.lines.emplace_back(tr("Désactivé : nulle part", "Deactivated: nowhere"));
  }
  if (!f.off_in_cases.empty()) {
    const std::size_t n = f.off_in_cases.size();
    v.lines.push_back(fmt::format("{} {}", agreeing(n, tr("Désactivé dans le cas", "Deactivated in case"),
                                                     tr("Désactivé dans les cas", "Deactivated in cases")),
                                  quoted_list(f.off_in_cases)));
  }
  if (!f.off_in_configurations.empty()) {
    const std::size_t n = f.off_in_configurations.size();
    v.lines.push_back(
        fmt::format("{} {}",
                    agreeing(n, tr("Désactivé dans la configuration", "Deactivated in configuration"),
                             tr("Désactivé dans les configurations", "Deactivated in configurations")),
                    quoted_list(f.off_in_configurations)));
  }
  return v;
}

void member_block(ui::Context& ctx, const OverlapMemberView& v) {
  ui::label(ctx, v.title, {.ink = ui::ink::rgb(v.colour.r, v.colour.g, v.colour.b)});
  for (const std::string& line : v.lines) ui::label(ctx, line, {.ink = ui::ink::weak(), .wrap = 560});
}

// Whether some segment ends at the joint.
bool used_by_any(const Model& m, u64 joint) {
  return std::any_of(m.segments.begin(), m.segments.end(),
                     [joint](const auto& entry) { return entry.second.a == joint || entry.second.b == joint; });
}

// What `left` hands over and is removed from, counted before it goes.
struct Handed {
  std::size_t load_cases = 0, off_cases = 0, configurations = 0;
};
// Counts cases, not loads: a case holding two distributed loads on `left` adds one to load_cases.
Handed handed_by(const Model& m, u64 left) {
  Handed h;
  for (const auto& [cid, lc] : m.cases) {
    if (std::any_of(lc.loads.begin(), lc.loads.end(), [left](const Load& l) {
          const auto* d = std::get_if<load::Distributed>(&l);
          return d && d->segment == left;
        })) {
      ++h.load_cases;
    }
    if (lc.deactivated.contains(left)) ++h.off_cases;
  }
  for (const Configuration& c : m.configurations)
    if (c.deactivated.contains(left)) ++h.configurations;
  return h;
}

// The status reads in this order: the deletion, then the load hand-over if any case had loads,
// then where the segment was removed from, with configurations before cases joined by "and".
std::string kept_status(u64 kept, u64 left, const Handed& h) {
  std::string s = fmt::format("Segment {} {}", left, tr("supprimé (superposition résolue).", "deleted (overlap resolved)."));
  if (h.load_cases > 0) {
    // The translated format string is picked at run time, so fmt::runtime is needed to skip fmt's
    // compile-time format check.
    s += fmt::format(fmt::runtime(tr(" Ses charges réparties ({}) passent au segment {}.",
                                     " Its distributed loads ({}) go to segment {}.")),
                     counted(h.load_cases, tr("cas", "case"), tr("cas", "cases")), kept);
  }
  if (h.off_cases > 0 || h.configurations > 0) {
    std::string from;
    if (h.configurations > 0) {
      from = counted(h.configurations, tr("configuration", "configuration"), tr("configurations", "configurations"));
    }
    if (h.off_cases > 0) {
      if (!from.empty()) from += tr(" et ", " and ");
      from += fmt::format("{} {}", tr("des segments désactivés de", "the deactivated segments of"),
                          counted(h.off_cases, tr("cas", "case"), tr("cas", "cases")));
    }
    s += fmt::format(" {} {}.", tr("Retiré de", "Removed from"), from);
  }
  return s;
}

}  // namespace

// Pairs ahead of the first live one are skipped but stay in the list. The count passed on is the
// whole list's size, including entries with a missing segment.
std::optional<CurrentOverlap> current_overlap(const Model& model, const std::vector<SegmentPair>& pairs) {
  for (const SegmentPair& p : pairs) {
    if (!live(model, p)) continue;
    return CurrentOverlap{p, pairs.size(), length_of(model, p.first), length_of(model, p.second)};
  }
  return std::nullopt;
}

OverlapWindowView overlap_window_view(std::size_t waiting, const MemberFacts& first, const MemberFacts& second) {
  OverlapWindowView v;
  // "paire(s)" uses one wording for every count instead of choosing between singular and plural.
  v.count = fmt::format("{} {}", waiting, tr("paire(s) à arbitrer", "pair(s) to arbitrate"));
  v.question = tr("Deux segments du filaire sont confondus par morceau (surlignés dans la vue) — lequel conserver ?",
                  "Two wireframe segments are piecewise coincident (highlighted in the viewport) — which one to "
                  "keep?");
  // The first member is always the orange one and the second the cyan one, in OVERLAP_FIRST_COLOR
  // and OVERLAP_SECOND_COLOR.
  v.first = member_view(first, "orange", OVERLAP_FIRST_COLOR);
  v.second = member_view(second, "cyan", OVERLAP_SECOND_COLOR);
  v.keep_both = tr("Garder les deux", "Keep both");
  v.keep_all = tr("Tout garder (fermer)", "Keep everything (close)");
  return v;
}

void show_overlap_window(ui::Context& ctx, const OverlapWindowView& view, const SegmentPair& pair,
                         OverlapChoice& choice) {
  ui::label(ctx, view.count);
  ui::label(ctx, view.question);
  member_block(ctx, view.first);
  member_block(ctx, view.second);
  // Keeping one member means deleting the other, so the first button names pair.second and the
  // second button names pair.first.
  if (ui::button(ctx, "keep_first", view.first.keep)) choice = {OverlapChoice::Kind::DeleteSegment, pair.second};
  ui::same_line(ctx);
  if (ui::button(ctx, "keep_second", view.second.keep)) choice = {OverlapChoice::Kind::DeleteSegment, pair.first};
  if (ui::button(ctx, "keep_both", view.keep_both)) choice = {OverlapChoice::Kind::KeepBoth, 0};
  ui::same_line(ctx);
  if (ui::button(ctx, "keep_all", view.keep_all)) choice = {OverlapChoice::Kind::KeepAll, 0};
}

// Returns without change when both ids are the same or either segment is missing, so a choice
// against a pair that no longer exists edits nothing.
void keep_member(CorvaneApp& app, u64 kept, u64 left) {
  const auto it = app.model.segments.find(left);
  if (kept == left || it == app.model.segments.end() || !app.model.segments.contains(kept)) return;
  // The counts, the status and the key are built before begin_edit, so they describe the model as
  // it was. The end joints are read through the iterator before leave_out_in_favour_of can erase
  // the segment it points to.
  const Handed handed = handed_by(app.model, left);
  std::string status = kept_status(kept, left, handed);
  const SegmentPair key = unordered_pair({kept, left});
  begin_edit(app);
  const u64 a = it->second.a, b = it->second.b;
  leave_out_in_favour_of(app.model, left, kept);
  // An end joint is deleted only if it still exists and no remaining segment ends at it, so joints
  // shared with the kept segment stay.
  for (const u64 end : {a, b}) {
    if (app.model.nodes.contains(end) && !used_by_any(app.model, end)) delete_node(app.model, end);
  }
  app.status = std::move(status);
  // Every entry of the pair goes, in either order, because (a, b) and (b, a) reduce to one key.
  std::erase_if(app.overlap_pairs, [&](const SegmentPair& p) { return unordered_pair(p) == key; });
  // Runs last, once the model no longer holds `left` or the deleted joints.
  forget_missing_ids(app.view, app.model);
}

void apply_overlap_choice(CorvaneApp& app, const SegmentPair& current, const OverlapChoice& choice) {
  switch (choice.kind) {
    case OverlapChoice::Kind::None: return;
    case OverlapChoice::Kind::KeepAll: keep_every_pair(app); return;
    case OverlapChoice::Kind::KeepBoth: keep_both_members(app, current); return;
    case OverlapChoice::Kind::DeleteSegment: {
      const u64 left = choice.segment;
      // DeleteSegment carries the id to delete; the member kept is the other one of the current
      // pair.
      keep_member(app, left == current.first ? current.second : current.first, left);
      return;
    }
  }
}

void show_overlaps(CorvaneApp& app, ui::Context& ctx) {
  if (app.import_report) return;  // the report is read first
  // Refreshed before a pair is picked, so the pair shown is checked against the current model; the
  // refresh does nothing when neither the model nor the list has changed.
  refresh_waiting_pairs(app);
  const std::optional<CurrentOverlap> shown = current_overlap(app.model, app.overlap_pairs);
  if (!shown) return;
  // What the members carry, gathered once per change of the model or of the
  // pair shown.
  std::optional<PairFacts>& facts = app.overlap_memory.shown;
  if (!facts || facts->stamp != current_stamp(app) || facts->pair != shown->pair) {
    // Reset first, so that if gathering throws, no facts remain rather than those of an earlier
    // stamp or pair.
    facts.reset();
    facts = PairFacts{current_stamp(app), shown->pair, member_facts(app.model, shown->pair.first),
                      member_facts(app.model, shown->pair.second)};
  }
  const OverlapWindowView view = overlap_window_view(shown->live, facts->first, facts->second);
  OverlapChoice choice;
  const ui::Rect screen = ctx.screen_rect();
  const ui::Rect area = central_area(app, {screen.width(), screen.height()});
  ui::window(ctx,
             {.title = tr("Segments superposés", "Overlapping segments"), .id = "overlaps",
              .anchor = ui::WindowAnchor{area, {0.5f, 0.0f}, {0, 60}}},
             [&] { show_overlap_window(ctx, view, shown->pair, choice); });
  // The choice is applied only after ui::window returns, so the model is not edited while the
  // window's lambda is still reading the view. run_command's result is discarded.
  if (choice.kind == OverlapChoice::Kind::None) return;
  const SegmentPair pair = shown->pair;
  (void)run_command(app, UserAction::OverlapChoice, [&] { apply_overlap_choice(app, pair, choice); });
}

}  // namespace corvane
