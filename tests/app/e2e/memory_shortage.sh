#!/usr/bin/env bash
# Memory running short around an animation export, then coming back, on a
# solved lattice of 12 × 12 × 6 joints (2,304 segments): every allocation of
# 4 MiB or more is refused (the preloaded REFUSE-MEMORY library) from just
# before Fichier ▸ "Exporter une animation (GIF)…" is clicked until a few
# seconds later. On OpenGL and, with lavapipe, on Vulkan:
# - the first GIF is not written (its capture stopped for lack of memory);
# - once memory is back, the window is drawn whole again within seconds by
#   itself (no input): its menu bar, panes, status bar and view show the
#   colours they had before the shortage, not black;
# - the next GIF, asked for with memory back, shows what an idle machine's
#   does: its first picture holds the view's background, colour legend,
#   case card, display bar and axes as the window showed them before;
# - the log says once that frames ran short of memory, and once that the
#   window is whole again, not once a frame.
#
#   memory_shortage.sh PROGRAM WRITE-LATTICE X11-TOOL REFUSE-MEMORY-LIBRARY [LAVAPIPE-ICD]
set -uo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 880 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 write_lattice=$(realpath "$2") tool=$(realpath "$3") shim=$(realpath "$4") icd=${5:-}
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP

# The save dialog's stand-in answers anim1.gif, then anim2.gif, … in the
# run's folder.
mkdir -p "$tmp/dialog_bin"
cat > "$tmp/dialog_bin/zenity" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >> "$E2E_RUN_DIR/zenity.log"
[ "$1" = "--file-selection" ] || exit 1
n=$(($(cat "$E2E_RUN_DIR/dialogs" 2> /dev/null || echo 0) + 1))
echo "$n" > "$E2E_RUN_DIR/dialogs"
echo "$E2E_RUN_DIR/anim$n.gif"
STUB
chmod +x "$tmp/dialog_bin/zenity"

# The window lies at the screen's top left, 1500 × 950; the view from
# (312, 60) to (1180, 924). Fichier in the menu bar, and its item "Exporter
# une animation (GIF)…".
file_menu=(140 16) gif_item=(195 208)
# Places whose colour is the interface's own: the menu bar, both panes, the
# status bar, the view's background and the foot of the colour legend.
probes=("menu bar" 750 15 "left pane" 290 500 "inspector" 1400 300 "status bar" 700 940
  "view background" 1100 600 "colour legend" 335 907)

