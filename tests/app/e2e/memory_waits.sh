#!/usr/bin/env bash
# The window's frames while memory runs short, on a lattice of 12 × 12 × 6
# joints (2,304 segments), on OpenGL and, with lavapipe, on Vulkan. The
# preloaded REFUSE-MEMORY library refuses every allocation from a size on,
# for a dozen seconds:
# - 64 KiB, around an animation export chosen from the menus, the results
#   on screen (the click on the menu's item cannot be taken meanwhile);
# - 64 KiB, from the first frame the program shows once started with the
#   project, the pointer moved onto the window meanwhile (OpenGL);
# - 2 MiB, around the opening of the project from an empty window (Ctrl+O):
#   the file is read, the new project's view and texts wait for memory;
# - 4 MiB, while an automated capture (CORVANE_CAPTURE=gif) takes its
#   pictures.
# Each time the frames that cannot be made wait 1 s, 2 s, 4 … for their
# next try, new input and memory found again excepted: over the shortage a
# handful of frames are tried (at most log2 of its length and a few more),
# never one after the other; the log says at most once that memory ran
# short and once that the window is whole again (twice for the capture,
# whose end paints the window whole before its error window finds memory
# short again); once memory is back the window is drawn whole by itself.
# An automated capture stopped by the shortage says so in its own words (a
# one-line error window), not in the view's note that promises another try
# (a wrapped, wider one), and writes no file.
#
# Only counts are checked, never a time. The share of the processor the
# program took over each shortage is printed for the record. Frames are
# counted from the debug log: the shell writes a line for each frame tried
# while memory is short, and tells the refused frames of a shortage when it
# ends.
#
#   memory_waits.sh PROGRAM WRITE-LATTICE X11-TOOL REFUSE-MEMORY-LIBRARY [LAVAPIPE-ICD]
set -uo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 1700 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 write_lattice=$(realpath "$2") tool=$(realpath "$3") shim=$(realpath "$4") icd=${5:-}
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP
# How long memory stays short, seconds.
short_for=12
# The smallest allocation refused around the opening of the project from
# the menus: the file (some 600 KB) can be read, the new project's view and
# texts cannot be made.
open_refused=2097152

# The save dialog's stand-in answers anim1.gif, then anim2.gif, … in the
# run's folder.
mkdir -p "$tmp/dialog_bin"
cat > "$tmp/dialog_bin/zenity" <<'STUB'
#!/bin/sh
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
# status bar and the view's background.
probes=("menu bar" 750 15 f7f5f0 "left pane" 290 500 fdfcfa "inspector" 1400 300 fdfcfa
  "status bar" 700 940 f7f5f0 "view background" 1100 600 f6f7fa)

