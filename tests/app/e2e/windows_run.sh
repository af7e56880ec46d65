#!/usr/bin/env bash
# The Windows program under Wine on a private Xvfb: it opens a start-up
# project whose path holds accents ("Pont été n°2.corvane", a copy of
# cantilever_round.corvane), solves it through CORVANE_AUTOSOLVE, selects
# segment 5 and writes its screenshot through CORVANE_SCREENSHOT. The picture
# gets the checks of the Linux runs: the window's size, the panel fills of
# the default appearance (bars #F7F5F0, panels #FDFCFA, view #F6F7FA) and
# the inspector's full safety gauge of the solved cantilever (SF 7.08: five
# rows of 190 to 200 pixels of #137A4E).
#
#   windows_run.sh WINE_RUN CORVANE_EXE DATA_DIR
set -euo pipefail
wine_run=$1 exe=$2 data=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/pixels.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# A Wine prefix of this run's own: the Wine server of the unit tests' prefix,
# started by programs without a display, would hold a desktop of its own size
# and shrink the window to it. Its server is let go before and after the run,
# so that each run's desktop is made on its own screen.
export CORVANE_WINEPREFIX=${CORVANE_E2E_WINEPREFIX:-$HOME/.cache/corvane/wine-e2e}
wineserver_wait() { WINEPREFIX=$CORVANE_WINEPREFIX /usr/lib/wine/wineserver64 -w 2>/dev/null || WINEPREFIX=$CORVANE_WINEPREFIX wineserver -w 2>/dev/null || true; }
wineserver_wait

mkdir -p "$tmp/Corvane"
project="$tmp/Pont été n°2.corvane"
cp "$data/cantilever_round.corvane" "$project"
shot=$tmp/shot.ppm
status=0
(cd "$tmp" && env LOCALAPPDATA="$(winpath "$tmp")" CORVANE_NO_SPLASH=1 CORVANE_THREADS=1 \
   CORVANE_AUTOSOLVE=1 CORVANE_SELECT_SEG=5 CORVANE_SCREENSHOT="$(winpath "$shot")" CORVANE_SCREENSHOT_DELAY_S=2 \
   timeout 840 bash "$here/with_xvfb.sh" "$wine_run" "$exe" "$(winpath "$project")") > "$tmp/out.log" 2>&1 || status=$?
wineserver_wait
if [ "$status" -ne 0 ] || [ ! -f "$shot" ]; then
  echo "FAIL: exit code $status, screenshot $( [ -f "$shot" ] && echo written || echo missing)"
  tail -n 40 "$tmp/out.log"
  exit 1
fi
header=$(head -c 16 "$shot" | tr '\n' ' ')
if [ "$header" != "P6 1500 950 255 " ]; then echo "FAIL: header '$header'"; exit 1; fi

expect_pixel "$shot" "menu bar" 750 15 f7f5f0
expect_pixel "$shot" "band" 750 45 f7f5f0
expect_pixel "$shot" "status bar" 750 937 f7f5f0
expect_pixel "$shot" "left pane" 150 500 fdfcfa
expect_pixel "$shot" "enabled solve button" 1484 45 1e3a8a
# The solved case: the safety gauge in the inspector.
read -r r g b <<< "$(hex_channels 137a4e)"
rows=$(ppm_region_awk "$shot" 1180 60 1500 924 '
    $1 == r && $2 == g && $3 == b { n[y]++ }
    END { for (row in n) if (n[row] >= 190 && n[row] <= 200) print row }' -v r="$r" -v g="$g" -v b="$b" | grep -c . || true)
[ "$rows" -eq 5 ] || pixel_fail "full safety gauge: $rows rows of 190 to 200 pixels of #137A4E, 5 expected"
if [ -n "${CORVANE_E2E_KEEP:-}" ]; then cp "$shot" "$CORVANE_E2E_KEEP"; fi
pixel_checks_passed || exit 1
echo "Windows program under Wine: opened 'Pont été n°2.corvane', solved, screenshot 1500 x 950 with the Linux fills"
