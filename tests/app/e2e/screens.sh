#!/usr/bin/env bash
# The band, the left pane and the windows the start-time variables open, one
# screenshot per run. With the default panels at 1500 × 950 the left pane
# spans x 0…312 and the 3D view x 312…1180, both y 60…924 (band above, status
# bar below), so the central area's centre is (746, 492) and the window's
# (750, 475). Paper colours: panel fill #FDFCFA, view fill #F6F7FA, outlines
# #DDE1EB, accent #1E3A8A.
#
# 1. The portal frame solved at start with the scale editor opened: the solve
#    button enabled again (#1E3A8A at (1484, 45)) once the solve has ended;
#    opening the editor pins the scale at once, so the legend's "échelle
#    imposée" (230, 160, 40) stands under its bar (bar 14 from the view's
#    left and bottom edges, note 4 below it), the tick labels right of the
#    bar read in a dark ink on the light view; the editor's window has its
#    left-bottom corner at (40, −180) from the view's: (352, 744).
# 2. The cantilever with its case unchecked, a solve asked at start and a
#    CAD file that does not exist: the results view without results leaves
#    the whole pane in its fill; the error window is centred on (746, 492).
#    (Its segment is hidden so that nothing but the window crosses the lines
#    measured.)
# 3. The same project with the study asked at start: the warning that no
#    case is checked in #DC8C1E in the pane; the preferences window centred on
#    the window, (750, 475).
# 4. A project holding the two overlapping lines of a STEP file whose
#    identifiers have run out, the file imported into it: the lines cannot
#    be cut to settle the pair, which waits in the overlapping segments
#    window, at the central area's top centre (x symmetric about 746, top
#    60 below the view's, at y = 120) with its labels in (255, 140, 15) and
#    (15, 205, 240), each above what its member carries.
# 5. The licences window: its box min(0.8 × 1500, 900) × 0.8 × 950 centred,
#    outlined from x = 300 to 1200 and y = 95 to 855, the rest of the window
#    under black at alpha 100.
#
# Small text never reaches its full colour: colours of text are counted
# within 40 on every channel, in places where nothing else comes near them.
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"

# shoot NAME VAR=value… [-- ARG…]: a run with a screenshot; SHOT names it.
shoot() {
  local name=$1
  shift
  run_corvane "$name" CORVANE_SCREENSHOT=s.ppm "$@"
  SHOT=$E2E_TMP/$name/s.ppm
  [ "$E2E_STATUS" -eq 0 ] || { e2e_fail "$name: exit code $E2E_STATUS"; show_log "$name"; }
  local header
  header=$(head -c 16 "$SHOT" 2> /dev/null | tr '\n' ' ')
  [ "$header" = "P6 1500 950 255 " ] || e2e_fail "$name: screenshot header '$header'"
}

view=f6f7fa
panel=fdfcfa
outline=dde1eb

# ---- 1. solved, scale editor open
# The screenshot waits for the solve started at start to be taken in.
shoot solved CORVANE_AUTOSOLVE=1 CORVANE_EDIT_SCALE=1 CORVANE_SCREENSHOT_DELAY_S=3 -- "$data/frame.corvane"
expect_pixel "$SHOT" "solve button after the solve" 1484 45 1e3a8a
# Under the bar (its bottom at 924 − 14 = 910), where only the note is
# coloured: its 11-point text, cut by the view's bottom edge, is counted
# within 60 (the view's fill is 210 away in blue).
expect_colour_count_in_region "$SHOT" "pinned-scale note" 326 912 460 924 e6a028 60 30
# The tick labels right of the bar (from x = 344 + 5), under the editor, in
# the secondary text #3A3F4E: readable on the light view.
expect_colour_count_in_region "$SHOT" "legend's tick labels" 346 750 420 912 3a3f4e 60 30
expect_pixel "$SHOT" "view left of the editor" 351 660 "$view"
expect_pixel "$SHOT" "editor's left outline" 352 660 "$outline"
expect_pixel "$SHOT" "inside the editor's left outline" 353 660 "$panel"
expect_pixel "$SHOT" "inside the editor's bottom outline" 450 742 "$panel"
expect_pixel "$SHOT" "editor's bottom outline" 450 743 "$outline"
expect_pixel "$SHOT" "view under the editor" 450 744 "$view"

# ---- 2. results view without results, error window
sed 's/"enabled": true/"enabled": false/' "$data/cantilever.corvane" > "$E2E_TMP/unchecked.corvane"
grep -q '"enabled": false' "$E2E_TMP/unchecked.corvane" || e2e_fail "the cantilever's case was not unchecked"
shoot error CORVANE_AUTOSOLVE=1 CORVANE_HIDE=5 CORVANE_IMPORT=missing.step CORVANE_SCREENSHOT_DELAY_S=0.5 \
  -- "$E2E_TMP/unchecked.corvane"