# probe_colours FILE: the probes' colours, one rrggbb a line.
probe_colours() {
  local k
  for ((k = 0; k < ${#probes[@]}; k += 4)); do ppm_pixel "$1" "${probes[k + 1]}" "${probes[k + 2]}"; echo; done
}
interface_colours() {
  local k
  for ((k = 0; k < ${#probes[@]}; k += 4)); do echo "${probes[k + 3]}"; done
}

# start NAME VAR=value… -- ARG…: the program in the background in $tmp/NAME,
# its log at debug level for the shell's frames; PROGRAM_PID is the
# program's process (not the timeout around it).
start() {
  local name=$1
  shift
  e2e_prepare "$name" CORVANE_LOG="warn,corvane::app=debug" PATH="$tmp/dialog_bin:$E2E_TMP/bin:$PATH" \
    REFUSE_MEMORY_TRIGGER="$tmp/$name/refuse" LD_PRELOAD="$shim" "$@"
  (cd "$tmp/$name" && exec env "${E2E_ENVS[@]}" timeout 600 "$E2E_EXE" "${E2E_ARGS[@]}") > "$tmp/$name/out.log" 2>&1 &
  echo $! > "$tmp/$name/pid"  # the cleanup stops it if the script ends early
  local k
  PROGRAM_PID=""
  for k in $(seq 600); do
    PROGRAM_PID=$(pgrep -P "$(cat "$tmp/$name/pid")" | head -n 1)
    [ -n "$PROGRAM_PID" ] && return 0
    sleep 0.1
  done
  e2e_fail "$name: the program did not start"
  return 1
}

stop() {
  local pid
  pid=$(cat "$tmp/$1/pid" 2> /dev/null) || return 0
  kill -TERM "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  rm -f "$tmp/$1/pid"
}

# The processor time of the program so far (user and system, all its
# threads), in clock ticks; and the same for its main thread alone.
ticks() { awk '{ print $14 + $15 }' "/proc/$PROGRAM_PID/stat" 2> /dev/null || echo 0; }
main_ticks() { awk '{ print $14 + $15 }' "/proc/$PROGRAM_PID/task/$PROGRAM_PID/stat" 2> /dev/null || echo 0; }
# How often the main thread has gone to sleep so far (its waits, and any
# other blocking call).
sleeps() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$PROGRAM_PID/task/$PROGRAM_PID/status" 2> /dev/null || echo 0; }
now() { date +%s.%N; }

# shortage_begins NAME BYTES / shortage_ends NAME: memory refused from now
# on, then back, noting the moments and the processor time between.
shortage_begins() {
  SHORT_T0=$(now) SHORT_C0=$(ticks) SHORT_M0=$(main_ticks) SHORT_S0=$(sleeps)
  echo "$2" > "$tmp/$1/refuse"
}
shortage_ends() {
  SHORT_T1=$(now) SHORT_C1=$(ticks) SHORT_M1=$(main_ticks) SHORT_S1=$(sleeps)
  rm -f "$tmp/$1/refuse"
}

# frames_checked NAME MAX_SHORTAGES: the log of run NAME against the
# shortage just noted. Prints the figures of the record; checks that the
# frames tried over it and the refused ones stay within log2 of its length
# and a few more, and that the log tells at most MAX_SHORTAGES shortages,
# each ended once.
frames_checked() {
  local name=$1 max=$2 report
  report=$(/usr/bin/python3 - "$tmp/$name/out.log" "$SHORT_T0" "$SHORT_T1" "$SHORT_C0" "$SHORT_C1" "$SHORT_M0" \
    "$SHORT_M1" "$(getconf CLK_TCK)" <<'PY'
import datetime, math, re, sys
log, t0, t1, c0, c1, m0, m1, tck = sys.argv[1], *map(float, sys.argv[2:])
stamp = re.compile(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\] ")
tried = short = whole = 0
refused = []
for line in open(log, encoding="utf-8", errors="replace"):
    m = stamp.match(line)
    if not m:
        continue
    t = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
    if "a frame is tried while memory is short" in line and t0 <= t <= t1:
        tried += 1
    if "memory ran short for a frame of the window" in line:
        short += 1
    w = re.search(r"the window is drawn whole again after (\d+) frame", line)
    if w:
        whole += 1
        refused.append(int(w.group(1)))
elapsed = t1 - t0
bound = int(math.log2(max(elapsed, 1.0))) + 6
print(f"{elapsed:.1f} {(c1 - c0) / tck:.2f} {(m1 - m0) / tck:.2f} {tried} {short} {whole} {max(refused, default=0)} {bound}")
PY
  )
  local elapsed cpu main tried short whole refused bound
  read -r elapsed cpu main tried short whole refused bound <<< "$report"
  echo "$name: memory short for $elapsed s: processor $cpu s (main thread $main s, asleep" \
    "$((SHORT_S1 - SHORT_S0)) times), $tried frame(s) tried, $refused refused in a row at most, $short shortage(s)" \
    "told, $whole end(s) told"
  [ "$tried" -le $((2 * bound)) ] || e2e_fail "$name: $tried frames tried over a shortage of $elapsed s"
  [ "$refused" -le "$bound" ] || e2e_fail "$name: $refused frames refused in a row over a shortage of $elapsed s"
  [ "$short" -le "$max" ] || e2e_fail "$name: $short lines say that frames ran short of memory"
  [ "$whole" -eq "$short" ] || e2e_fail "$name: $whole lines say the window is whole again, $short that it was not"
}

# view_drawn FILE: how many pixels of the view's middle are not its
# background (the lattice drawn covers much of it; an empty view with its
# note, a few hundred at most).
view_drawn() {
  ppm_region_awk "$1" 500 300 1000 800 '!($1 == 246 && $2 == 247 && $3 == 250) { n++ } END { print n + 0 }'
}

# whole_again NAME REFERENCE [VIEW]: by itself, within 60 s, the program
# says that every shortage it told is over and the window shows the
# reference's colours at the probes again (a file: its probes; "interface":
# the interface's own colours); with VIEW, the lattice in the view too.
whole_again() {
  local name=$1 want k short whole drawn=0
  if [ "$2" = interface ]; then want=$(interface_colours); else want=$(probe_colours "$2"); fi
  for k in $(seq 120); do
    sleep 0.5
    if ! kill -0 "$PROGRAM_PID" 2> /dev/null; then
      e2e_fail "$name: the program ended"
      show_log "$name"
      return 1
    fi
    short=$(grep -c "memory ran short for a frame of the window" "$tmp/$name/out.log")
    whole=$(grep -c "the window is drawn whole again" "$tmp/$name/out.log")
    [ "$short" -eq "$whole" ] || continue
    "$tool" shot Corvane "$tmp/$name/after.ppm" || continue
    [ "$(probe_colours "$tmp/$name/after.ppm")" = "$want" ] || continue
    [ -z "${3:-}" ] && return 0
    drawn=$(view_drawn "$tmp/$name/after.ppm")
    [ "$drawn" -ge 25000 ] && return 0
  done
  [ "$short" -eq "$whole" ] || e2e_fail "$name: $short shortage(s) told, $whole over 60 s after memory came back"
  local got=($(probe_colours "$tmp/$name/after.ppm")) wanted=($want)
  for ((k = 0; k < ${#wanted[@]}; ++k)); do
    [ "${got[k]}" = "${wanted[k]}" ] ||
      e2e_fail "$name: ${probes[4 * k]} is ${got[k]} 60 s after memory came back, ${wanted[k]} expected"
  done
  [ -z "${3:-}" ] || [ "$drawn" -ge 25000 ] ||
    e2e_fail "$name: $drawn pixels of the view's middle drawn 60 s after memory came back"
  return 1
}

# ---- An animation export chosen from the menus, results on screen.
export_from_menu() {
  local name=gif_$1
  shift
  mkdir -p "$tmp/$name"
  "$write_lattice" "$tmp/$name/lattice.corvane" 12x12x6 --one-case || { e2e_fail "$name: no lattice"; return; }
  xdotool mousemove "${file_menu[@]}"
  start "$name" CORVANE_AUTOSOLVE=1 "$@" -- lattice.corvane || return
  # Solved: the colour legend's foot is drawn (in the ramp's bottom colour).
  if ! "$tool" painted Corvane 335 907 0d39d6; then
    e2e_fail "$name: no solved window"
    show_log "$name"
    stop "$name"
    return
  fi
  sleep 1
  "$tool" shot Corvane "$tmp/$name/before.ppm"
  xdotool mousemove "${file_menu[@]}" click 1
  sleep 1
  shortage_begins "$name" 65536
  sleep 0.1
  xdotool mousemove "${gif_item[@]}" click 1
  xdotool mousemove "${file_menu[@]}"  # off the view
  sleep "$short_for"
  shortage_ends "$name"
  whole_again "$name" "$tmp/$name/before.ppm"
  stop "$name"
  frames_checked "$name" 1
}

# ---- The program started with the project, memory short from the first
# frame it shows, the pointer moved onto the window meanwhile.
start_up() {
  local name=start_$1
  shift
  mkdir -p "$tmp/$name"
  "$write_lattice" "$tmp/$name/lattice.corvane" 12x12x6 --one-case || { e2e_fail "$name: no lattice"; return; }
  xdotool mousemove 1700 1000  # off the window
  start "$name" "$@" -- lattice.corvane || return
  if ! "$tool" painted Corvane 750 15 f7f5f0; then
    e2e_fail "$name: no window"
    show_log "$name"
    stop "$name"
    return
  fi
  shortage_begins "$name" 65536
  sleep 2
  xdotool mousemove 750 500  # onto the view: input, once
  sleep $((short_for - 2))
  shortage_ends "$name"
  whole_again "$name" interface view
  stop "$name"
  frames_checked "$name" 1
}

# ---- The project opened from an empty window (Ctrl+O), memory short from
# just before: the file is read, what the new project's frames need is not
# to be had.
opening() {
  local name=open_$1
  shift
  mkdir -p "$tmp/$name/dialog_bin"
  "$write_lattice" "$tmp/$name/lattice.corvane" 12x12x6 --one-case || { e2e_fail "$name: no lattice"; return; }
  # The open dialog's stand-in answers the lattice.
  printf '#!/bin/sh\n[ "$1" = "--file-selection" ] || exit 1\necho "$E2E_RUN_DIR/lattice.corvane"\n' \
    > "$tmp/$name/dialog_bin/zenity"
  chmod +x "$tmp/$name/dialog_bin/zenity"
  xdotool mousemove 700 500
  start "$name" PATH="$tmp/$name/dialog_bin:$E2E_TMP/bin:$PATH" "$@" || return
  if ! "$tool" painted Corvane 750 15 f7f5f0; then
    e2e_fail "$name: no window"
    show_log "$name"
    stop "$name"
    return
  fi
  sleep 2
  shortage_begins "$name" "$open_refused"
  sleep 0.1
  xdotool key ctrl+o
  sleep "$short_for"
  shortage_ends "$name"
  whole_again "$name" interface view
  stop "$name"
  frames_checked "$name" 1
}

# ---- An automated capture, memory short once results are on screen.
automated_capture() {
  local name=capture_$1
  shift
  mkdir -p "$tmp/$name/out"
  "$write_lattice" "$tmp/$name/lattice.corvane" 12x12x6 --one-case || { e2e_fail "$name: no lattice"; return; }
  xdotool mousemove 1700 1000  # off the window
  start "$name" CORVANE_AUTOSOLVE=1 CORVANE_CAPTURE=gif CORVANE_EXPORT=out "$@" -- lattice.corvane || return
  if ! "$tool" painted Corvane 335 907 0d39d6; then
    e2e_fail "$name: no solved window"
    show_log "$name"
    stop "$name"
    return
  fi
  shortage_begins "$name" 4194304
  sleep "$short_for"
  shortage_ends "$name"
  whole_again "$name" interface view
  [ ! -e "$tmp/$name/out/animation.gif" ] || e2e_fail "$name: the GIF captured without memory was written"
  # The error window, centred on the view, as wide as its text: one line of
  # the capture's words, or the view's wrapped note at the window's widest.
  local width
  width=$(/usr/bin/python3 - "$tmp/$name/after.ppm" <<'PY'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB").load()
widest = 0
for y in range(400, 600):
    run = 0
    for x in range(312, 1180):
        run = run + 1 if shot[x, y] == (253, 252, 250) else 0
        widest = max(widest, run)
print(widest)
PY
  )
  echo "$name: the error window is $width pixels wide"
  [ "$width" -ge 200 ] && [ "$width" -lt 470 ] ||
    e2e_fail "$name: the error window is $width pixels wide, not the capture's one line ($(tail -n 3 "$tmp/$name/out.log"))"
  stop "$name"
  # The capture's end paints the window whole; the error window it opens may
  # then find memory short again for its text.
  frames_checked "$name" 2
}

renderers=(gl)
[ -n "$icd" ] && renderers+=(vulkan)
for renderer in "${renderers[@]}"; do
  vars=()
  [ "$renderer" = vulkan ] && vars=(CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd")
  export_from_menu "$renderer" "${vars[@]}"
  # Drawing while every allocation of 64 KiB or more is refused can end
  # lavapipe's rasteriser (a block it allocates unchecked): the start-up
  # under such a shortage runs on OpenGL only.
  [ "$renderer" = gl ] && start_up "$renderer"
  opening "$renderer" "${vars[@]}"
  automated_capture "$renderer" "${vars[@]}"
done

e2e_passed || exit 1
echo "memory short around an export, the opening and an automated capture: a few frames tried, told once, the" \
  "window whole again by itself, the capture's own words; on OpenGL${icd:+ and Vulkan}"
