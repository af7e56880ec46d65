#!/usr/bin/env bash
# Runs the real program under Xvfb with CORVANE_SCREENSHOT and checks the PPM:
# the window's size and the fills of the six panel frames (the central one
# covered by the empty 3D view's fill), once with the default appearance and
# once with a theme chosen in the preferences file.
set -euo pipefail
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/pixels.sh"

shoot() {  # NAME [PREFERENCES-JSON]
  local dir=$tmp/$1
  mkdir -p "$dir/Corvane"
  if [ -n "${2:-}" ]; then printf '%s' "$2" > "$dir/Corvane/preferences.json"; fi
  local status=0
  env LOCALAPPDATA="$dir" CORVANE_NO_SPLASH=1 CORVANE_SCREENSHOT="$dir/shot.ppm" CORVANE_SCREENSHOT_DELAY_S=0.2 \
    timeout 60 xvfb-run -a -s "-screen 0 1920x1080x24" "$exe" > "$dir/out.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ] || [ ! -f "$dir/shot.ppm" ]; then
    echo "FAIL $1: exit code $status"; cat "$dir/out.log"; exit 1
  fi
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
  expect_pixel "$1" "central area" 750 500 "$4"
}

# Default appearance: Paper, bar fill #F7F5F0, panel fill #FDFCFA, control fill #F6F7FA.
shoot paper
check_frames "$tmp/paper/shot.ppm" f7f5f0 fdfcfa f6f7fa
# Oscilloscope from the preferences: bar fill #0B1810, panel fill #07110B, control fill #040D08.
shoot scope '{"appearance": {"theme": "Oscilloscope"}}'
check_frames "$tmp/scope/shot.ppm" 0b1810 07110b 040d08

pixel_checks_passed || exit 1
echo "screenshot: 1500 x 950, panel fills as in the palettes"
