#!/usr/bin/env bash
# Fault sweeps of the real program: allocations refused at one allocation
# after another of what a screen does, in one session per screen, which then
# goes on being used; the sanitizers' reports, the sessions that ended and
# the work kept are counted.
#
#   run_sweep.sh PROGRAM DATA-FOLDER OUT-FOLDER [SCENARIO…]
#
# PROGRAM is corvane built with -DCORVANE_FAULT_INJECTION=ON, for the
# sanitizers' verdict also with -DCORVANE_SANITIZE=ON; DATA-FOLDER is
# tests/app/data. Scenarios (default: all, in this order):
#   model    the model tab, the pointer moving over the pane and the view
#   cases    the cases tab, the same
#   results  after a solve, switching between the preparation and the results
#   modal    the natural-modes window open over the model
#   study    the study tab with the configuration study's results
#   orbit    the 3D view orbited (middle button held, the pointer moving)
#   animate  the results animated (frames all the time: the faults then fall
#            at random places of the frames)
# Every session starts on the portal frame with an unsaved edit (the model
# mirrored by the start-time automation). For each scenario its action is
# first run with the injector only counting (N allocations of the interface
# thread), then once per injection point: SKIP = 0, 1, 2, … over those N
# allocations (at most SWEEP_POINTS points, evenly spread), refusing 1, then
# bursts of SWEEP_BURSTS (default "2 4 8") at fewer points (SWEEP_BURST_POINTS).
# After the sweep the session goes on: more frames, Ctrl+S (the saved file
# must hold the mirrored model), Ctrl+Z (the undo), Ctrl+S again (the file
# must hold the model as opened). A session that ended, a sanitizer report
# or a file that does not hold what it should is counted and reported.
#
# Environment: SWEEP_POINTS (default 120), SWEEP_BURST_POINTS (default 24),
# SWEEP_BURSTS, SWEEP_SETTLE (seconds after each action, default 0.6),
# SWEEP_MIN (only allocations of at least that many bytes count, default 0).
# SWEEP_SHIM=path/to/failshim.so runs a program built without the injector
# (and without the sanitizers) under that LD_PRELOAD malloc shim instead,
# which refuses malloc itself on every thread (Xlib, GLFW, fontconfig and
# Mesa's allocations too) and counts nothing: the points then run over
# SKIP = 0 … SWEEP_SHIM_RANGE (default 400).
# Output: OUT-FOLDER/SCENARIO/ (the program's output, faults.log,
# asan.*, ubsan.*) and OUT-FOLDER/summary.txt.
set -uo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --inside "$@"
fi
shift
exe=$(realpath "$1")
data=$(realpath "$2")
out=$(mkdir -p "$3" && realpath "$3")
shift 3
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] || scenarios=(model cases results modal study orbit animate)
points=${SWEEP_POINTS:-120}
burst_points=${SWEEP_BURST_POINTS:-24}
bursts=${SWEEP_BURSTS:-2 4 8}
settle=${SWEEP_SETTLE:-0.6}
min=${SWEEP_MIN:-0}
title="Corvane 0.55.1"

# Places in the 1500 × 950 window (points = pixels): the band's tabs and
# steps (y 45), the panes, the view.
band_y=45
tab_model_x=37
tab_cases_x=202
step_preparation_x=47
results_button_x=1378
pane=(150 500)
view=(746 492)

shim=${SWEEP_SHIM:+$(realpath "$SWEEP_SHIM")}
shim_range=${SWEEP_SHIM_RANGE:-400}
if [ -n "$shim" ]; then
  refused_word="fail"
else
  refused_word="refused"
fi

summary=$out/summary.txt
: > "$summary"
lost=0 ended_sessions=0 all_reports=0 all_points=0 all_refused=0

bin=$out/bin
mkdir -p "$bin"
for stub in xdg-open zenity; do
  printf '#!/bin/sh\nexit 1\n' > "$bin/$stub"
  chmod +x "$bin/$stub"
done

# The sum of the joints' x coordinates in a project file: 8000 for the
# portal frame as opened, another sum once mirrored.
x_sum() {
  python3 -c 'import json,sys; print(round(sum(n["pos"][0] for n in json.load(open(sys.argv[1]))["nodes"].values())))' \
    "$1" 2> /dev/null || echo "unreadable"
}

alive() { kill -0 "$PID" 2> /dev/null; }

reports() { cat "$dir"/asan.* "$dir"/ubsan.* 2> /dev/null | grep -c -E "^(==[0-9]+==ERROR|.*runtime error)" ; }

# Arms the injector and waits until it has read the trigger.
arm() {
  local before
  before=$(grep -c armed "$dir/faults.log" 2> /dev/null || echo 0)
  # Whole or not at all: a trigger read half-written would refuse everything.
  echo "$1" > "$dir/trigger.new" && mv "$dir/trigger.new" "$dir/trigger"
  local k
  for k in $(seq 100); do
    [ "$(grep -c armed "$dir/faults.log" 2> /dev/null || echo 0)" -gt "$before" ] && return 0
    sleep 0.01
  done
}
disarm() {
  rm -f "$dir/trigger"
  sleep 0.05
}

# The scenario's action, alternating between two forms so that each one
# changes something on the screen.
flip=0
action() {
  flip=$((1 - flip))
  case $scenario in
    model | cases | modal | study | animate)
      if [ $flip -eq 1 ]; then xdotool mousemove "${pane[@]}"; else xdotool mousemove "${view[@]}"; fi ;;
    results)
      if [ $flip -eq 1 ]; then
        xdotool mousemove "$step_preparation_x" "$band_y" click 1
      else
        xdotool mousemove "$results_button_x" "$band_y" click 1
      fi ;;
    orbit)
      xdotool mousemove "${view[@]}" mousedown 2 mousemove_relative 40 10 mousemove_relative 30 -20 mouseup 2 ;;
  esac
  sleep "$settle"
}

