#pragma once
// The menu bar: the application badge, the five menus "Fichier", "Édition",
// "Vue", "Calcul" and "?", and the project's file name at the right end.
//
// Each menu is a list of entries (texts, enabled and ticked states, hover
// texts) computed from the application state, and one command per entry run
// on the state; the drawing layer only shows the entries through the
// toolkit's drop-down menus. Shortcut hints stand after a tab in an entry's
// text and are shown in the menu's shortcut column: the menus themselves
// handle no keys (the frame loop and the 3D view do).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/import_driver.h"
#include "app/commands/unsaved_changes.h"
#include "core/repair/crossings.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

enum class MenuCommand : std::uint8_t {
  // Fichier
  New, Open, Save, SaveAs, ImportCad, ExportStep, ExportNastran, ExportParaview, ExportGif, ExportAvi, ExportIges,
  Report, About, Preferences, Quit,
  // Édition
  Undo, Redo, SelectAll, Deselect, DeleteSelection, HideSelection, ShowAll, AddSegment, LinkSegments,
  // Vue
  Isometric, Front, Right, Top, ZoomToFit, BackToPreparation, ViewResults, WireframeDisplay, LocalAxes, NodeNumbers,
  // Calcul
  SolveChecked, NaturalModes,
  // ?
  AboutCorvane, Licences,
};

// The fixed identifier of an entry's widget ("save_as", "select_all", …).
std::string_view menu_command_id(MenuCommand command);

// One line of a menu; a separator has no command.
struct MenuEntry {
  std::optional<MenuCommand> command;
  std::string text;        // a hint after '\t' goes to the shortcut column
  bool enabled = true;
  bool check_box = false;  // drawn with a box
  bool selected = false;   // ticked (check box) or drawn selected
  std::string hover;       // empty: none
  bool operator==(const MenuEntry&) const = default;
};

// The entries of each menu as they read now. `capture_running`: an animation
// or report capture runs (the two animation exports wait for it).
std::vector<MenuEntry> file_menu_entries(const CorvaneApp& app, bool capture_running);
std::vector<MenuEntry> edit_menu_entries(const CorvaneApp& app);
std::vector<MenuEntry> view_menu_entries(const CorvaneApp& app);
std::vector<MenuEntry> solve_menu_entries();
std::vector<MenuEntry> help_menu_entries();

// Runs one command of the File, Edit, View or Solve menu.
void run_menu_command(CorvaneApp& app, MenuCommand command);
// The "?" menu sets only the start-up notice and the licences flags.
void run_help_command(MenuCommand command, bool& splash_open, bool& licenses_open);

// ---- commands with a result worth naming

// The crossing links that stay, "2 liaisons créées (3 coupes de segment, 1
// fusion de nœuds).", or without any "Aucun croisement sous la tolérance de
// soudure."; then, when segments drawn along one another were settled,
// what of it was done: " Segments superposés réglés : 499500 coupes, 1
// fusion de nœuds, 498501 doublons ignorés." (the parts that are not zero).
// Each count agrees with its words (the singular for one).
std::string link_status(const RepairTally& told);

// Why the linking command changed nothing: the cuts of the crossings would
// add more segments than `limits` allow (saying how many it reaches at
// least), or its work ran out: then the pairs of segments that cross or
// touch without a common joint (`spent`), or, when none was found, the
// model's `segments`, too many for the work `limits` allow or else too
// closely packed (too_many_for), with the `overlapping` pairs of lines drawn
// along one another it holds at least (count_collinear_overlaps) when it
// holds any.
std::string link_refused_status(const CrossingLinkCounts& counts, const SearchLimits& limits,
                                const LinkingWork& spent, u64 segments, u64 overlapping = 0);

// Why the linking command changed nothing because settling the segments
// that overlap along a line ran out of work: the pairs it had found ("au
// moins" unless all, and then the larger of them and `overlapping`), or,
// when it had found none, the model's `segments`, too many for the
// `allowed` work of the search or else too closely packed, with the
// `overlapping` pairs it holds at least.
std::string settle_refused_status(const OverlapSettling& settling, u64 segments, u64 overlapping = 0,
                                  u64 allowed = kUnlimited);

// Every segment that is not hidden becomes the segment selection; the joint
// selection stays.
void select_all_visible_segments(CorvaneApp& app);
// Links the segments that cross or touch within the weld tolerance and
// settles those that overlap along a line (link_and_settle), until none is
// left; when the model did not change the snapshot is dropped. Within
// `limits` (those of one CAD import), `settling_work` and the work of all
// its searches together (kImportTotalWork): past them the
// command is taken back whole (the model and both stacks as they were) and
// the status says why (link_refused_status, settle_refused_status). Pairs
// the settling leaves as they were join the overlapping-segments window's,
// but for those the user kept both of whose members did not change since
// (app/commands/waiting_pairs.h); the list names no other.
// Status: link_status of what was told (the crossing links apart from the
// cuts and merges of segments along one another), then the pairs left
// waiting: " 1 paire de segments superposés attend votre choix.".
void link_nearby_segments(CorvaneApp& app, const SearchLimits& limits = crossing_limits(0),
                          u64 settling_work = kImportSettlingWork);
// The camera framed on the model's joints: target at the centre of their
// box, distance 1.2 × half its diagonal / sin(fov_y / 2) when that half
// diagonal exceeds 1e-9 mm; nothing without a joint.
void zoom_to_fit(CorvaneApp& app);

// ---- the bar

// The project title (project_title) and its unsaved-changes mark come from
// app/commands/unsaved_changes.h.

// The menu bar's content, run by the menu-bar panel every frame.
void show_menu_bar(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
