#!/usr/bin/env bash
# A CAD file imported, exported as STEP and Nastran bulk data, and a
# screenshot taken, all by the automation variables; the exported STEP file
# imported again gives the same mesh.
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"

run_corvane first CORVANE_IMPORT="$data/frame.step" CORVANE_EXPORT=out CORVANE_SCREENSHOT=out/a.ppm \
  CORVANE_SCREENSHOT_DELAY_S=1.5
out=$E2E_TMP/first/out
[ "$E2E_STATUS" -eq 0 ] || { e2e_fail "first run: exit code $E2E_STATUS"; show_log first; }
for f in modele.stp modele.bdf a.ppm; do [ -s "$out/$f" ] || e2e_fail "first run: no $f"; done
header=$(head -c 16 "$out/a.ppm" | tr '\n' ' ')
[ "$header" = "P6 1500 950 255 " ] || e2e_fail "screenshot header '$header'"

# The exported wireframe read back.
run_corvane second CORVANE_IMPORT="$out/modele.stp" CORVANE_EXPORT=out CORVANE_SCREENSHOT=out/b.ppm \
  CORVANE_SCREENSHOT_DELAY_S=0.3
[ "$E2E_STATUS" -eq 0 ] || { e2e_fail "second run: exit code $E2E_STATUS"; show_log second; }
# Imported segments carry no section yet, so neither deck has CBAR cards; the
# STEP files' polylines (one per segment) count the segments.
count() { grep -c "$1" "$2" 2> /dev/null || true; }
for what in "^GRID" "^CBAR" "POLYLINE("; do
  case $what in "^GRID") file=modele.bdf min=1 ;; "^CBAR") file=modele.bdf min=0 ;; *) file=modele.stp min=1 ;; esac
  a=$(count "$what" "$out/$file")
  b=$(count "$what" "$E2E_TMP/second/out/$file")
  [ "$a" -ge "$min" ] && [ "$a" = "$b" ] || e2e_fail "'$what' in $file: $a after the import, $b after importing the export"
done

e2e_passed || exit 1
echo "import, export and screenshot: $(count "^GRID" "$out/modele.bdf") GRID, $(count "^CBAR" "$out/modele.bdf") CBAR," \
  "$(count "POLYLINE(" "$out/modele.stp") segments both ways"
