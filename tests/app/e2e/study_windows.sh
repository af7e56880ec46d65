#!/usr/bin/env bash
# The study's trade-off window and the natural-modes window on screen. A
# cantilever held by a brace, with a sensor at its tip and a configuration
# that removes the brace: the study at start, the trade-off window once its
# result is in; then the modal analysis at start. The window's plot shows the
# amber diamond of the complete structure, the blue point of the structure
# without its brace (the tip moves more) and the grey zero lines; the
# natural-modes window stands 16 points in from the right edge of the central
# area (312 … 1180) and 40 points below its top (60).
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"

mkdir -p "$E2E_TMP/study"
cp "$data/braced_cantilever.corvane" "$E2E_TMP/study/"
run_corvane study CORVANE_STUDY=1 CORVANE_TRADEOFF=1 CORVANE_SCREENSHOT=s.ppm CORVANE_SCREENSHOT_DELAY_S=2 \
  -- braced_cantilever.corvane
[ "$E2E_STATUS" -eq 0 ] || { e2e_fail "study: exit code $E2E_STATUS"; show_log study; }
shot=$E2E_TMP/study/s.ppm
# The trade-off window opens where the toolkit puts a new window, (60, 60),
# 1180 × 760 points: its first plot lies in its upper left part.
expect_colour_in_region "$shot" "base diamond" 60 60 660 560 ffc83c 0
expect_colour_in_region "$shot" "blue point" 60 60 660 560 78a5f5 0
expect_colour_in_region "$shot" "grey zero line" 60 60 660 560 6e6e6e 0

mkdir -p "$E2E_TMP/modal"
cp "$data/braced_cantilever.corvane" "$E2E_TMP/modal/"
run_corvane modal CORVANE_MODAL=1 CORVANE_SCREENSHOT=s.ppm CORVANE_SCREENSHOT_DELAY_S=2 -- braced_cantilever.corvane
[ "$E2E_STATUS" -eq 0 ] || { e2e_fail "modal: exit code $E2E_STATUS"; show_log modal; }
shot=$E2E_TMP/modal/s.ppm
# Right edge at 1164: the window's fill up to 1162, its border at 1163, the
# view's background from 1164; top edge at 100 likewise.
window=$(ppm_pixel "$shot" 1150 300)
view=$(ppm_pixel "$shot" 1170 300)
[ "$window" != "$view" ] || e2e_fail "modal: no window at (1150, 300)"
expect_pixel "$shot" "window fill left of its right edge" 1162 300 "$window"
expect_pixel "$shot" "view right of the window" 1164 300 "$view"
expect_pixel "$shot" "view above the window" 1000 99 "$view"
expect_pixel "$shot" "window below its top edge" 1000 101 "$(ppm_pixel "$shot" 1000 110)"

pixel_checks_passed || E2E_FAILURES=$((E2E_FAILURES + 1))
e2e_passed || exit 1
echo "trade-off plot and natural-modes window as expected"
