#!/usr/bin/env bash
# A project opened, a CAD file imported into it, the checked cases solved and
# the model exported, the sensor readings window opened, the hover pointer
# placed in the middle of the view, and a screenshot taken.
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"

cp "$data/frame.corvane" "$data/frame.step" "$(mkdir -p "$E2E_TMP/e2" && echo "$E2E_TMP/e2")/"
run_corvane e2 CORVANE_IMPORT=frame.step CORVANE_AUTOSOLVE=1 CORVANE_EXPORT=out CORVANE_SENSORS=1 \
  CORVANE_FAKE_POINTER=0.5,0.5 CORVANE_SCREENSHOT=out/s.ppm CORVANE_SCREENSHOT_DELAY_S=3 -- frame.corvane
out=$E2E_TMP/e2/out
[ "$E2E_STATUS" -eq 0 ] || { e2e_fail "exit code $E2E_STATUS"; show_log e2; }
header=$(head -c 16 "$out/s.ppm" 2> /dev/null | tr '\n' ' ')
[ "$header" = "P6 1500 950 255 " ] || e2e_fail "screenshot header '$header'"
# One subcase per load case of the project.
cases=$(/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["cases"]))' "$data/frame.corvane")
subcases=$(grep -c "^SUBCASE" "$out/modele.bdf" 2> /dev/null || true)
[ "$cases" -gt 0 ] && [ "$subcases" = "$cases" ] || e2e_fail "$subcases SUBCASE cards for $cases load cases"
# The solved case is drawn in von Mises colours: the diagonal, the most
# stressed member, in the red of the ramp's top, inside the 3D view (between
# the left pane, 312 wide, and the inspector, 320 wide).
# (The load arrow alone, in a similar red, covers a few tens of pixels.)
expect_colour_count_in_region "$out/s.ppm" "von Mises red in the 3D view" 312 60 1180 924 b41d0a 40 500
# The overlays after the solve (default panels: the view spans x 312…1180 and
# y 60…924, the fake pointer stands at (746, 492)): the read-out box at the
# pointer + (18, 18), its fill inside and its outline on the view's fill; the
# colour legend's bottom (13, 57, 214) and top (242, 45, 13) quads.
expect_pixel "$out/s.ppm" "read-out box inside" 767 530 fdfcfa
expect_pixel "$out/s.ppm" "read-out box outline" 764 530 dde1eb
expect_pixel "$out/s.ppm" "view left of the box" 762 530 f6f7fa
expect_colour_in_region "$out/s.ppm" "legend's bottom quad" 335 907 336 908 0d39d6 2
expect_colour_in_region "$out/s.ppm" "legend's top quad" 335 722 336 723 f22d0d 2
pixel_checks_passed || e2e_fail "pixel checks"

e2e_passed || exit 1
echo "solve and export: $subcases SUBCASE, screenshot 1500 x 950 with the result colours, read-out box and legend"
