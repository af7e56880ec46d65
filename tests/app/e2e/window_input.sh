#!/usr/bin/env bash
# Real X input against the program on one private Xvfb server, read back
# from the server's own pixels (x11_tool shot) rather than a frame the
# program was asked to draw, so that nothing repaints it for the test:
# 1. a click whose press lasts 1 ms selects the cantilever's segment, and the
#    inspector is drawn with the selection without the pointer moving again;
# 2. the window's close button (WM_DELETE_WINDOW, what a window manager sends)
#    with unsaved changes brings the question over the dimmed window, Escape
#    leaves everything as it was; without changes the program ends at once,
#    on OpenGL and, with lavapipe, on Vulkan.
#
#   window_input.sh PROGRAM DATA-FOLDER X11-TOOL [LAVAPIPE-ICD]
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 280 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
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
  "$tool" shot "$title" "$tmp/$name/first.ppm" > /dev/null || { show_log "$name"; e2e_fail "$name: no window"; }
  WID=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
  sleep 2  # laid out, then idle
}
# ends PID and waits for it
finish() { kill -TERM "$PID" 2> /dev/null || true; wait "$PID" 2> /dev/null || true; }
# The share of differing pixels (channel difference above 8) of two pictures, as "N TOTAL LARGEST".
differing() { /usr/bin/python3 "$E2E_DIR/ppm_diff.py" "$1" "$2" 8; }

# ---- 1. A 1 ms click selects the segment, and it is drawn at once.
# The reference: the same segment selected by the automation.
launch reference CORVANE_SELECT_SEG=5 -- "$data/cantilever_round.corvane"
"$tool" shot "$title" "$tmp/reference.ppm" "${inspector[@]}"
finish

launch click -- "$data/cantilever_round.corvane"
# The beam runs through the middle of the view (the camera frames the model).
xdotool mousemove --window "$WID" 746 492
sleep 1.5
"$tool" shot "$title" "$tmp/before.ppm" "${inspector[@]}"
xdotool mousedown 1 sleep 0.001 mouseup 1
sleep 1.5  # the pointer does not move again
"$tool" shot "$title" "$tmp/after.ppm" "${inspector[@]}"
"$tool" shot "$title" "$tmp/click.ppm"
finish
read -r n total largest <<< "$(differing "$tmp/before.ppm" "$tmp/reference.ppm")"
[ "$n" -gt 1000 ] || e2e_fail "before the click the inspector already looks selected ($n of $total pixels differ)"
read -r n total largest <<< "$(differing "$tmp/after.ppm" "$tmp/reference.ppm")"
[ "$n" -eq 0 ] || e2e_fail "after the 1 ms click the inspector differs from the selected one in $n of $total pixels"

# ---- 2. The close button.
# With unsaved changes (the automation mirrors the segment): the question.
launch edited CORVANE_MIRROR=yz -- "$data/cantilever_round.corvane"
"$tool" close "$title"
sleep 1.5
kill -0 "$PID" 2> /dev/null || e2e_fail "edited: the program ended without asking"
"$tool" shot "$title" "$tmp/question.ppm"
# Panel fill #FDFCFA under black at alpha 100: (154, 153, 152).
expect_colour_in_region "$tmp/question.ppm" "dimmed left pane" 150 500 151 501 9a9998 1
expect_colour_in_region "$tmp/question.ppm" "dimmed inspector" 1340 500 1341 501 9a9998 1
xdotool key Escape
sleep 1.5
kill -0 "$PID" 2> /dev/null || e2e_fail "edited: Escape ended the program"
"$tool" shot "$title" "$tmp/cancelled.ppm"
expect_pixel "$tmp/cancelled.ppm" "left pane back" 150 500 fdfcfa
finish

# Without changes: the program ends by itself, with exit code 0.
closes_at_once() {  # NAME VAR=value…
  launch "$@" -- "$data/cantilever_round.corvane"
  "$tool" close "$title"
  local k status=0
  for k in $(seq 100); do kill -0 "$PID" 2> /dev/null || break; sleep 0.1; done
  if kill -0 "$PID" 2> /dev/null; then
    e2e_fail "$1: still running 10 s after the close button"
    finish
    return
  fi
  wait "$PID" || status=$?
  [ "$status" -eq 0 ] || { show_log "$1"; e2e_fail "$1: exit code $status after the close button"; }
}
closes_at_once unchanged
if [ -n "$icd" ]; then closes_at_once unchanged_gpu CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd"; fi

pixel_checks_passed || exit 1
e2e_passed || exit 1
echo "window input: a 1 ms click selects and is drawn at once; the close button asks with unsaved changes only"
