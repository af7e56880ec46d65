#!/usr/bin/env bash
# Runs the real program under Xvfb with CORVANE_SCREENSHOT and checks the PPM:
# the window's size and the fills of the six panel frames (the central one
# covered by the empty 3D view's fill), once with the default appearance and
# once with a theme chosen in the preferences file.
set -euo pipefail
exe=$1
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP
data=$(cd "$(dirname "$0")/../data" && pwd)

shoot() {  # NAME [PREFERENCES-JSON [PROJECT]]
  local dir=$tmp/$1
  mkdir -p "$dir/Corvane"
  if [ -n "${2:-}" ]; then printf '%s' "$2" > "$dir/Corvane/preferences.json"; fi
  local project=()
  if [ -n "${3:-}" ]; then project=("$3"); fi
  shoot_corvane "$1" 0.2 -- "${project[@]}"
  local header
  header=$(head -c 16 "$dir/shot.ppm" | tr '\n' ' ')
  if [ "$header" != "P6 1500 950 255 " ]; then echo "FAIL $1: header '$header'"; exit 1; fi
  local size
  size=$(stat -c %s "$dir/shot.ppm")
  if [ "$size" -ne $((16 + 1500 * 950 * 3)) ]; then echo "FAIL $1: $size bytes"; exit 1; fi
}

check_frames() {  # FILE BAR PANEL VIEW
  expect_pixel "$1" "menu bar" 750 15 "$2"
  expect_pixel "$1" "band" 750 45 "$2"
  expect_pixel "$1" "status bar" 750 937 "$2"
  expect_pixel "$1" "left pane" 150 500 "$3"
  expect_pixel "$1" "inspector" 1340 500 "$3"
  expect_pixel "$1" "central area" 600 400 "$4"  # above the empty model's hint, written across the middle
}

# Default appearance: Paper, bar fill #F7F5F0, panel fill #FDFCFA, control fill #F6F7FA.
shoot paper
check_frames "$tmp/paper/shot.ppm" f7f5f0 fdfcfa f6f7fa
# The band of a new project: the Model tab marked (accent tint #EDF1FA under
# its text's left margin), the solve button disabled (no fill: the band's own
# #F7F5F0 inside its right padding).
expect_pixel "$tmp/paper/shot.ppm" "selected tab" 14 45 edf1fa
expect_pixel "$tmp/paper/shot.ppm" "disabled solve button" 1484 45 f7f5f0
# No load case: the count reads in the warning colour (#C98A00) at the right
# of the band (thin text at 11.5 points never reaches the full colour: the
# tolerance still tells it from the band, the grey texts and the accent).
expect_colour_in_region "$tmp/paper/shot.ppm" "warning count" 1150 30 1494 60 c98a00 60

# A project with one checked case: the solve button is enabled, solid accent.
shoot checked '' "$data/cantilever.corvane"
expect_pixel "$tmp/checked/shot.ppm" "enabled solve button" 1484 45 1e3a8a
expect_pixel "$tmp/checked/shot.ppm" "selected tab" 14 45 edf1fa
# The same case unchecked: disabled again, and the count in the warning colour
# (none of it while the case is checked).
expect_no_colour_in_region "$tmp/checked/shot.ppm" "no warning count" 1150 30 1494 60 c98a00 60
sed 's/"enabled": true/"enabled": false/' "$data/cantilever.corvane" > "$tmp/unchecked.corvane"
shoot unchecked '' "$tmp/unchecked.corvane"
expect_pixel "$tmp/unchecked/shot.ppm" "disabled solve button" 1484 45 f7f5f0
expect_colour_in_region "$tmp/unchecked/shot.ppm" "warning count" 1150 30 1494 60 c98a00 60

# Oscilloscope from the preferences: bar fill #0B1810, panel fill #07110B, control fill #040D08.
shoot scope '{"appearance": {"theme": "Oscilloscope"}}'
check_frames "$tmp/scope/shot.ppm" 0b1810 07110b 040d08

pixel_checks_passed || exit 1
echo "screenshot: 1500 x 950, panel fills as in the palettes"
