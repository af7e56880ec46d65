#!/usr/bin/env bash
# A project opened, a CAD file imported into it, the checked cases solved and
# the model exported, the sensor readings window opened, the hover pointer
# placed in the middle of the view, and a screenshot taken.
#
# Given the manifest of a Vulkan driver (lavapipe) as third argument, the same
# run again on the Vulkan renderer: the two pictures agree, all but at most
# 1 % of the pixels within 16 on every channel, and the view's probes (the
# read-out box, the legend's end quads, the chips) within 2.
set -uo pipefail
exe=$1
data=$(realpath "$2")
icd=${3:-}
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"

# e2_run NAME [VAR=value…]: the run in $E2E_TMP/NAME; its files in NAME/out.
e2_run() {
  local name=$1
  shift
  mkdir -p "$E2E_TMP/$name"
  cp "$data/frame.corvane" "$data/frame.step" "$E2E_TMP/$name/"
  run_corvane "$name" "$@" CORVANE_IMPORT=frame.step CORVANE_AUTOSOLVE=1 CORVANE_EXPORT=out CORVANE_SENSORS=1 \
    CORVANE_FAKE_POINTER=0.5,0.5 CORVANE_SCREENSHOT=out/s.ppm CORVANE_SCREENSHOT_DELAY_S=3 -- frame.corvane
  local out=$E2E_TMP/$name/out
  [ "$E2E_STATUS" -eq 0 ] || { e2e_fail "$name: exit code $E2E_STATUS"; show_log "$name"; }
  local header
  header=$(head -c 16 "$out/s.ppm" 2> /dev/null | tr '\n' ' ')
  [ "$header" = "P6 1500 950 255 " ] || e2e_fail "$name: screenshot header '$header'"
  # One subcase per load case of the project.
  local cases subcases
  cases=$(/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["cases"]))' "$data/frame.corvane")
  subcases=$(grep -c "^SUBCASE" "$out/modele.bdf" 2> /dev/null || true)
  [ "$cases" -gt 0 ] && [ "$subcases" = "$cases" ] || e2e_fail "$name: $subcases SUBCASE cards for $cases load cases"
  SUBCASES=$subcases
}

# The view's probes after the solve (default panels: the view spans x
# 312…1180 and y 60…924, the fake pointer stands at (746, 492)): the read-out
# box at the pointer + (18, 18), its fill inside and its outline on the view's
# fill; the colour legend's bottom (13, 57, 214) and top (242, 45, 13) quads;
# inside the case chip (right-top at (1162, 172)) and the display bar (pivot
# at the bottom centre (746, 906)).
probes=("read-out box inside" 767 530 "read-out box outline" 764 530 "view left of the box" 762 530
  "legend's bottom quad" 335 907 "legend's top quad" 335 722 "case chip inside" 1155 176
  "display bar inside" 746 902)

e2_run e2
shot=$E2E_TMP/e2/out/s.ppm
# The solved case is drawn in von Mises colours: the diagonal, the most
# stressed member, in the red of the ramp's top, inside the 3D view (between
# the left pane, 312 wide, and the inspector, 320 wide).
# (The load arrow alone, in a similar red, covers a few tens of pixels.)
expect_colour_count_in_region "$shot" "von Mises red in the 3D view" 312 60 1180 924 b41d0a 40 500
expect_pixel "$shot" "read-out box inside" 767 530 fdfcfa
expect_pixel "$shot" "read-out box outline" 764 530 dde1eb
expect_pixel "$shot" "view left of the box" 762 530 f6f7fa
expect_colour_in_region "$shot" "legend's bottom quad" 335 907 336 908 0d39d6 2
expect_colour_in_region "$shot" "legend's top quad" 335 722 336 723 f22d0d 2
expect_pixel "$shot" "case chip inside" 1155 176 fdfcfa
expect_pixel "$shot" "display bar inside" 746 902 fdfcfa
pixel_checks_passed || e2e_fail "pixel checks"

if [ -z "$icd" ]; then
  e2e_passed || exit 1
  echo "solve and export: $SUBCASES SUBCASE, screenshot 1500 x 950 with the result colours, read-out box, legend" \
    "and chips (no Vulkan driver given: the run on Vulkan skipped)"
  exit 0
fi

e2_run e2_gpu CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd"
gpu_shot=$E2E_TMP/e2_gpu/out/s.ppm
PIXEL_FAILURES=0
for ((i = 0; i < ${#probes[@]}; i += 3)); do
  expect_pixels_agree "$shot" "$gpu_shot" "${probes[i]} (OpenGL, Vulkan)" "${probes[i + 1]}" "${probes[i + 2]}" 2
done
pixel_checks_passed || e2e_fail "the probes differ between the renderers"
read -r differing total largest < <(/usr/bin/python3 "$(dirname "$0")/ppm_diff.py" "$shot" "$gpu_shot" 16 ||
  echo "unreadable")
if [[ ! "$differing" =~ ^[0-9]+$ ]]; then
  e2e_fail "the two pictures could not be compared"
elif [ $((differing * 100)) -gt "$total" ]; then
  e2e_fail "$differing of $total pixels differ by more than 16 between OpenGL and Vulkan (more than 1 %)"
fi

e2e_passed || exit 1
echo "solve and export: $SUBCASES SUBCASE, screenshot 1500 x 950 with the result colours, read-out box, legend" \
  "and chips; on Vulkan $differing of $total pixels differ by more than 16 (largest difference $largest)"
