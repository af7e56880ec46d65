#!/usr/bin/env bash
# Runs the real program under Xvfb on a small project whose Model tab fits the
# pane without a scroll bar, and checks the wireframe tool tiles at start: two
# rows of four tiles, 67 pixels wide (the pane's content is 286 wide: four
# tiles and three gaps of 6), 54 high, outlined in the Paper border #DDE1EB,
# none selected.
set -euo pipefail
exe=$1
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
data=$(cd "$(dirname "$0")/../data" && pwd)

shoot_corvane tab 0.2 -- "$data/cantilever.corvane"
shot=$E2E_TMP/tab/shot.ppm
border=dde1eb
pane=fdfcfa
# The first tile's top left corner: the pane's margin of 12 and the tab's
# rows above the tiles (caption, the model's figure tiles, rule, caption).
left=12
top=172
for row in 0 1; do
  for column in 0 1 2 3; do
    x=$((left + column * (67 + 6)))
    y=$((top + row * (54 + 6)))
    name="tile ($row, $column)"
    expect_pixel "$shot" "$name left edge" "$x" $((y + 27)) "$border"
    expect_pixel "$shot" "$name right edge" $((x + 66)) $((y + 27)) "$border"
    expect_pixel "$shot" "$name top edge" $((x + 33)) "$y" "$border"
    expect_pixel "$shot" "$name bottom edge" $((x + 33)) $((y + 53)) "$border"
    # Not wider, not taller: the pane shows right outside each edge.
    expect_pixel "$shot" "$name left of it" $((x - 1)) $((y + 27)) "$pane"
    expect_pixel "$shot" "$name right of it" $((x + 67)) $((y + 27)) "$pane"
    expect_pixel "$shot" "$name above it" $((x + 33)) $((y - 1)) "$pane"
    expect_pixel "$shot" "$name below it" $((x + 33)) $((y + 54)) "$pane"
    # Not selected: no accent tint (#EDF1FA) inside.
    expect_pixel "$shot" "$name fill" $((x + 6)) $((y + 27)) "$pane"
  done
done
# No fifth tile on a row, and no scroll bar along the pane's right side.
expect_region_only "$shot" "right of the tiles" 298 "$top" 312 $((top + 114)) "$pane"
expect_region_only "$shot" "no scroll bar" 300 60 312 920 "$pane"

pixel_checks_passed || exit 1
echo "model tab: two rows of four tiles 67 px wide, outlined #$border"