# probe_colours FILE: the probes' colours, one rrggbb a line.
probe_colours() {
  local k
  for ((k = 0; k < ${#probes[@]}; k += 3)); do ppm_pixel "$1" "${probes[k + 1]}" "${probes[k + 2]}"; echo; done
}

export_gif() {
  xdotool mousemove "${file_menu[@]}" click 1
  sleep 1
  [ -n "${1:-}" ] && echo "$1" > "$2"
  sleep 0.1
  xdotool mousemove "${gif_item[@]}" click 1
  xdotool mousemove "${file_menu[@]}"  # off the view
}

shortage() {  # NAME [VAR=value…]
  local name=$1
  shift
  local dir=$tmp/$name
  mkdir -p "$dir"
  "$write_lattice" "$dir/lattice.corvane" 12x12x6 --one-case || { e2e_fail "$name: no lattice"; return; }
  xdotool mousemove "${file_menu[@]}"
  e2e_prepare "$name" CORVANE_AUTOSOLVE=1 CORVANE_LOG=warn PATH="$tmp/dialog_bin:$E2E_TMP/bin:$PATH" \
    REFUSE_MEMORY_TRIGGER="$dir/refuse" LD_PRELOAD="$shim" "$@" -- lattice.corvane
  (cd "$dir" && exec env "${E2E_ENVS[@]}" timeout 600 "$E2E_EXE" "${E2E_ARGS[@]}") > "$dir/out.log" 2>&1 &
  local pid=$! k
  echo "$pid" > "$dir/pid"  # the cleanup stops it if the script ends early
  # Solved: the colour legend's foot is drawn (in the ramp's bottom colour).
  if ! "$tool" painted Corvane 335 907 0d39d6; then
    e2e_fail "$name: no solved window"
    show_log "$name"
    kill -TERM "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    return
  fi
  sleep 1
  "$tool" shot Corvane "$dir/before.ppm"

  # Four seconds without memory from just before the export is chosen.
  export_gif 4194304 "$dir/refuse"
  sleep 4
  "$tool" shot Corvane "$dir/short.ppm"
  rm -f "$dir/refuse"
  # Meanwhile the window kept its last picture: never black.
  local during before_colours k2
  during=($(probe_colours "$dir/short.ppm")) before_colours=($(probe_colours "$dir/before.ppm"))
  for k2 in 0 1 2 3; do
    [ "${during[k2]}" = "${before_colours[k2]}" ] ||
      e2e_fail "$name: ${probes[3 * k2]} is ${during[k2]} while memory is short, ${before_colours[k2]} before"
  done

  # The window comes back by itself.
  local back=""
  for k in $(seq 40); do
    sleep 0.5
    "$tool" shot Corvane "$dir/after.ppm"
    if [ "$(probe_colours "$dir/after.ppm")" = "$(probe_colours "$dir/before.ppm")" ]; then
      back=$k
      break
    fi
  done
  if [ -n "$back" ]; then
    echo "$name: the window is whole again $((back * 5 / 10)).$((back * 5 % 10)) s after memory came back"
  else
    local got want
    got=($(probe_colours "$dir/after.ppm")) want=($(probe_colours "$dir/before.ppm"))
    for ((k = 0; k < ${#want[@]}; ++k)); do
      [ "${got[k]}" = "${want[k]}" ] ||
        e2e_fail "$name: ${probes[3 * k]} is ${got[k]} 20 s after memory came back, ${want[k]} before the shortage"
    done
  fi
  [ ! -e "$dir/anim1.gif" ] || e2e_fail "$name: the GIF captured without memory was written"

  # The next GIF, memory back.
  export_gif
  for k in $(seq 1200); do
    [ -e "$dir/anim2.gif" ] && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  [ -e "$dir/anim2.gif" ] || { e2e_fail "$name: no anim2.gif within 120 s"; show_log "$name"; }
  kill -TERM "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  rm -f "$dir/pid"

  # Told once, not once a frame.
  local short whole lines
  short=$(grep -c "memory ran short for a frame of the window" "$dir/out.log")
  whole=$(grep -c "the window is drawn whole again" "$dir/out.log")
  lines=$(wc -l < "$dir/out.log")
  [ "$short" -ge 1 ] && [ "$short" -le 2 ] || e2e_fail "$name: $short lines say that frames ran short of memory"
  [ "$whole" -eq "$short" ] || e2e_fail "$name: $whole lines say the window is whole again, $short that it was not"
  [ "$lines" -le 40 ] || { e2e_fail "$name: $lines lines of log"; show_log "$name"; }

  [ -e "$dir/anim2.gif" ] || return
  # The first picture of the next GIF against the window before the
  # shortage, cut to the view: the places of the background and of each
  # overlay agree but for the GIF's palette (at most 10 % of their pixels
  # more than 24 apart on a channel).
  /usr/bin/python3 - "$dir/before.ppm" "$dir/anim2.gif" "$name" <<'PY' || e2e_fail "$name: the next GIF's picture"
import sys
from PIL import Image
window = Image.open(sys.argv[1]).convert("RGB").load()
gif = Image.open(sys.argv[2])
assert gif.n_frames == 24, gif.n_frames
gif.seek(0)
picture = gif.convert("RGB").load()
view_x, view_y = 312, 60
places = {"background": (20, 20, 300, 200), "colour legend": (10, 640, 90, 855), "case card": (675, 110, 850, 222),
          "display bar": (165, 805, 700, 848), "axes": (768, 12, 856, 100)}
failed = False
for place, (x0, y0, x1, y1) in places.items():
    apart = sum(1 for y in range(y0, y1) for x in range(x0, x1)
                if max(abs(a - b) for a, b in zip(window[view_x + x, view_y + y], picture[x, y])) > 24)
    share = apart / ((x1 - x0) * (y1 - y0))
    if share > 0.10:
        print(f"FAIL {sys.argv[3]}: the GIF's {place} differs from the window's in {100 * share:.0f} % of its pixels")
        failed = True
sys.exit(1 if failed else 0)
PY
}

shortage gl
if [ -n "$icd" ]; then shortage vulkan CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd"; fi

e2e_passed || exit 1
echo "memory short around a GIF export: no file, the window whole again by itself once memory is back, the next GIF" \
  "as an idle machine's, told once; on OpenGL${icd:+ and Vulkan}"
