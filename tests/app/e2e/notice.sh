#!/usr/bin/env bash
# The first start of the program under Xvfb: the start-up notice over the
# dimmed window (black at alpha 100 over the panel fills), its disclaimer box
# in the light visuals' fill and the sibling card's light fill. Also checks
# that the licence document lies beside the program.
set -euo pipefail
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/pixels.sh"

mkdir -p "$tmp/Corvane"
status=0
env -u CORVANE_NO_SPLASH LOCALAPPDATA="$tmp" CORVANE_SCREENSHOT="$tmp/shot.ppm" CORVANE_SCREENSHOT_DELAY_S=0.3 \
  timeout 300 bash "$(dirname "$0")/with_xvfb.sh" "$exe" > "$tmp/out.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -f "$tmp/shot.ppm" ]; then
  echo "FAIL exit code $status"; cat "$tmp/out.log"; exit 1
fi
ppm_geometry "$tmp/shot.ppm"
[ "$PPM_WIDTH x $PPM_HEIGHT" = "1500 x 950" ] || { echo "FAIL size $PPM_WIDTH x $PPM_HEIGHT"; exit 1; }

# Panel fill #FDFCFA under black at alpha 100: 253·155/255 … = (154, 153, 152).
expect_colour_in_region "$tmp/shot.ppm" "dimmed left pane" 150 500 151 501 9a9998 1
expect_colour_in_region "$tmp/shot.ppm" "dimmed inspector" 1340 500 1341 501 9a9998 1
# The notice is 560 points wide, centred: its frames run from x = 470 to 1030.
# Left inner margins of the disclaimer box and of the card.
expect_region_only "$tmp/shot.ppm" "disclaimer fill" 473 330 479 470 fff6e0
expect_region_only "$tmp/shot.ppm" "sibling card fill" 473 560 490 630 f7f7f8
pixel_checks_passed || exit 1

doc=$(dirname "$exe")/third_party_licenses.txt
[ -s "$doc" ] || { echo "FAIL no licence document beside the program"; exit 1; }
echo "notice: dimmed window, disclaimer and card fills; licence document beside the program"
