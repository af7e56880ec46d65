#!/usr/bin/env bash
# The automated report of a model whose scene is large enough to go to the
# renderer beside the frames (a 12 × 12 × 6 lattice of tubes: 864 joints,
# 2,304 segments in 9,216 elements, tens of megabytes of vertices), solved at
# start, with the real pointer resting on the model and moving by a pixel
# every few milliseconds (input makes the frames follow each other faster
# than the upload): on OpenGL and, with lavapipe, on Vulkan,
# - every picture is drawn from the scene its caption names: the members
#   are coloured in each of the three, the first (von Mises on the deformed
#   shape) as much as the second (displacements on the same shape), never the
#   grey model from before the solve;
# - no picture holds the read-out under the pointer (its #FDFCFA box would
#   open 18 pixels right of and below the pointer), which the window shows
#   once the capture is over.
#
#   capture_upload.sh PROGRAM WRITE-LATTICE X11-TOOL [LAVAPIPE-ICD]
set -uo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 880 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 write_lattice=$(realpath "$2") tool=$(realpath "$3") icd=${4:-}
. "$(dirname "$0")/automation_run.sh" "$exe"
tmp=$E2E_TMP

# The window lies at the screen's top left; the view from (312, 60) to
# (1180, 924). The pointer rests on the lattice's front members, below the
# view's centre.
pointer_x=746 pointer_y=600
view_x=312 view_y=60

report() {  # NAME [VAR=value…]
  local name=$1
  shift
  mkdir -p "$tmp/$name"
  "$write_lattice" "$tmp/$name/lattice.corvane" 12x12x6 --one-case || { e2e_fail "$name: no lattice"; return; }
  xdotool mousemove "$pointer_x" "$pointer_y"
  # The program on this display (the pointer's), in the background.
  e2e_prepare "$name" CORVANE_AUTOSOLVE=1 CORVANE_EXPORT=out CORVANE_CAPTURE=report "$@" -- lattice.corvane
  (cd "$tmp/$name" && exec env "${E2E_ENVS[@]}" timeout 600 "$E2E_EXE" "${E2E_ARGS[@]}") > "$tmp/$name/out.log" 2>&1 &
  local pid=$!
  echo "$pid" > "$tmp/$name/pid"  # the cleanup stops it if the script ends early
  # The pointer moves by a pixel and back while the program runs.
  (
    k=0
    while kill -0 "$pid" 2> /dev/null && [ ! -e "$tmp/$name/still" ]; do
      xdotool mousemove "$((pointer_x + k % 2))" "$pointer_y" 2> /dev/null
      k=$((k + 1))
      sleep 0.01
    done
    xdotool mousemove "$pointer_x" "$pointer_y"
  ) &
  local mover=$! k
  for k in $(seq 3000); do
    [ -e "$tmp/$name/out/rapport.html" ] && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  touch "$tmp/$name/still"
  wait "$mover"
  if [ -e "$tmp/$name/out/rapport.html" ]; then
    # The window, the capture over, reads out the result under the pointer:
    # the pointer does rest on a member.
    "$tool" painted "Corvane" $((pointer_x + 21)) $((pointer_y + 38)) fdfcfa ||
      e2e_fail "$name: no read-out under the pointer in the window after the capture"
  else
    e2e_fail "$name: no out/rapport.html within 300 s"
    show_log "$name"
  fi
  kill -TERM "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  rm -f "$tmp/$name/pid"
  [ -e "$tmp/$name/out/rapport.html" ] || return
  local at=("$((pointer_x - view_x))" "$((pointer_y - view_y))")
  /usr/bin/python3 - "$tmp/$name/out/rapport.html" "$name" "${at[@]}" <<'PY' || e2e_fail "$name: pictures"
import base64, io, re, sys
from PIL import Image
html = open(sys.argv[1], encoding="utf-8").read()
name, px, py = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
uris = re.findall(r'data:image/png;base64,([A-Za-z0-9+/=]+)', html)
assert len(uris) == 3, len(uris)
captions = re.findall(r'<figcaption>([^<]*)</figcaption>', html)
failures = []
coloured = []
for k, u in enumerate(uris):
    im = Image.open(io.BytesIO(base64.b64decode(u, validate=True))).convert("RGB")
    w, h = im.size
    px_ = im.load()
    # The members' part of the view: right of the colour legend, below the
    # axis gizmo and the case chip, above the display bar.
    x0, y0, x1, y1 = 120, 240, w - 20, h - 80
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = px_[x, y]
            if max(r, g, b) - min(r, g, b) > 60:
                n += 1
    coloured.append(n)
    area = (x1 - x0) * (y1 - y0)
    if n < area // 5:
        failures.append(f"picture {k}: {n} coloured pixels of {area}: the members are not coloured")
    # The read-out's box under the pointer.
    box = sum(1 for y in range(py + 20, py + 60) for x in range(px + 20, px + 200) if px_[x, y] == (0xFD, 0xFC, 0xFA))
    if box:
        failures.append(f"picture {k}: {box} pixels of the read-out's box under the pointer")
# The same shape in the same place, each member coloured: von Mises as
# much as displacements, within 5 %.
if abs(coloured[0] - coloured[1]) > coloured[1] // 20:
    failures.append(f"von Mises picture {coloured[0]} coloured pixels, displacement picture {coloured[1]}")
print(f"{name}: coloured pixels per picture {coloured} ({'; '.join(captions)})")
for f in failures:
    print(f"FAIL {name}: {f}")
sys.exit(1 if failures else 0)
PY
}

report gl
if [ -n "$icd" ]; then report vulkan CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd"; fi

e2e_passed || exit 1
echo "capture after the upload: each report picture coloured like its quantity, no read-out in any, on OpenGL${icd:+ and Vulkan}"
