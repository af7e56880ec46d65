#!/usr/bin/env bash
# The automated captures after a solve at start: a 12-frame GIF, a 12-frame
# Motion-JPEG AVI and the HTML report with its three views, each opened with
# the default program once written. A capture run does not end by itself:
# each is stopped once its file is there.
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"

capture() {  # NAME VALUE FILE
  mkdir -p "$E2E_TMP/$1"
  cp "$data/frame.corvane" "$E2E_TMP/$1/"
  start_corvane "$1" CORVANE_AUTOSOLVE=1 CORVANE_EXPORT=out CORVANE_CAPTURE="$2" -- frame.corvane
  if wait_for_file "$1" "$E2E_TMP/$1/out/$3" 300; then
    expect_opened "$1" "out/$3"
  else
    e2e_fail "$1: no out/$3 within 300 s"
  fi
  stop_corvane "$1"
  [ -e "$E2E_TMP/$1/out/$3" ] || show_log "$1"
}

capture gif gif animation.gif
capture avi avi animation.avi
capture report report rapport.html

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
for u in uris:
    im = Image.open(io.BytesIO(base64.b64decode(u, validate=True)))
    im.load()
    assert im.format == "PNG" and im.size[0] > 0 and im.size[1] > 0, (im.format, im.size)
print("rapport.html: three PNG views of " + ", ".join(f"{Image.open(io.BytesIO(base64.b64decode(u))).size}" for u in uris))
PY

e2e_passed || exit 1
echo "captures: GIF, AVI and report written and opened"
