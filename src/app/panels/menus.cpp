/*
 * Builds the application's menu bar. Each menu is a vector of MenuEntry values, rebuilt every
 * frame from the app state and drawn by menu_entries. menu_entries hands the clicked command to
 * run_menu_command, which wraps menu_command in run_command under the UserAction for that command,
 * so a failure is reported as that action. menu_command_id gives each command a
 * language-independent id used for both the widget and the recorded item. The link-nearby-segments
 * command also lives here. It runs link_and_settle inside a TentativeEdit, then either takes the
 * edit back with a refusal status or keeps it and reports counts, waiting overlapping pairs and
 * support clashes.
 */
#include "app/panels/menus.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/commands/import_driver.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/chrome.h"
#include "app/panels/inspector.h"
#include "app/shell/embedded_icon.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/camera.h"
#include "core/repair/collinear.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"
#include "core/repair/weld.h"
#include "core/utf8.h"
#include "framework/kit.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane {

namespace {

// Returns an owned copy of the translated text, because MenuEntry stores its own strings.
std::string text(std::string_view fr, std::string_view en) { return std::string(tr(fr, en)); }

// Giving an entry a command makes menu_entries draw it as a clickable item rather than a
// separator.
MenuEntry item(MenuCommand command, std::string shown, bool enabled = true, std::string hover = {}) {
  MenuEntry e;
  e.command = command;
  e.text = std::move(shown);
  e.enabled = enabled;
  e.hover = std::move(hover);
  return e;
}

// ticked shows the current state, and menu_entries records the entry as a Checkbox item.
MenuEntry check(MenuCommand command, std::string shown, bool ticked) {
  MenuEntry e = item(command, std::move(shown));
  e.check_box = true;
  e.selected = ticked;
  return e;
}

// An entry with no command, which menu_entries draws as a separator.
MenuEntry separator() { return MenuEntry{}; }

// An animation or report capture runs, or an animation is being encoded.
bool capture_in_progress(const CorvaneApp& app) { return app.capture_job || app.animation_export; }

}  // namespace

