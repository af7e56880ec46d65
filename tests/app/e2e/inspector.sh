#!/usr/bin/env bash
# Runs the real program under Xvfb and checks the inspector in the
# screenshots: the result summary of a solved cantilever's segment (the
# safety-factor gauge and, below 1, the callout) and the hidden-segments row.
#
# cantilever_round.corvane: 1000 mm, clamped at x = 0, 1000 N down at the
# tip; a round section of W = 2e4 mm³ in steel (fy 355). Root moment 1e6 N·mm:
# σvm 50.12 MPa with the shear, SF 7.08, a gauge full at 4; ten times the
# load, SF 0.708: 0.708 / 4 of the 200-point gauge, about 35 points.
set -euo pipefail
exe=$1
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP
data=$(cd "$(dirname "$0")/../data" && pwd)

# rows_with_count FILE X0 Y0 X1 Y1 RRGGBB MIN MAX: the rows of the region
# holding between MIN and MAX pixels of exactly that colour, one "y count"
# per line.
rows_with_count() {
  local r g b
  read -r r g b <<< "$(hex_channels "$6")"
  ppm_region_awk "$1" "$2" "$3" "$4" "$5" '
      $1 == r && $2 == g && $3 == b { n[y]++ }
      END { for (row in n) if (n[row] >= lo && n[row] <= hi) print row, n[row] }' \
    -v r="$r" -v g="$g" -v b="$b" -v lo="$7" -v hi="$8" | sort -n
}

# The inspector: the right-hand panel, 320 points wide, between the band and
# the status bar.
inspector=(1180 60 1500 924)

# SF 7.08: the gauge is full, a 200 × 5 run of the success colour #137A4E
# (only the marker at 2 interrupts it).
shoot_corvane safe 1 CORVANE_AUTOSOLVE=1 CORVANE_SELECT_SEG=5 -- "$data/cantilever_round.corvane"
full=$(rows_with_count "$tmp/safe/shot.ppm" "${inspector[@]}" 137a4e 190 200)
[ "$(echo "$full" | grep -c .)" -eq 5 ] || pixel_fail "full gauge: rows of 190 to 200 pixels of #137A4E: '$full'"

# Ten times the load, SF 0.708: about 35 pixels of the danger colour #C8322A,
# and the Info callout (fill #EDF1FA, as wide as the panel) below the frame.
sed 's/-1000.0/-10000.0/' "$data/cantilever_round.corvane" > "$tmp/overloaded.corvane"
shoot_corvane unsafe 1 CORVANE_AUTOSOLVE=1 CORVANE_SELECT_SEG=5 -- "$tmp/overloaded.corvane"
part=$(rows_with_count "$tmp/unsafe/shot.ppm" "${inspector[@]}" c8322a 30 40)
[ "$(echo "$part" | grep -c .)" -eq 5 ] || pixel_fail "gauge at 0.708: rows of 30 to 40 pixels of #C8322A: '$part'"
if [ -n "$part" ]; then
  below=$(( $(echo "$part" | tail -n 1 | cut -d' ' -f1) + 1 ))
  callout=$(rows_with_count "$tmp/unsafe/shot.ppm" 1180 "$below" 1500 924 edf1fa 200 320)
  [ "$(echo "$callout" | grep -c .)" -ge 20 ] || pixel_fail "callout fill #EDF1FA below the gauge: '$callout'"
fi
expect_no_colour_in_region "$tmp/unsafe/shot.ppm" "no success gauge" "${inspector[@]}" 137a4e 0

# A hidden segment: "1 segment caché" in the warning colour #C98A00 at the
# inspector's top.
shoot_corvane hidden 1 CORVANE_HIDE=5 -- "$data/cantilever_round.corvane"
expect_colour_in_region "$tmp/hidden/shot.ppm" "hidden segments row" 1180 60 1500 120 c98a00 60
expect_no_colour_in_region "$tmp/safe/shot.ppm" "no hidden row" 1180 60 1500 120 c98a00 60

pixel_checks_passed || exit 1
echo "inspector: full and partial safety gauges, the callout and the hidden-segments row"
