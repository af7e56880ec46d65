#!/usr/bin/env bash
# Runs the real program under Xvfb and checks the left panel's read-outs:
# - a project whose only segment has no section: the Model tab shows the
#   warning callout, filled in the Paper warning fill #FBF3DE, under the
#   figure tiles; the same project with its section shows none;
# - when CORVANE_AUTOSOLVE is known to the program: a project with two
#   checked cases and a sensor at the tip, solved at start, shows the results
#   summary: the active case's card (a run of the accent tint #EDF1FA at least
#   200 pixels long between two pixels of its accent stroke #1E3A8A) and,
#   below it, the other card's border #DDE1EB.
set -euo pipefail
exe=$1
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP
data=$(cd "$(dirname "$0")/../data" && pwd)

# find_run FILE X0 Y0 X1 Y1 RRGGBB LENGTH [BORDER]: prints "y x_first x_last"
# of the first horizontal run (rows top down, then left to right) of exactly
# RRGGBB at least LENGTH pixels long, and, with BORDER, with a pixel of
# exactly BORDER right before and right after it; nothing when there is none.
find_run() {
  local r g b br=-1 bg=-1 bb=-1
  read -r r g b <<< "$(hex_channels "$6")"
  if [ -n "${8:-}" ]; then read -r br bg bb <<< "$(hex_channels "$8")"; fi
  ppm_region_awk "$1" "$2" "$3" "$4" "$5" '
    y != row { row = y; run = 0; before = 0 }
    {
      is_run = ($1 == r && $2 == g && $3 == b)
      is_border = ($1 == br && $2 == bg && $3 == bb)
      if (is_run) {
        if (run == 0) { first = x; opened = (br < 0 || before) }
        run++
      } else {
        if (run >= n && opened && (br < 0 || is_border)) { print y, first, x - 1; exit }
        run = 0
      }
      before = is_border
    }' -v r="$r" -v g="$g" -v b="$b" -v br="$br" -v bg="$bg" -v bb="$bb" -v n="$7" -v row=-1
}

# The pane: x 0 to 312, under the band (y 60) and above the status bar.
pane=(0 60 312 924)

# ---- the unassigned-segment warning at start
sed 's/"section": 2,/"section": null,/' "$data/cantilever.corvane" > "$tmp/unassigned.corvane"
shoot_corvane unassigned 0.2 -- "$tmp/unassigned.corvane"
run=$(find_run "$tmp/unassigned/shot.ppm" 0 60 312 260 fbf3de 60)
if [ -z "$run" ]; then
  pixel_fail "warning callout: no run of #fbf3de 60 px long in the pane's upper part"
else
  echo "warning callout fill at row ${run%% *}"
fi
shoot_corvane assigned 0.2 -- "$data/cantilever.corvane"
expect_no_colour_in_region "$tmp/assigned/shot.ppm" "no warning callout" "${pane[@]}" fbf3de 0

# ---- the results summary after a solve at start
if ! grep -q CORVANE_AUTOSOLVE "$exe"; then
  pixel_checks_passed || exit 1
  echo "left panel read-outs: the warning callout (results summary skipped: no CORVANE_AUTOSOLVE in $exe)"
  exit 0
fi
# The screenshot waits for the solve started at start to be taken in.
shoot_corvane solved 3 CORVANE_AUTOSOLVE=1 -- "$data/two_cases.corvane"
shot=$tmp/solved/shot.ppm
active=$(find_run "$shot" "${pane[@]}" edf1fa 200 1e3a8a)
if [ -z "$active" ]; then
  pixel_fail "active card: no run of #edf1fa 200 px long between two #1e3a8a pixels in the pane"
else
  read -r y x0 x1 <<< "$active"
  echo "active card fill at row $y, x $x0 to $x1"
  # The next card starts 3 points under the active one, which is one line
  # of text and its margins high: well within 80 pixels.
  other=$(find_run "$shot" 0 $((y + 1)) 312 $((y + 80)) dde1eb 200)
  if [ -z "$other" ]; then
    pixel_fail "other card: no run of #dde1eb 200 px long within 80 px below row $y"
  else
    echo "other card border at row ${other%% *}"
  fi
fi

pixel_checks_passed || exit 1
echo "left panel read-outs: the warning callout, the solved cases' cards"
