#!/usr/bin/env bash
# Real X input against the program on one private Xvfb server, read back
# from the server's own pixels (x11_tool shot) rather than a frame the
# program was asked to draw, so that nothing repaints it for the test:
# 1. a click whose press lasts 1 ms selects the cantilever's segment, and the
#    inspector is drawn with the selection without the pointer moving again;
# 2. the window's close button (WM_DELETE_WINDOW, what a window manager sends)
#    with unsaved changes brings the question over the dimmed window, Escape
#    leaves everything as it was; without changes the program ends at once,
#    on OpenGL and, with lavapipe, on Vulkan;
# 3. a screenshot run with unsaved changes ends by itself without asking.
#
#   window_input.sh PROGRAM DATA-FOLDER X11-TOOL [LAVAPIPE-ICD]
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 880 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 data=$(cd "$2" && pwd) tool=$(realpath "$3") icd=${4:-}
. "$(dirname "$0")/automation_run.sh" "$exe"
. "$(dirname "$0")/pixels.sh"
tmp=$E2E_TMP
title="Corvane 0.55.1"
inspector=(1180 60 1500 924)

# launch NAME VAR=value… [-- ARG…]: the program in the background on this
# display; its process number in PID.
launch() {
  local name=$1
  e2e_prepare "$@"
  (cd "$tmp/$name" && exec env "${E2E_ENVS[@]}" "$E2E_EXE" "${E2E_ARGS[@]}") > "$tmp/$name/out.log" 2>&1 &
  PID=$!
  # The cleanup stops it if the script ends early.
  echo "$PID" > "$tmp/$name/pid"
  # The first painted frame on the screen: the menu bar's fill.
  "$tool" painted "$title" 750 15 f7f5f0 || { show_log "$name"; e2e_fail "$name: no painted window"; }
  WID=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
  settled_shot "$tmp/$name/laid_out.ppm"  # laid out, then idle
}
# ends PID and waits for it
finish() {
  kill -TERM "$PID" 2> /dev/null || true
  wait "$PID" 2> /dev/null || true
  rm -f "$tmp"/*/pid
}
# The share of differing pixels (channel difference above 8) of two pictures, as "N TOTAL LARGEST".
differing() { /usr/bin/python3 "$E2E_DIR/ppm_diff.py" "$1" "$2" 8; }
# settled_shot FILE [X0 Y0 X1 Y1]: the window's pixels once two shots half a
# second apart agree (at most 60 s, a bound for a window that never settles),
# so a slow machine is waited for; the shots only read the server and never
# make the program draw.
settled_shot() {
  local file=$1 k n rest
  shift
  "$tool" shot "$title" "$file" "$@"
  for k in $(seq 120); do
    sleep 0.5
    "$tool" shot "$title" "$file.next" "$@"
    read -r n rest <<< "$(differing "$file" "$file.next")"
    mv "$file.next" "$file"
    [ "$n" -eq 0 ] && return 0
  done
}
# settled_shot_after_change FILE X Y RRGGBB: settled_shot once the window's
# pixel at (X, Y) is no longer RRGGBB (at most 60 s).
settled_shot_after_change() {
  local k
  for k in $(seq 120); do
    "$tool" shot "$title" "$1"
    [ "$(ppm_pixel "$1" "$2" "$3")" != "$4" ] && break
    sleep 0.5
  done
  settled_shot "$1"
}

# ---- 1. A 1 ms click selects the segment, and it is drawn at once.
# The reference: the same segment selected by the automation.
launch reference CORVANE_SELECT_SEG=5 -- "$data/cantilever_round.corvane"
settled_shot "$tmp/reference.ppm" "${inspector[@]}"
finish

launch click -- "$data/cantilever_round.corvane"
# The beam runs through the middle of the view (the camera frames the model).
xdotool mousemove --window "$WID" 746 492
settled_shot "$tmp/before.ppm" "${inspector[@]}"
read -r n total largest <<< "$(differing "$tmp/before.ppm" "$tmp/reference.ppm")"
[ "$n" -gt 1000 ] || e2e_fail "before the click the inspector already looks selected ($n of $total pixels differ)"
xdotool mousedown 1 sleep 0.001 mouseup 1
# The pointer does not move again: the selected inspector must come by itself
# (a busy machine is given 60 s; it comes as soon as the program draws).
for k in $(seq 120); do
  sleep 0.5
  "$tool" shot "$title" "$tmp/after.ppm" "${inspector[@]}"
  read -r n total largest <<< "$(differing "$tmp/after.ppm" "$tmp/reference.ppm")"
  [ "$n" -eq 0 ] && break
done
[ "$n" -eq 0 ] || e2e_fail "after the 1 ms click the inspector differs from the selected one in $n of $total pixels"
"$tool" shot "$title" "$tmp/click.ppm"
finish

# ---- 2. The close button.
# With unsaved changes (the automation mirrors the segment): the question.
launch edited CORVANE_MIRROR=yz -- "$data/cantilever_round.corvane"
"$tool" close "$title"
settled_shot_after_change "$tmp/question.ppm" 150 500 fdfcfa
kill -0 "$PID" 2> /dev/null || e2e_fail "edited: the program ended without asking"
# Panel fill #FDFCFA under black at alpha 100: (154, 153, 152).
expect_colour_in_region "$tmp/question.ppm" "dimmed left pane" 150 500 151 501 9a9998 1
expect_colour_in_region "$tmp/question.ppm" "dimmed inspector" 1340 500 1341 501 9a9998 1
xdotool key Escape
settled_shot_after_change "$tmp/cancelled.ppm" 150 500 "$(ppm_pixel "$tmp/question.ppm" 150 500)"
kill -0 "$PID" 2> /dev/null || e2e_fail "edited: Escape ended the program"
expect_pixel "$tmp/cancelled.ppm" "left pane back" 150 500 fdfcfa
finish

# Without changes: the program ends by itself, with exit code 0.
closes_at_once() {  # NAME VAR=value…
  launch "$@" -- "$data/cantilever_round.corvane"
  "$tool" close "$title"
  local k status=0
  for k in $(seq 600); do kill -0 "$PID" 2> /dev/null || break; sleep 0.1; done
  if kill -0 "$PID" 2> /dev/null; then
    e2e_fail "$1: still running 60 s after the close button"
    finish
    return
  fi
  wait "$PID" || status=$?
  rm -f "$tmp/$1/pid"
  [ "$status" -eq 0 ] || { show_log "$1"; e2e_fail "$1: exit code $status after the close button"; }
}
closes_at_once unchanged
if [ -n "$icd" ]; then closes_at_once unchanged_gpu CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd"; fi

# ---- 3. The automation never waits on the question: a run with unsaved
# changes (the mirror) and a screenshot ends by itself, nothing dimmed.
shoot_corvane edited_shot 0.5 CORVANE_MIRROR=yz -- "$data/cantilever_round.corvane"
expect_pixel "$tmp/edited_shot/shot.ppm" "edited run's left pane, not dimmed" 150 500 fdfcfa

pixel_checks_passed || exit 1
e2e_passed || exit 1
echo "window input: a 1 ms click selects and is drawn at once; the close button asks with unsaved changes only; a screenshot run never waits on the question"