// Fixed ids, the same in both languages, used as widget ids and for recording. Each enumerator has
// its own string.
std::string_view menu_command_id(MenuCommand command) {
  switch (command) {
    case MenuCommand::New: return "new";
    case MenuCommand::Open: return "open";
    case MenuCommand::Save: return "save";
    case MenuCommand::SaveAs: return "save_as";
    case MenuCommand::ImportCad: return "import_cad";
    case MenuCommand::ExportStep: return "export_step";
    case MenuCommand::ExportNastran: return "export_nastran";
    case MenuCommand::ExportParaview: return "export_paraview";
    case MenuCommand::ExportGif: return "export_gif";
    case MenuCommand::ExportAvi: return "export_avi";
    case MenuCommand::ExportIges: return "export_iges";
    case MenuCommand::Report: return "report";
    case MenuCommand::About: return "about";
    case MenuCommand::Preferences: return "preferences";
    case MenuCommand::Quit: return "quit";
    case MenuCommand::Undo: return "undo";
    case MenuCommand::Redo: return "redo";
    case MenuCommand::SelectAll: return "select_all";
    case MenuCommand::Deselect: return "deselect";
    case MenuCommand::DeleteSelection: return "delete_selection";
    case MenuCommand::HideSelection: return "hide_selection";
    case MenuCommand::ShowAll: return "show_all";
    case MenuCommand::AddSegment: return "add_segment";
    case MenuCommand::LinkSegments: return "link_segments";
    case MenuCommand::Isometric: return "isometric";
    case MenuCommand::Front: return "front";
    case MenuCommand::Right: return "right";
    case MenuCommand::Top: return "top";
    case MenuCommand::ZoomToFit: return "zoom_to_fit";
    case MenuCommand::BackToPreparation: return "back_to_preparation";
    case MenuCommand::ViewResults: return "view_results";
    case MenuCommand::WireframeDisplay: return "wireframe_display";
    case MenuCommand::LocalAxes: return "local_axes";
    case MenuCommand::NodeNumbers: return "node_numbers";
    case MenuCommand::SolveChecked: return "solve_checked";
    case MenuCommand::NaturalModes: return "natural_modes";
    case MenuCommand::AboutCorvane: return "about_corvane";
    case MenuCommand::Licences: return "licences";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

// ---------------------------------------------------------------- entries

std::vector<MenuEntry> file_menu_entries(const CorvaneApp& app, bool capture_running) {
  using C = MenuCommand;
  // Text after a tab becomes the right-hand shortcut hint. The two animation exports are disabled
  // while a capture runs, and the HTML report needs current static results.
  return {
      item(C::New, text("Nouveau", "New")),
      item(C::Open, text("Ouvrir…\tCtrl+O", "Open…\tCtrl+O")),
      item(C::Save, text("Enregistrer\tCtrl+S", "Save\tCtrl+S")),
      item(C::SaveAs, text("Enregistrer sous…", "Save as…")),
      separator(),
      item(C::ImportCad, text("Importer CAO (STEP/IGES)…", "Import CAD (STEP/IGES)…")),
      item(C::ExportStep, text("Exporter STEP…", "Export STEP…"), true,
           text("Exporter le filaire en STEP AP214, avec la couleur de chaque section — les points isolés sont "
                "conservés",
                "Export the wireframe as STEP AP214, carrying each section's color — isolated points are preserved")),
      item(C::ExportNastran, text("Exporter Nastran (.bdf)…", "Export Nastran (.bdf)…"), true,
           text("Exporter le maillage, les matériaux, les sections et les cas de charge en bulk data Nastran (SOL "
                "101, un SUBCASE par cas)",
                "Export the mesh, materials, sections and load cases as Nastran bulk data (SOL 101, one SUBCASE per "
                "case)")),
      item(C::ExportParaview, text("Exporter les résultats (ParaView)…", "Export results (ParaView)…"), true,
           text("Un fichier .vtu par cas calculé et la collection .pvd : déplacements, rotations, réactions, σvm, "
                "coefficient de sécurité et efforts internes — lisible par ParaView, VisIt ou meshio",
                "One .vtu per solved case plus the .pvd collection: displacements, rotations, reactions, σvm, safety "
                "factor and internal forces — read by ParaView, VisIt or meshio")),
      separator(),
      item(C::ExportGif, text("Exporter une animation (GIF)…", "Export an animation (GIF)…"), !capture_running,
           text("Animer la déformée affichée (cas statique ou mode propre) sur une période et l'enregistrer en GIF "
                "animé",
                "Animate the displayed deformation (static case or mode shape) over one period and save it as an "
                "animated GIF")),
      item(C::ExportAvi, text("Exporter une animation (AVI)…", "Export an animation (AVI)…"), !capture_running,
           text("Même animation, en AVI MJPEG — meilleure qualité de couleurs que le GIF, lisible par les lecteurs "
                "vidéo",
                "Same animation, as MJPEG AVI — better colors than GIF, read by video players")),
      item(C::ExportIges, text("Exporter IGES…", "Export IGES…"), true,
           text("Exporter le filaire (tous les segments, y compris les ajouts manuels) en IGES réimportable en CAO",
                "Export the wireframe (all segments, manual additions included) as IGES, re-importable in CAD")),
      separator(),
      item(C::Report, text("Rapport HTML…", "HTML report…"), static_results_current(app)),
      separator(),
      item(C::About, text("À propos…", "About…")),
      item(C::Preferences, text("Préférences…", "Preferences…")),
      separator(),
      item(C::Quit, text("Quitter", "Quit")),
  };
}

std::vector<MenuEntry> edit_menu_entries(const CorvaneApp& app) {
  using C = MenuCommand;
  // Delete and hide are enabled only when at least one segment is selected.
  const bool selection = !app.view.selected_segments.empty();
  MenuEntry add = item(C::AddSegment, text("➕ Ajouter un segment", "➕ Add a segment"), true,
                       text("Créer un segment droit entre deux points : nœuds existants ou points glissants sur des "
                            "segments (qui sont alors coupés et liés). Échap pour quitter le mode.",
                            "Create a straight segment between two points: existing nodes or sliding points on "
                            "segments (which are split and linked). Escape leaves the mode."));
  // Drawn as selected while the add-segment tool is active, because the same command toggles the
  // tool off again.
  add.selected = std::holds_alternative<tool::AddSegment>(app.view.tool_mode);
  return {
      item(C::Undo, text("Annuler\tCtrl+Z", "Undo\tCtrl+Z"), !app.undo_stack.empty()),
      item(C::Redo, text("Rétablir\tCtrl+Y", "Redo\tCtrl+Y"), !app.redo_stack.empty()),
      separator(),
      item(C::SelectAll, text("Tout sélectionner", "Select all")),
      item(C::Deselect, text("Désélectionner", "Deselect")),
      item(C::DeleteSelection, text("Supprimer la sélection\tSuppr", "Delete selection\tDel"), selection),
      separator(),
      item(C::HideSelection, text("Cacher la sélection\tH", "Hide selection\tH"), selection,
           text("Aide à l'édition du filaire : les segments cachés ne sont ni affichés ni sélectionnables (état de "
                "session, non enregistré) — « Montrer tout » pour les rétablir",
                "Wireframe-editing aid: hidden segments are neither drawn nor selectable (session state, not saved) "
                "— “Show all” restores them")),
      item(C::ShowAll, fmt::format("{} ({})", tr("Montrer tout", "Show all"), app.view.hidden_segments.size()),
           !app.view.hidden_segments.empty()),
      separator(),
      std::move(add),
      item(C::LinkSegments, text("Lier les segments proches", "Link nearby segments"), true,
           text("Crée un nœud commun là où deux segments se croisent ou se touchent à moins de la tolérance de "
                "soudure (croisements, jonctions en T) — les segments sont alors liés au calcul. Les segments "
                "superposés le long d'une même ligne sont coupés aux mêmes nœuds, et un seul est gardé là où ils "
                "portent les mêmes données ; sinon la paire attend votre choix dans la fenêtre « Segments "
                "superposés ».",
                "Creates a shared joint wherever two segments cross or touch within the weld tolerance (crossings, "
                "T-junctions) — the segments are then structurally linked. Segments overlapping along one line are "
                "cut at the same joints, and one is kept where they carry the same data; otherwise the pair waits "
                "for your choice in the “Overlapping segments” window.")),
  };
}

std::vector<MenuEntry> view_menu_entries(const CorvaneApp& app) {
  using C = MenuCommand;
  const ViewState& v = app.view;
  // Only one of the two results entries is present. The results view gets Back to preparation;
  // otherwise View results appears, enabled only with current static results.
  return {
      item(C::Isometric, std::string(view_preset_label(ViewPreset::Isometric))),
      item(C::Front, std::string(view_preset_label(ViewPreset::Front))),
      item(C::Right, std::string(view_preset_label(ViewPreset::Right))),
      item(C::Top, std::string(view_preset_label(ViewPreset::Top))),
      item(C::ZoomToFit, text("Zoom ajusté", "Zoom to fit")),
      separator(),
      in_results_view(v)
          ? item(C::BackToPreparation, text("⬅ Retour préparation", "⬅ Back to preparation"))
          : item(C::ViewResults, text("Voir les résultats ➜", "View results ➜"), static_results_current(app)),
      separator(),
      check(C::WireframeDisplay, text("Affichage filaire", "Wireframe display"), v.wireframe_display),
      check(C::LocalAxes, text("Axes locaux des poutres", "Beam local axes"), v.local_axes),
      check(C::NodeNumbers, text("Numéros des nœuds", "Node numbers"), v.node_numbers),
  };
}

// Neither entry depends on state, so both are always enabled.
std::vector<MenuEntry> solve_menu_entries() {
  using C = MenuCommand;
  return {
      item(C::SolveChecked, text("Calculer les cas cochés", "Solve the checked cases")),
      item(C::NaturalModes, text("Modes propres…", "Natural modes…"), true,
           text("Fréquences et déformées modales, avec les appuis d'un cas de charge ou en libre-libre",
                "Natural frequencies and mode shapes, with a load case's supports or free-free")),
  };
}

std::vector<MenuEntry> help_menu_entries() {
  return {
      item(MenuCommand::AboutCorvane, text("À propos de Corvane…", "About Corvane…")),
      item(MenuCommand::Licences, text("Licences des composants tiers…", "Third-party component licences…")),
  };
}

// ---------------------------------------------------------------- commands

void select_all_visible_segments(CorvaneApp& app) {
  // Hidden segments are left out. The segment selection is replaced whole, and the selected nodes
  // are left untouched.
  std::set<u64> visible;
  for (const auto& [id, segment] : app.model.segments) {
    // Inserting with an end hint is cheap when ids arrive in ascending order.
    if (!app.view.hidden_segments.contains(id)) visible.insert(visible.end(), id);
  }
  app.view.selected_segments = std::move(visible);
}

// The link counts come first, or a no-crossing sentence when there are none, then an overlap
// sentence only if some overlap count is above zero. With 2 links, 1 split, 0 merges and 3
// duplicates, the link sentence lists all three counts, and "Overlapping segments settled:" is
// followed by the duplicates part alone.
std::string link_status(const RepairTally& told) {
  std::string s;
  if (told.links > 0) {
    s = fmt::format(
        "{} ({}, {}).",
        counted(told.links, tr("liaison créée", "link created"), tr("liaisons créées", "links created")),
        counted(told.link_splits, tr("coupe de segment", "segment split"), tr("coupes de segment", "segment splits")),
        counted(told.link_merges, tr("fusion de nœuds", "node merge"), tr("fusions de nœuds", "node merges")));
  } else {
    s = text("Aucun croisement sous la tolérance de soudure.", "No crossing below the weld tolerance.");
  }
  // Segments drawn along one another: cut where the end of one lies on
  // another, their ends merged, and pieces left out where a segment already
  // joined their two joints (the model holds fewer segments than the cuts
  // would make). Not crossings: told apart from the links.
  std::vector<std::string> parts;
  if (told.overlap_cuts > 0) parts.push_back(counted(told.overlap_cuts, tr("coupe", "split"), tr("coupes", "splits")));
  if (told.overlap_merges > 0) {
    parts.push_back(
        counted(told.overlap_merges, tr("fusion de nœuds", "node merge"), tr("fusions de nœuds", "node merges")));
  }
  if (told.duplicates > 0) {
    parts.push_back(counted(told.duplicates, tr("doublon ignoré", "duplicate dropped"),
                            tr("doublons ignorés", "duplicates dropped")));
  }
  if (!parts.empty()) {
    s += fmt::format(" {} {}.", tr("Segments superposés réglés :", "Overlapping segments settled:"),
                     fmt::join(parts, ", "));
  }
  return s;
}

namespace {

// "… command." with the overlapping words before the full stop.
std::string with_overlapping(std::string text, u64 overlapping) {
  // Drops one final full stop, so the overlapping words come before the stop added back.
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + overlapping_words(overlapping) + ".";
}

// The model's segments, which a search could not go through within the
// `allowed` work: too many for it, however far apart they lie, or too
// closely packed (too_many_for).
std::string segments_for_the_work(u64 segments, u64 allowed, std::string_view search_fr, std::string_view search_en) {
  // too_many_for picks the wording: either the count alone is too large for the work, or it fits
  // but the segments lie too close together.
  if (too_many_for(segments, allowed)) {
    return fmt::format(fmt::runtime(tr("Liaison abandonnée, modèle inchangé : {}, trop nombreux pour la recherche {} "
                                       "dans le travail permis par commande.",
                                       "Linking abandoned, model unchanged: {}, too many to search for {} within the "
                                       "work allowed per command.")),
                       counted(segments, "segment", "segments"), tr(search_fr, search_en));
  }
  return fmt::format(fmt::runtime(tr("Liaison abandonnée, modèle inchangé : {} segments trop serrés pour la recherche "
                                     "{} dans le travail permis par commande.",
                                     "Linking abandoned, model unchanged: {} segments too closely packed to search for "
                                     "{} within the work allowed per command.")),
                     segments, tr(search_fr, search_en));
}

}  // namespace

// Three cases in order: the cap on new segments was reached, the crossing search found no touching
// pair within its work, or it found pairs but could not link them all. counted_all chooses between
// an exact count and "at least".
std::string link_refused_status(const CrossingLinkCounts& counts, const SearchLimits& limits,
                                const LinkingWork& spent, u64 segments, u64 overlapping) {
  if (counts.stopped) {
    return fmt::format(fmt::runtime(tr("Liaison abandonnée, modèle inchangé : les coupes des croisements ajouteraient au "
                                       "moins {} segments, au-delà de la limite de {} segments par commande.",
                                       "Linking abandoned, model unchanged: cutting the crossings would add at least {} "
                                       "segments, beyond the limit of {} segments per command.")),
                       counts.splits_reached, limits.new_segments);
  }
  // No touching pair was found, so the message speaks of the segments searched.
  if (spent.touching == 0) {
    return with_overlapping(segments_for_the_work(segments, limits.work, "des croisements", "crossings"), overlapping);
  }
  return fmt::format(fmt::runtime(spent.counted_all
                                      ? tr("Liaison abandonnée, modèle inchangé : {} paires de segments se croisent ou "
                                           "se touchent à la tolérance de soudure près sans nœud commun, trop pour les "
                                           "lier dans le travail permis par commande.",
                                           "Linking abandoned, model unchanged: {} pairs of segments cross or touch "
                                           "within the weld tolerance without a common joint, too many to link within "
                                           "the work allowed per command.")
                                      : tr("Liaison abandonnée, modèle inchangé : au moins {} paires de segments se "
                                           "croisent ou se touchent à la tolérance de soudure près sans nœud commun, "
                                           "trop pour les lier dans le travail permis par commande.",
                                           "Linking abandoned, model unchanged: at least {} pairs of segments cross or "
                                           "touch within the weld tolerance without a common joint, too many to link "
                                           "within the work allowed per command.")),
                     spent.touching);
}

// Same shape for the overlap stage. With no pair found, the message is about the segments;
// otherwise it gives an exact pair count, or a lower bound taken as the larger of the pairs seen
// and the overlaps counted.
std::string settle_refused_status(const OverlapSettling& settling, u64 segments, u64 overlapping, u64 allowed) {
  if (settling.pairs == 0) {
    return with_overlapping(segments_for_the_work(segments, allowed, "des segments superposés", "overlapping segments"),
                            overlapping);
  }
  return fmt::format(fmt::runtime(settling.counted_all
                                      ? tr("Liaison abandonnée, modèle inchangé : {} paires de segments superposés, "
                                           "trop pour les régler dans le travail permis par commande.",
                                           "Linking abandoned, model unchanged: {} pairs of overlapping segments, too "
                                           "many to settle within the work allowed per command.")
                                      : tr("Liaison abandonnée, modèle inchangé : au moins {} paires de segments "
                                           "superposés, trop pour les régler dans le travail permis par commande.",
                                           "Linking abandoned, model unchanged: at least {} pairs of overlapping "
                                           "segments, too many to settle within the work allowed per command.")),
                     settling.counted_all ? settling.pairs : std::max(settling.pairs, overlapping));
}

void link_nearby_segments(CorvaneApp& app, const SearchLimits& limits, u64 settling_work) {
  // Everything this command changes goes back through this edit, either on refusal or when nothing
  // changed.
  TentativeEdit edit(app);
  // The count before linking, which the new-segment refusal reports.
  const u64 segments = app.model.segments.size();
  // Compared with the revision after linking to tell whether anything changed.
  const u64 revision = app.model.revision;
  const LinkedTopology linked =
      link_and_settle(app.model, {limits.new_segments, limits.work, settling_work, kImportTotalWork});
  // What is left of the shared budget after both stages; the min floors it at zero. With a budget
  // of 100 and 120 spent, 0 is left.
  const u64 total_left = kImportTotalWork - std::min(linked.linking.work + linked.settling.work, kImportTotalWork);
  if (linked.refused()) {
    // Counted before the command is taken back.
    const u64 searched = app.model.segments.size();
    // Overlaps are counted only when neither stage hit its cap, since the capped message does not
    // use them.
    const u64 overlapping = linked.counts.stopped || linked.settling.stopped ? 0 : count_collinear_overlaps(app.model);
    edit.take_back();
    // A cap reached in either stage is reported as the new-segment limit, with the count reached
    // at that point.
    if (linked.counts.stopped || linked.settling.stopped) {
      CrossingLinkCounts reached;
      reached.stopped = true;
      reached.splits_reached = linked.new_segments_reached;
      app.status = link_refused_status(reached, limits, linked.linking, segments);
    } else if (linked.counts.exhausted) {
      app.status = link_refused_status(linked.counts, limits, linked.linking, segments, overlapping);
    } else {
      app.status = settle_refused_status(linked.settling, searched, overlapping, settling_work);
    }
    return;
  }
  // Pairs that the rule leaves as they were (members that carry different
  // data, on the same two joints) wait in the overlapping-segments window,
  // after those already there, but for those the user chose to keep both of
  // (pairs_after_search: the list made anew, in time linear in the pairs).
  std::vector<std::pair<u64, u64>> waiting;
  // Searched only when linking left overlaps. The search gets the smaller of its own work limit
  // and what is left of the shared budget.
  if (linked.overlaps_left) {
    const OverlapSearch left =
        find_overlapping_segments(app.model, kImportOverlapLimit, {kUnlimited, std::min(kImportOverlapWork, total_left)});
    // Refused when the search runs out of work or returns more pairs than kImportOverlapLimit.
    if (left.exhausted || left.pairs.size() > kImportOverlapLimit) {
      const u64 searched = app.model.segments.size();
      const u64 overlapping = left.exhausted ? count_collinear_overlaps(app.model) : 0;
      edit.take_back();
      app.status = left.exhausted
                       ? settle_refused_status({}, searched, overlapping,  // no pair found: the segments searched
                                               std::min(kImportOverlapWork, total_left))
                       : fmt::format(fmt::runtime(tr("Liaison abandonnée, modèle inchangé : plus de {} paires de "
                                                     "segments superposés à départager, la limite par commande.",
                                                     "Linking abandoned, model unchanged: more than {} pairs of "
                                                     "overlapping segments to settle, the limit per command.")),
                                     kImportOverlapLimit);
      return;
    }
    // The new waiting list: pairs already listed, then new ones, without the pairs the user chose
    // to keep.
    waiting = pairs_after_search(app.model, app.overlap_pairs, left.pairs, app.overlap_memory.kept);
  }
  // Any link, cut or dropped duplicate moved the revision.
  const bool changed = app.model.revision != revision;
  std::string status = link_status(linked.told);
  // Appended only when some pair waits.
  if (!waiting.empty()) status += fmt::format(" {}.", waiting_pairs_words(waiting.size()));
  status += support_clash_sentence(app.model, linked.trail.support_clashes);
  RepairedView view = repaired_view(app, linked.trail);
  // An import report still shown counts the dangling ends of the model as
  // linked now; undo gives back its count before the linking.
  std::optional<WireframeImportReport> recounted;
  // Copied only when the model changed and an import report is shown; the dangling count is taken
  // from the linked model.
  if (changed && app.import_report) {
    recounted = *app.import_report;
    recounted->dangling_nodes = dangling_joints(app.model);
  }
  // Nothing linked or left out: the model did not change, and the command
  // takes itself back whole (the redo stack, the revision and so the unsaved
  // mark as they were).
  if (!changed) edit.take_back();
  // Set after any take-back, so a run that changed nothing still reports its result.
  app.status = std::move(status);
  // With no overlap left in the model, none waits.
  app.overlap_pairs.swap(waiting);
  note_pairs_checked(app);
  show_repaired_view(app, std::move(view));
  // The last step that may fail: a fault there takes the whole command
  // back, the list, the hidden and selected sets with the model.
  if (recounted) show_report_of_edit(app, std::move(*recounted));
}

// Frames the whole model in the camera.
void zoom_to_fit(CorvaneApp& app) { camera_fit(app.camera, app.model); }

namespace {

// What a menu command is told as when it fails.
UserAction menu_command_action(MenuCommand command) {
  using C = MenuCommand;
  // Commands not listed here are reported as a plain UserAction::Command.
  switch (command) {
    case C::New: return UserAction::NewProject;
    case C::Open: return UserAction::OpenProject;
    case C::Save:
    case C::SaveAs: return UserAction::Save;
    case C::ImportCad: return UserAction::CadImport;
    case C::ExportStep:
    case C::ExportNastran:
    case C::ExportParaview:
    case C::ExportGif:
    case C::ExportAvi:
    case C::ExportIges:
    case C::Report: return UserAction::Export;
    case C::Undo: return UserAction::Undo;
    case C::Redo: return UserAction::Redo;
    case C::LinkSegments: return UserAction::LinkSegments;
    case C::SolveChecked: return UserAction::StartSolve;
    default: return UserAction::Command;
  }
}

void menu_command(CorvaneApp& app, MenuCommand command) {
  using C = MenuCommand;
  ViewState& v = app.view;
  // Every case returns. Commands that only open a window set its flag, and the window is drawn in
  // a later frame.
  switch (command) {
    case C::New: request_new_project(app); return;
    case C::Open: request_open_project(app); return;
    // The result is discarded; the second argument chooses Save as.
    case C::Save: (void)save_project(app, false); return;
    case C::SaveAs: (void)save_project(app, true); return;
    case C::ImportCad: pick_cad_file(); return;
    case C::ExportStep: export_step(app); return;
    case C::ExportNastran: export_nastran(app); return;
    case C::ExportParaview: export_paraview(app); return;
    case C::ExportGif: export_animation(app, true); return;
    case C::ExportAvi: export_animation(app, false); return;
    case C::ExportIges: export_iges(app); return;
    case C::Report: export_report(app); return;
    case C::About: app.about_open = true; return;
    case C::Preferences: app.preferences_open = true; return;
    case C::Quit: request_quit(app); return;
    case C::Undo: undo(app); return;
    case C::Redo: redo(app); return;
    case C::SelectAll: select_all_visible_segments(app); return;
    // Clears both segments and nodes, whereas select all touches segments only.
    case C::Deselect:
      v.selected_segments.clear();
      v.selected_nodes.clear();
      return;
    case C::DeleteSelection: delete_selected_segments(app); return;
    case C::HideSelection: hide_selected_segments(app); return;
    case C::ShowAll: show_all_segments(app); return;
    case C::AddSegment:
      // Toggles the tool, so a second click leaves the mode.
      if (std::holds_alternative<tool::AddSegment>(v.tool_mode)) {
        v.tool_mode = tool::NoTool{};
      } else {
        v.tool_mode = tool::AddSegment{};
      }
      return;
    case C::LinkSegments: link_nearby_segments(app); return;
    case C::Isometric: camera_preset(app.camera, ViewPreset::Isometric); return;
    case C::Front: camera_preset(app.camera, ViewPreset::Front); return;
    case C::Right: camera_preset(app.camera, ViewPreset::Right); return;
    case C::Top: camera_preset(app.camera, ViewPreset::Top); return;
    case C::ZoomToFit: zoom_to_fit(app); return;
    case C::BackToPreparation: leave_results_view(v); return;
    case C::ViewResults:
      // Checked again here, because the entry's enabled state was computed when the menu was
      // built.
      if (static_results_current(app)) enter_results_view(v);
      return;
    case C::WireframeDisplay: v.wireframe_display = !v.wireframe_display; return;
    case C::LocalAxes: v.local_axes = !v.local_axes; return;
    case C::NodeNumbers: v.node_numbers = !v.node_numbers; return;
    // The menu item does not wait for a running modal analysis or study;
    // the solve itself ignores a second start while one runs.
    case C::SolveChecked: start_solve(app, checked_case_ids(app.model)); return;
    case C::NaturalModes: app.modal_open = true; return;
    case C::AboutCorvane:
    // Both help commands take the same path as the "?" menu.
    case C::Licences: run_help_command(command, app.splash_open, app.licenses_open); return;
  }
}

}  // namespace

// The result of run_command is discarded. The action passed with the command is the one a failure
// is reported under.
void run_menu_command(CorvaneApp& app, MenuCommand command) {
  (void)run_command(app, menu_command_action(command), [&] { menu_command(app, command); });
}

// Sets at most one flag; any other command changes nothing here.
void run_help_command(MenuCommand command, bool& splash_open, bool& licenses_open) {
  if (command == MenuCommand::AboutCorvane) splash_open = true;
  if (command == MenuCommand::Licences) licenses_open = true;
}

// ---------------------------------------------------------------- the bar

namespace {

// A drop-down menu of the bar: its title, then, while it is open, `body`.
// The title is recorded as a widget `id` where the bar shows it (the
// toolkit leaves the open menu's window as its last item).
void bar_menu(ui::Context& ctx, std::string_view id, std::string_view title, const std::function<void()>& body) {
  // Works on the bar window directly, so the title's rectangle can be rebuilt after BeginMenu.
  ImGuiWindow* bar = ImGui::GetCurrentWindow();
  // A skipped window draws nothing and records nothing.
  if (bar->SkipItems) return;
  // The cursor before the title, which is the left edge of the rectangle recorded below.
  const ImVec2 start = bar->DC.CursorPos;
  const std::string label = ui::window_title(title, id);
  const bool open = ImGui::BeginMenu(label.c_str());
  // Only while recording. LastItemData gets the title's id and an estimated rectangle (text width
  // plus item spacing, by frame height). It is then restored, so later toolkit calls still see the
  // real last item.
  if (ui::recorder()) {
    ImGuiContext& g = *GImGui;
    const ImGuiLastItemData kept = g.LastItemData;
    g.LastItemData.ID = bar->GetID(label.c_str());
    g.LastItemData.InFlags = ImGuiItemFlags_None;
    const float width = ImGui::CalcTextSize(label.c_str(), nullptr, true).x + ImGui::GetStyle().ItemSpacing.x;
    g.LastItemData.Rect = ImRect(start, ImVec2(start.x + width, start.y + ImGui::GetFrameHeight()));
    ui::record_last_item(ctx, ui::ItemKind::Button, ui::WidgetId(id), title);
    g.LastItemData = kept;
  }
  if (!open) return;
  {
    ui::IdScope scope{ui::WidgetId(id)};
    // Entries sit under the menu's id, so equal command ids in different menus stay distinct.
    body();
  }
  // EndMenu is reached only after a BeginMenu that returned true.
  ImGui::EndMenu();
}

// The entries of an open menu; `run` gets the command of the one clicked,
// right after it is drawn.
void menu_entries(ui::Context& ctx, const std::vector<MenuEntry>& entries,
                  const std::function<void(MenuCommand)>& run) {
  for (const MenuEntry& e : entries) {
    // No command means a separator.
    if (!e.command) {
      ImGui::Separator();
      continue;
    }
    const std::string_view id = menu_command_id(*e.command);
    // Splits at the first tab, so "Save\tCtrl+S" shows "Save" with the hint "Ctrl+S". Without a
    // tab, substr(0, npos) keeps the whole text and the hint stays empty.
    const std::size_t tab = e.text.find('\t');
    const std::string shown = e.text.substr(0, tab);
    const std::string hint = tab == std::string::npos ? std::string() : e.text.substr(tab + 1);
    const bool clicked = ui::menu_item(ctx, id, shown, hint, e.selected, e.enabled);
    // The command runs as soon as the click is known: nothing between may
    // lose it.
    if (clicked && e.enabled) run(*e.command);
    // Recorded after the run, under the command id, and as a checkbox for check entries.
    ui::record_last_item(ctx, e.check_box ? ui::ItemKind::Checkbox : ui::ItemKind::Button, ui::WidgetId(id), shown);
    if (!e.hover.empty()) ui::hover_text(ctx, e.hover);
  }
}

// Draws the icon, name and version at the start of the bar. The icon texture is cached under a
// fixed key, and the optional handle is passed on as it is.
void show_app_badge(ui::Context& ctx) {
  const std::optional<ui::TextureHandle> icon =
      ui::cached_png_texture(ctx, "corvane_app_icon", embedded::app_icon_small_png());
  // The block sets its texts at the top of its items: lowered by the bar's
  // text offset they stand on the menu titles' line (the image, a little
  // taller than a menu title, then sits a point or two below the middle).
  // The menus start on the bar's own line again.
  ImGuiWindow* bar = ImGui::GetCurrentWindow();
  const float line = bar->DC.CursorPos.y;
  // The baseline offset is floored to a whole point before it lowers the block.
  bar->DC.CursorPos.y = line + std::floor(bar->DC.CurrLineTextBaseOffset);
  ui::title_block(ctx, icon, "Corvane", VERSION_TEXT);
  // Restores both the cursor and the previous line, so the same_line that follows puts the menus
  // on the bar's own line.
  bar->DC.CursorPos.y = bar->DC.CursorPosPrevLine.y = line;
}

// A muted 12-point title, placed by the right-to-left region using the width that text_size
// measures.
void show_project_title(CorvaneApp& app, ui::Context& ctx, ui::RightToLeft& rtl) {
  const std::string title = marked_project_title(app);
  ui::TextLook look;
  look.size = 12;
  look.ink = ui::ink::role(ui::role::text_muted);
  rtl.item(ui::text_size(ctx, title, look), [&] {
    // Centred by the region itself, not lowered to the bar's text line.
    ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
    ui::label(ctx, title, look);
  });
}

}  // namespace

// The call order fixes the layout: badge, a 10-point gap, the five menus, then the title laid out
// from the right edge.
void show_menu_bar(CorvaneApp& app, ui::Context& ctx) {
  show_app_badge(ctx);
  ui::same_line(ctx, 10);
  // Every menu except "?" runs its commands through run_menu_command.
  auto run = [&](MenuCommand c) { run_menu_command(app, c); };
  bar_menu(ctx, "file", tr("Fichier", "File"),
           [&] { menu_entries(ctx, file_menu_entries(app, capture_in_progress(app)), run); });
  bar_menu(ctx, "edit", tr("Édition", "Edit"), [&] { menu_entries(ctx, edit_menu_entries(app), run); });
  bar_menu(ctx, "view", tr("Vue", "View"), [&] { menu_entries(ctx, view_menu_entries(app), run); });
  bar_menu(ctx, "solve", tr("Calcul", "Solve"), [&] { menu_entries(ctx, solve_menu_entries(), run); });
  // The "?" menu is handed only the two flags it sets.
  bool& splash_open = app.splash_open;
  bool& licenses_open = app.licenses_open;
  // The help entries call run_help_command directly, without run_command.
  bar_menu(ctx, "help", "?", [&] {
    menu_entries(ctx, help_menu_entries(), [&](MenuCommand c) { run_help_command(c, splash_open, licenses_open); });
  });
  // The project's file name at the right end, 4 points from the edge.
  ui::RightToLeft rtl(ctx, "menu_bar_title");
  rtl.space(4);
  show_project_title(app, ctx, rtl);
}

}  // namespace corvane
