#!/usr/bin/env bash
# The automated captures after a solve at start: a 12-frame GIF, a 12-frame
# Motion-JPEG AVI and the HTML report with its three views, each opened with
# the default program once written. A capture run does not end by itself:
# each is stopped once its file is there.
#
# The GIF and the report are captured with the colour-scale editor open,
# which pins the von Mises scale at once: no picture shows the editor, and
# the report's displacement and safety-factor views keep their own automatic
# ranges, so their members reach the red end of the ramp. They are captured
# with an error window left open over the view too (an import of a file
# that is not there): no picture shows it.
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"

capture() {  # NAME VALUE FILE [VAR=value…]
  mkdir -p "$E2E_TMP/$1"
  cp "$data/frame.corvane" "$E2E_TMP/$1/"
  start_corvane "$1" CORVANE_AUTOSOLVE=1 CORVANE_EXPORT=out CORVANE_CAPTURE="$2" "${@:4}" -- frame.corvane
  if wait_for_file "$1" "$E2E_TMP/$1/out/$3" 300; then
    expect_opened "$1" "out/$3"
  else
    e2e_fail "$1: no out/$3 within 300 s"
  fi
  stop_corvane "$1"
  [ -e "$E2E_TMP/$1/out/$3" ] || show_log "$1"
}

capture gif gif animation.gif CORVANE_EDIT_SCALE=1 CORVANE_IMPORT="$E2E_TMP/absent.stp"
capture avi avi animation.avi
capture report report rapport.html CORVANE_EDIT_SCALE=1 CORVANE_IMPORT="$E2E_TMP/absent.stp"

# GIF: 12 frames, endless loop, 80 ms each, an even size.
/usr/bin/python3 - "$E2E_TMP/gif/out/animation.gif" <<'PY' || e2e_fail "animation.gif"
import sys
from PIL import Image
im = Image.open(sys.argv[1])
assert im.format == "GIF", im.format
assert im.n_frames == 12, im.n_frames
assert im.info.get("loop") == 0, im.info
w, h = im.size
assert w > 0 and h > 0 and w % 2 == 0 and h % 2 == 0, im.size
for k in range(im.n_frames):
    im.seek(k)
    assert im.info.get("duration") == 80, (k, im.info)
    im.convert("RGB").save(f"{sys.argv[1][:-4]}_{k}.ppm")
print(f"animation.gif: 12 frames of {w} x {h}, loop 0, 80 ms")
PY

# AVI: Motion-JPEG, 12 frames at 12 per second; the main header's
# microseconds per frame at bytes 32-35.
avi=$E2E_TMP/avi/out/animation.avi
probe=$(/usr/bin/ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=codec_name,nb_read_frames,r_frame_rate,width,height -of default=noprint_wrappers=1 "$avi" 2>&1)
echo "$probe" | grep -qx "codec_name=mjpeg" || e2e_fail "animation.avi codec: $probe"
echo "$probe" | grep -qx "nb_read_frames=12" || e2e_fail "animation.avi frames: $probe"
echo "$probe" | grep -qx "r_frame_rate=12/1" || e2e_fail "animation.avi rate: $probe"
us=$(od -An -tu4 -j 32 -N 4 "$avi" 2> /dev/null | tr -d ' ')
[ "$us" = "83333" ] || e2e_fail "animation.avi: $us microseconds per frame"

# Report: three PNG views that decode.
/usr/bin/python3 - "$E2E_TMP/report/out/rapport.html" <<'PY' || e2e_fail "rapport.html"
import base64, io, re, sys
from PIL import Image
html = open(sys.argv[1], encoding="utf-8").read()
uris = re.findall(r'data:image/png;base64,([A-Za-z0-9+/=]+)', html)
assert len(uris) == 3, len(uris)
for k, u in enumerate(uris):
    im = Image.open(io.BytesIO(base64.b64decode(u, validate=True)))
    im.load()
    assert im.format == "PNG" and im.size[0] > 0 and im.size[1] > 0, (im.format, im.size)
    im.convert("RGB").save(f"{sys.argv[1][:-5]}_{k}.ppm")
print("rapport.html: three PNG views of " + ", ".join(f"{Image.open(io.BytesIO(base64.b64decode(u))).size}" for u in uris))
PY

# The editor's box would stand 40 in from the view's left edge with its
# bottom 180 above the view's bottom edge, and the error window on the
# view's centre, both filled with the panel colour #FDFCFA, lighter than
# anything drawn over the view's #F6F7FA.
views=("$E2E_TMP"/report/out/rapport_{0,1,2}.ppm "$E2E_TMP"/gif/out/animation_{0,5,11}.ppm)
for view in "${views[@]}"; do
  if ppm_geometry "$view"; then
    expect_no_colour_in_region "$view" "no scale editor in $(basename "$view")" \
      40 $((PPM_HEIGHT - 320)) 330 $((PPM_HEIGHT - 180)) fdfcfa 3
    expect_no_colour_in_region "$view" "no error window in $(basename "$view")" \
      $((PPM_WIDTH / 2 - 80)) $((PPM_HEIGHT / 2 - 20)) $((PPM_WIDTH / 2 + 80)) $((PPM_HEIGHT / 2 + 20)) fdfcfa 3
  else
    e2e_fail "no picture $view"
  fi
done
# Displacements and safety factors on their own scales: members in the ramp's
# top colour #F2260D, lit or shaded, right of the legend (with the stress
# bounds every member took the colour of one end).
for k in 1 2; do
  view=$E2E_TMP/report/out/rapport_$k.ppm
  [ -f "$view" ] && ppm_geometry "$view" &&
    expect_shaded_count_in_region "$view" "red members in report view $k" 60 0 "$PPM_WIDTH" "$PPM_HEIGHT" \
      f2260d 0.5 1.05 3 100
done
# Half phase (frames 3 and 9): the left column keeps its section's width
# instead of thinning to its ghost line. A band across it at mid-height
# holds about 16 pixels a row of its colour, the bottom of the pinned stress
# ramp (#0D33D9) lit or shaded; half of that is asked.
for k in 3 9; do
  view=$E2E_TMP/gif/out/animation_$k.ppm
  [ -f "$view" ] && ppm_geometry "$view" &&
    expect_shaded_count_in_region "$view" "left column at half phase, GIF frame $k" 270 320 360 341 \
      0d33d9 0.45 1.05 4 150
done
pixel_checks_passed || e2e_fail "pixel checks"

e2e_passed || exit 1
echo "captures: GIF, AVI and report written and opened; no scale editor or error window in the pictures, each view on its own scale, the columns whole at half phase"
