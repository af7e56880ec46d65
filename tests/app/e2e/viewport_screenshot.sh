#!/usr/bin/env bash
# The 3D view of the real program under Xvfb. The project tests/app/data/
# states.corvane, opened from the command line, holds one complete segment,
# one without section, one rigid, one disabled, an isolated joint and a case
# with a fixed support and a nodal force. In wire display each state shows
# in its own colour on the view's fill, under the light and the dark theme;
# in volume display the beams are lit shades of the neutral colour.
set -euo pipefail
exe=$1
project=$2
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP
unset CORVANE_WIREFRAME  # only the runs that ask for it get the wire display

shoot() {  # NAME WIREFRAME(0/1) [PREFERENCES-JSON]
  local dir=$tmp/$1
  mkdir -p "$dir/Corvane"
  if [ -n "${3:-}" ]; then printf '%s' "$3" > "$dir/Corvane/preferences.json"; fi
  local -a wire=()
  if [ "$2" = 1 ]; then wire=(CORVANE_WIREFRAME=1); fi
  shoot_corvane "$1" 0.2 "${wire[@]}" -- "$project"
  if [ -n "${KEEP_SHOTS:-}" ]; then cp "$dir/shot.ppm" "$KEEP_SHOTS/$1.ppm"; fi
}

# The view: between the left pane (312) and the inspector (320), under the
# menu bar and the band, above the status bar.
view=(312 60 1180 924)

check_states() {  # FILE THEME FILL NEUTRAL UNASSIGNED RIGID DEACTIVATED SUPPORT FORCE
  local f=$1 t=$2
  expect_pixel "$f" "$t: view fill" 330 80 "$3"
  expect_colour_count_in_region "$f" "$t: complete segment" "${view[@]}" "$4" 2 20
  expect_colour_count_in_region "$f" "$t: segment without section" "${view[@]}" "$5" 2 20
  expect_colour_count_in_region "$f" "$t: rigid segment" "${view[@]}" "$6" 2 20
  expect_colour_count_in_region "$f" "$t: disabled segment" "${view[@]}" "$7" 2 20
  expect_colour_count_in_region "$f" "$t: support" "${view[@]}" "$8" 2 20
  expect_colour_count_in_region "$f" "$t: force" "${view[@]}" "$9" 2 20
}

shoot paper-wire 1
# (125, 130, 148) (179, 36, 112) (133, 51, 166) (184, 189, 201) (18, 122, 79) (199, 51, 41)
check_states "$tmp/paper-wire/shot.ppm" Paper f6f7fa 7d8294 b32470 8533a6 b8bdc9 127a4f c73329

shoot night-wire 1 '{"appearance": {"theme": "Night"}}'
# (158, 168, 184) (217, 64, 153) (184, 89, 217) (89, 89, 97) (64, 176, 125) (232, 82, 71)
check_states "$tmp/night-wire/shot.ppm" Night 10121a 9ea8b8 d94099 b859d9 595961 40b07d e85247

shoot paper-volumes 0
f=$tmp/paper-volumes/shot.ppm
expect_pixel "$f" "volumes: view fill" 330 80 f6f7fa
# Lit beams: the neutral colour times the shade 0.45 + 0.55 |n·l|.
expect_shaded_count_in_region "$f" "volumes: lit neutral beam" "${view[@]}" 7d8294 0.45 1 2 200
# Lines are not lit: the support keeps its colour.
expect_colour_count_in_region "$f" "volumes: support" "${view[@]}" 127a4f 2 20

pixel_checks_passed || exit 1
echo "viewport screenshots: states in their colours (Paper, Night), lit volumes"