expect_region_only "$SHOT" "empty pane in the results view" 0 60 312 924 "$panel"
expect_box_centred "$SHOT" "error window" row 492 312 1180 "$view" "$outline" "$panel" 746
# Down to the display bar's shadow.
expect_box_centred "$SHOT" "error window" column 746 60 850 "$view" "$outline" "$panel" 492

# ---- 3. study without a checked case, preferences
shoot study CORVANE_STUDY=1 CORVANE_PREFS=1 CORVANE_HIDE=5 CORVANE_SCREENSHOT_DELAY_S=0.5 -- "$E2E_TMP/unchecked.corvane"
expect_colour_count_in_region "$SHOT" "no-checked-case warning" 0 60 312 924 dc8c1e 40 50
expect_box_centred "$SHOT" "preferences window" row 475 312 1180 "$view" "$outline" "$panel" 750
expect_box_centred "$SHOT" "preferences window" column 750 60 850 "$view" "$outline" "$panel" 475

# ---- 4. overlapping segments
/usr/bin/python3 - "$data/frame.corvane" "$E2E_TMP/held.corvane" <<'PY' || e2e_fail "the held project"
import json, sys
project = json.load(open(sys.argv[1], encoding="utf-8"))
# The lines of overlap.step, 0–2000 and 500–3000 mm along x, as segments 8
# and 9 of the frame's joints 4 to 7; nothing else names a segment.
for joint, x in (("4", 0.0), ("5", 2000.0), ("6", 500.0), ("7", 3000.0)):
    project["nodes"][joint]["pos"] = [x, 0.0, 0.0]
line = project["segments"]["8"]
project["segments"] = {"8": dict(line, a=4, b=5), "9": dict(line, a=6, b=7)}
project["configurations"] = []
project["next_id"] = 18446744073709551615
json.dump(project, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY
shoot overlap CORVANE_IMPORT="$data/overlap.step" CORVANE_SCREENSHOT_DELAY_S=0.5 -- "$E2E_TMP/held.corvane"
# Down to the row above the model (drawn across the view's middle), right of
# the window's buttons (the model passes under its bottom at x = 746).
expect_box_span "$SHOT" "overlap window" column 850 60 520 "$view" "$outline" "$panel"
top=$BOX_FIRST bottom=$BOX_LAST
[ -z "$top" ] || [ "$top" -eq 120 ] || pixel_fail "overlap window: top at $top, expected 120"
# Under the axis gizmo (its disc ends at y = 158).
expect_box_centred "$SHOT" "overlap window" row 200 312 1180 "$view" "$outline" "$panel" 746
if [ -n "$top" ] && [ -n "$BOX_FIRST" ]; then
  box=("$BOX_FIRST" "$top" $((BOX_LAST + 1)) $((bottom + 1)))
  expect_colour_count_in_region "$SHOT" "orange label" "${box[@]}" ff8c0f 40 50
  expect_colour_count_in_region "$SHOT" "cyan label" "${box[@]}" 0fcdf0 40 50
fi

# ---- 5. licences
shoot licenses CORVANE_LICENSES=1 CORVANE_SCREENSHOT_DELAY_S=0.5
# Fills under black at alpha 100: panel (154, 153, 152), view (150, 150, 152).
dim_panel=9a9998
dim_view=969698
expect_colour_in_region "$SHOT" "dimmed pane left of the box" 299 500 300 501 "$dim_panel" 1
expect_pixel "$SHOT" "box's left outline" 300 500 "$outline"
expect_pixel "$SHOT" "inside the box's left outline" 301 500 "$panel"
expect_pixel "$SHOT" "inside the box's right outline" 1198 500 "$panel"
expect_pixel "$SHOT" "box's right outline" 1199 500 "$outline"
expect_colour_in_region "$SHOT" "dimmed inspector right of the box" 1200 500 1201 501 "$dim_panel" 1
expect_colour_in_region "$SHOT" "dimmed view above the box" 700 94 701 95 "$dim_view" 1
expect_pixel "$SHOT" "box's top outline" 700 95 "$outline"
expect_pixel "$SHOT" "inside the box's top outline" 700 96 "$panel"
expect_pixel "$SHOT" "inside the box's bottom outline" 700 853 "$panel"
expect_pixel "$SHOT" "box's bottom outline" 700 854 "$outline"
expect_colour_in_region "$SHOT" "dimmed view under the box" 700 855 701 856 "$dim_view" 1

pixel_checks_passed || e2e_fail "pixel checks"
e2e_passed || exit 1
echo "screens: solve button and pinned scale with its editor; empty results pane and error window;" \
  "study warning and preferences; overlapping segments window; licences box"