# One injection point: MIN COUNT SKIP; counts a refusal that happened.
refused_total=0 points_total=0
inject() {
  local before after
  before=$(grep -c "$refused_word" "$dir/faults.log" 2> /dev/null || echo 0)
  arm "$min $1 $2"
  action
  disarm
  after=$(grep -c "$refused_word" "$dir/faults.log" 2> /dev/null || echo 0)
  points_total=$((points_total + 1))
  [ "$after" -gt "$before" ] && refused_total=$((refused_total + 1))
  return 0
}

for scenario in "${scenarios[@]}"; do
  dir=$out/$scenario
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$data/frame.corvane" "$dir/project.corvane"
  opened=$(x_sum "$dir/project.corvane")
  extra=()
  case $scenario in
    results) extra=(CORVANE_AUTOSOLVE=1) ;;
    animate) extra=(CORVANE_AUTOSOLVE=1 CORVANE_ANIMATE=1) ;;
    modal) extra=(CORVANE_MODAL=1) ;;
    study) extra=(CORVANE_STUDY=1) ;;
  esac
  if [ -n "$shim" ]; then
    extra+=(LD_PRELOAD="$shim" FAILSHIM_TRIGGER="$dir/trigger" FAILSHIM_LOG="$dir/faults.log")
  else
    extra+=(CORVANE_FAULT_TRIGGER="$dir/trigger" CORVANE_FAULT_LOG="$dir/faults.log")
  fi
  (cd "$dir" && exec env LOCALAPPDATA="$dir" PATH="$bin:$PATH" CORVANE_NO_SPLASH=1 CORVANE_THREADS=1 \
    OMP_WAIT_POLICY=passive CORVANE_MIRROR=yz ASAN_OPTIONS="log_path=$dir/asan:detect_leaks=0:handle_abort=1" \
    UBSAN_OPTIONS="log_path=$dir/ubsan:print_stacktrace=1" "${extra[@]}" "$exe" "$dir/project.corvane") \
    > "$dir/out.log" 2>&1 &
  PID=$!
  if ! xdotool search --sync --onlyvisible --name "^$title" > /dev/null 2>&1 || ! alive; then
    echo "$scenario: no window" | tee -a "$summary"
    continue
  fi
  sleep 4  # laid out, jobs started at start taken in
  case $scenario in
    cases) xdotool mousemove "$tab_cases_x" "$band_y" click 1; sleep 1 ;;
    model | modal) xdotool mousemove "$tab_model_x" "$band_y" click 1; sleep 1 ;;
  esac

  # The allocations of the action, counted.
  if [ -n "$shim" ]; then
    total=$shim_range
  else
    arm "0 0 0"
    action
    disarm
    total=$(grep disarmed "$dir/faults.log" | tail -n 1 | sed -E 's/.*seen=([0-9]+).*/\1/')
    total=${total:-0}
  fi
  refused_total=0 points_total=0
  ended=""
  if [ "$total" -gt 0 ]; then
    step=$(( (total + points - 1) / points ))
    for ((skip = 0; skip < total; skip += step)); do
      inject 1 "$skip"
      alive || { ended="count 1 at $skip"; break; }
    done
    for burst in $bursts; do
      [ -n "$ended" ] && break
      step=$(( (total + burst_points - 1) / burst_points ))
      for ((skip = 0; skip < total; skip += step)); do
        inject "$burst" "$skip"
        alive || { ended="burst $burst at $skip"; break; }
      done
    done
  fi

  # The session goes on: frames, then the edit and its undo are still there.
  kept="-"
  if [ -z "$ended" ]; then
    for k in 1 2 3; do action; done
    xdotool mousemove "${view[@]}" key ctrl+s
    sleep 2
    saved=$(x_sum "$dir/project.corvane")
    xdotool key ctrl+z
    sleep 1
    xdotool key ctrl+s
    sleep 2
    undone=$(x_sum "$dir/project.corvane")
    if [ "$saved" != "$opened" ] && [ "$saved" != "unreadable" ] && [ "$undone" = "$opened" ]; then
      kept="edit and undo kept"
    else
      kept="EDIT OR UNDO LOST"
      lost=$((lost + 1))
    fi
    kept="$kept (x sum: opened $opened, saved $saved, after undo $undone)"
    alive || ended="after the sweep"
  fi
  n_reports=$(reports)
  kill -TERM "$PID" 2> /dev/null
  wait "$PID" 2> /dev/null
  line="$scenario: $total allocations per action; $points_total points, $refused_total with a refusal; \
sanitizer reports $n_reports; session ended: ${ended:-no}; $kept"
  echo "$line" | tee -a "$summary"
  all_points=$((all_points + points_total))
  all_refused=$((all_refused + refused_total))
  all_reports=$((all_reports + n_reports))
  [ -n "$ended" ] && ended_sessions=$((ended_sessions + 1))
done
echo "total: ${#scenarios[@]} sessions, $all_points points ($all_refused with a refusal), sanitizer reports \
$all_reports, sessions ended $ended_sessions, edits or undos lost $lost" | tee -a "$summary"
[ "$all_reports" -eq 0 ] && [ "$ended_sessions" -eq 0 ] && [ "$lost" -eq 0 ]
