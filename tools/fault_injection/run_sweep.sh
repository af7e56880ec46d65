#!/usr/bin/env bash
# Fault sweeps of the real program: allocations refused at one allocation
# after another of what a screen does, in one session per screen, which then
# goes on being used; the refusals that really happened, the sanitizers'
# reports, the sessions that ended and the work kept are counted.
#
#   run_sweep.sh PROGRAM DATA-FOLDER OUT-FOLDER [SCENARIO…]
#
# Two modes:
#   injector  PROGRAM is corvane built with -DCORVANE_FAULT_INJECTION=ON (for
#             the sanitizers' verdict also with -DCORVANE_SANITIZE=ON): the
#             program's own operator new refuses allocations of the
#             interface thread, and counts them.
#   shim      SWEEP_SHIM=path/to/failshim.so (or its .c, built first):
#             PROGRAM is a build without the injector (the Release or
#             RelWithDebInfo build) run under that LD_PRELOAD malloc shim,
#             which refuses malloc itself on every thread (Xlib, GLFW,
#             fontconfig and Mesa's allocations too).
# DATA-FOLDER is tests/app/data. Scenarios (default: all, in this order):
#   model    the model tab, the pointer moving over the pane and the view
#   cases    the cases tab, the same
#   results  after a solve, switching between the preparation and the results
#   modal    the natural-modes window open over the model
#   study    the study tab with the configuration study's results
#   orbit    the 3D view orbited (middle button held, the pointer moving)
#   animate  the results animated (frames all the time: the faults then fall
#            at random places of the frames)
# Every session starts on the portal frame with an unsaved edit (the model
# mirrored by the start-time automation). A scenario's action has one or two
# forms (the pointer over the pane, then over the view, …) that alternate so
# that each one changes something on the screen. Each form is first run
# unarmed (the first run of a form lays out and caches what later runs
# reuse), then its allocations are measured: with the injector, armed to
# count only (the median of three runs, each after the other form); with the
# shim, which counts nothing, by looking for the smallest SKIP whose refusal
# no longer falls inside the action (a doubling search, then halving to
# within 1/16; those probes are real refusals too, counted apart). The points then spread SKIP over the
# allocations of the form they run: SWEEP_POINTS points refusing one
# allocation, then SWEEP_BURST_POINTS points for each burst of SWEEP_BURSTS.
# A point counts as refused only when the injector's log says an allocation
# was refused during it (its "refused N bytes" / "fail N bytes" lines; the
# disarm line's own count is read for the totals).
# A session that ends is counted; its work is kept only when a recovery
# project it wrote to the data folder ("project-recuperation-….corvane")
# holds the edit; the session is then started again and the sweep goes on
# from the next point (at most SWEEP_RESTARTS times per scenario). A session
# that lasts the sweep goes on: more frames, Ctrl+S (the saved file must hold
# the mirrored model), Ctrl+Z (the undo), Ctrl+S again (the file must hold
# the model as opened).
#
# Environment: SWEEP_POINTS (default 120), SWEEP_BURST_POINTS (default 24),
# SWEEP_BURSTS (default "2 4 8"), SWEEP_SETTLE (seconds after each action,
# default 0.6), SWEEP_MIN (only allocations of at least that many bytes
# count, default 0), SWEEP_RESTARTS (default 5), SWEEP_SHIM (the shim mode),
# SWEEP_DISPLAY (the Xvfb display number to use; default: any free one).
# Output: OUT-FOLDER/SCENARIO/ (the program's output out.log, out-N.log after
# a restart, faults.log, points.log: one line per point, asan.*, ubsan.*,
# Corvane/ the data folder, core* the first crash's core when the system
# writes cores into the working folder), OUT-FOLDER/summary.txt and
# OUT-FOLDER/table.md.
set -uo pipefail
if [ "${1:-}" != "--inside" ]; then
  if [ -n "${SWEEP_DISPLAY:-}" ]; then
    exec xvfb-run -n "${SWEEP_DISPLAY#:}" -s "-screen 0 1920x1080x24" bash "$0" --inside "$@"
  fi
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
max_restarts=${SWEEP_RESTARTS:-5}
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
# The shim given as its source is built first, as its first lines say.
if [[ $shim == *.c ]]; then
  cc -O2 -shared -fPIC -o "$out/failshim.so" "$shim" -lpthread || { echo "the shim does not build"; exit 2; }
  shim=$out/failshim.so
fi
if [ -n "$shim" ]; then
  mode="shim ($(basename "$shim"))"
  refusal_line='] fail '
else
  mode="injector"
  refusal_line='] refused '
fi

summary=$out/summary.txt
table=$out/table.md
: > "$summary"
{
  echo "Mode: $mode; program $exe; $points single points, $burst_points per burst of ${bursts// /, }; settle $settle s"
  echo
  echo "| screen | allocations per action | points | points with a real refusal | allocations refused | sanitizer reports | sessions ended | edits/undos kept |"
  echo "|---|---|---|---|---|---|---|---|"
} > "$table"
lost=0 all_ended=0 all_reports=0 all_points=0 all_refused=0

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

# The log is followed with the shell's builtins only: on a busy machine a
# process per look would cost more than the action itself.
mkfifo "$out/.tick" 2> /dev/null
exec 9<> "$out/.tick"
pause() { read -r -t "$1" -u 9 _; return 0; }
log_seen=0 new_lines=()
read_log() {
  local more=()
  [ -f "$dir/faults.log" ] || return 0
  mapfile -t -s "$log_seen" more < "$dir/faults.log"
  log_seen=$((log_seen + ${#more[@]}))
  new_lines+=("${more[@]}")
}
has_line() {
  local l
  for l in "${new_lines[@]}"; do [[ $l == *"$1"* ]] && return 0; done
  return 1
}

# Arms the injector and waits until it has read the trigger (at most 3 s).
arm() {
  local k
  read_log
  new_lines=()
  # Whole or not at all: a trigger read half-written would refuse everything.
  echo "$1" > "$dir/trigger.new" && mv "$dir/trigger.new" "$dir/trigger"
  for ((k = 0; k < 300; k++)); do
    read_log
    has_line "] armed " && return 0
    alive || return 1
    pause 0.01
  done
  return 1
}
# Removes the trigger (a counted burst may have removed it already) and
# waits for the disarm line (at most 3 s), so that the next arming is seen as
# one: a trigger put back before the injector saw it gone would carry on
# with what is left of the last one.
disarm() {
  local k
  rm -f "$dir/trigger"
  for ((k = 0; k < 300; k++)); do
    read_log
    has_line "] disarmed " && return 0
    alive || return 1
    pause 0.01
  done
  return 1
}
# What the log says since the last arming, into point_refused and
# point_seen: the allocations refused (the disarm line's count, or the lines
# of refusals when the session ended first; the shim logs at most 20 of
# them per arming) and, with the injector, the allocations seen.
count_re='(refused=|after )([0-9]+)'
seen_re='seen=([0-9]+)'
point_result() {
  local l lines=0 count="" seen=""
  for l in "${new_lines[@]}"; do
    [[ $l == *"$refusal_line"* ]] && lines=$((lines + 1))
    if [[ $l == *"] disarmed "* ]]; then
      [[ $l =~ $count_re ]] && count=${BASH_REMATCH[2]}
      [[ $l =~ $seen_re ]] && seen=${BASH_REMATCH[1]}
    fi
  done
  point_refused=${count:-$lines}
  point_seen=${seen:-0}
}

# The scenario's action in form 0 or 1.
forms=2 last_form=""
action() {
  last_form=$1
  case $scenario in
    model | cases | modal | study | animate)
      if [ "$1" -eq 0 ]; then xdotool mousemove "${pane[@]}"; else xdotool mousemove "${view[@]}"; fi ;;
    results)
      if [ "$1" -eq 0 ]; then
        xdotool mousemove "$step_preparation_x" "$band_y" click 1
      else
        xdotool mousemove "$results_button_x" "$band_y" click 1
      fi ;;
    orbit)
      xdotool mousemove "${view[@]}" mousedown 2 mousemove_relative 40 10 mousemove_relative 30 -20 mouseup 2 ;;
  esac
  pause "$settle"
}

# Starts a session of the scenario; false when no window came.
session=0
start_session() {
  session=$((session + 1))
  cp "$data/frame.corvane" "$dir/project.corvane"
  rm -f "$dir/trigger" "$dir/trigger.new"
  touch "$dir/started"
  local log=$dir/out.log
  [ "$session" -gt 1 ] && log=$dir/out-$session.log
  # The first session of a scenario that crashes leaves its core in the
  # scenario's folder (with a core pattern of "core"), for its stack.
  local cores=0
  compgen -G "$dir/core*" > /dev/null && cores=1
  (cd "$dir" && { [ "$cores" -eq 1 ] || ulimit -c unlimited 2> /dev/null; } &&
    exec env LOCALAPPDATA="$dir" PATH="$bin:$PATH" CORVANE_NO_SPLASH=1 CORVANE_THREADS=1 \
    OMP_WAIT_POLICY=passive CORVANE_MIRROR=yz ASAN_OPTIONS="log_path=$dir/asan:detect_leaks=0:handle_abort=1" \
    UBSAN_OPTIONS="log_path=$dir/ubsan:print_stacktrace=1" "${extra[@]}" "$exe" "$dir/project.corvane") \
    > "$log" 2>&1 &
  PID=$!
  if ! timeout 60 xdotool search --sync --onlyvisible --name "^$title" > /dev/null 2>&1 || ! alive; then
    return 1
  fi
  sleep 4  # laid out, jobs started at start taken in
  case $scenario in
    cases) xdotool mousemove "$tab_cases_x" "$band_y" click 1; sleep 1 ;;
    model | modal) xdotool mousemove "$tab_model_x" "$band_y" click 1; sleep 1 ;;
  esac
  # Each form once unarmed, twice: what the first run lays out is not what
  # the points will meet.
  local f
  for f in 0 1 0 1; do
    [ "$f" -lt "$forms" ] && action "$f"
  done
  return 0
}

# A session that ended: its work is kept when a recovery project written
# since it started holds the edit (any x sum but the opened one's).
ended_total=0 recovered_total=0 ended_where=()
session_ended() {
  local where=$1 f s held=""
  wait "$PID" 2> /dev/null
  local status=$?
  for f in $(find "$dir/Corvane" -maxdepth 1 -name 'project-recuperation-*.corvane' -newer "$dir/started" 2> /dev/null); do
    s=$(x_sum "$f")
    if [ "$s" != "unreadable" ] && [ "$s" != "$opened" ]; then held=$(basename "$f"); fi
  done
  ended_total=$((ended_total + 1))
  if [ -n "$held" ]; then
    recovered_total=$((recovered_total + 1))
    ended_where+=("$where, exit $status, edit in $held")
  else
    lost=$((lost + 1))
    ended_where+=("$where, exit $status, EDIT LOST (no recovery project holding it)")
  fi
  echo "session ended at $where (exit $status); recovery: ${held:-none holding the edit}" >> "$dir/points.log"
}

# A session that ended after WHERE: counted, and started again (at most
# SWEEP_RESTARTS times); false when the sweep of the scenario stops there.
restart_after() {
  session_ended "$1"
  if [ "$((session - 1))" -ge "$max_restarts" ] || ! start_session; then
    gave_up="after $done_points points"
    return 1
  fi
}

# One injection point: COUNT SKIP FORM. Counts it, and a refusal that really
# happened; a session that ended is counted and started again. An ending
# seen only at the next point, before it was armed, belongs to the last one.
refused_points=0 refused_allocations=0 done_points=0 gave_up="" last_point=""
inject() {
  local count=$1 skip=$2 form=$3
  [ -n "$gave_up" ] && return 1
  other_form "$form"  # after a restart
  if ! alive || { ! arm "$min $count $skip" && ! alive && ! has_line "] armed "; }; then
    restart_after "${last_point:-the start}, seen ending before the next point" || return 1
    other_form "$form"
    arm "$min $count $skip"
  fi
  action "$form"
  disarm
  point_result
  done_points=$((done_points + 1))
  if [ "$point_refused" -gt 0 ]; then
    refused_points=$((refused_points + 1))
    refused_allocations=$((refused_allocations + point_refused))
  fi
  last_point="count $count at $skip (form $form)"
  echo "$last_point: refused $point_refused" >> "$dir/points.log"
  if ! alive; then
    restart_after "$last_point" || return 1
    last_point=""
  fi
  return 0
}

# The other form, unarmed, when FORM was the last one run: a form run twice
# in a row changes nothing on the screen the second time, and allocates
# nothing.
other_form() {
  [ "$forms" -gt 1 ] && [ "$last_form" = "$1" ] && action $((1 - $1))
  return 0
}

# Allocations of one run of FORM, measured, into `measured`.
measured=0
measure() {
  local form=$1
  measured=0
  if [ -z "$shim" ]; then
    local runs=() k s
    for k in 1 2 3; do
      other_form "$form"
      arm "0 0 0" || break
      action "$form"
      disarm || break
      point_result
      runs+=("$point_seen")
    done
    echo "measured form $form: ${runs[*]}" >> "$dir/points.log"
    [ ${#runs[@]} -gt 0 ] || return
    measured=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n "$(((${#runs[@]} + 1) / 2))p")
    return
  fi
  # The shim counts nothing: the smallest SKIP whose single refusal no
  # longer falls inside the action.
  local lo=0 hi=512 mid
  probe() {
    probes=$((probes + 1))
    other_form "$form"
    arm "0 1 $1" || return 2
    action "$form"
    disarm
    point_result
    echo "probe skip $1 form $form: refused $point_refused" >> "$dir/points.log"
    alive || return 2
    [ "$point_refused" -gt 0 ]
  }
  while probe "$hi"; do
    lo=$hi
    hi=$((hi * 2))
    [ "$hi" -gt 2097152 ] && break
  done
  alive || return
  while [ $((hi - lo)) -gt $((hi / 16)) ] && [ $((hi - lo)) -gt 8 ]; do
    mid=$(((lo + hi) / 2))
    if probe "$mid"; then lo=$mid; else
      alive || return
      hi=$mid
    fi
  done
  echo "measured form $form: $hi" >> "$dir/points.log"
  measured=$hi
}

for scenario in "${scenarios[@]}"; do
  dir=$out/$scenario
  rm -rf "$dir"
  mkdir -p "$dir"
  : > "$dir/points.log"
  log_seen=0 new_lines=() last_point=""
  opened=$(x_sum "$data/frame.corvane")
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
  forms=2
  [ "$scenario" = orbit ] && forms=1
  session=0 ended_total=0 recovered_total=0 ended_where=() gave_up=""
  refused_points=0 refused_allocations=0 done_points=0 probes=0
  if ! start_session; then
    echo "$scenario: no window" | tee -a "$summary"
    echo "| $scenario | no window | | | | | | |" >> "$table"
    lost=$((lost + 1))
    kill -TERM "$PID" 2> /dev/null
    wait "$PID" 2> /dev/null
    continue
  fi

  # The allocations of each form of the action, measured.
  # A session that ends while measuring is started again and the form
  # measured anew.
  total=()
  f=0
  while [ "$f" -lt "$forms" ] && [ -z "$gave_up" ]; do
    measure "$f"
    total[f]=$measured
    if alive; then
      f=$((f + 1))
    else
      restart_after "measuring form $f" || gave_up="while measuring"
    fi
  done
  allocs=$(IFS=/; echo "${total[*]}")

  # The points: point i of n runs form i mod forms, SKIP = i · N(form) / n.
  if [ -z "$gave_up" ]; then
    for ((i = 0; i < points; i++)); do
      f=$((i % forms))
      inject 1 $((i * ${total[f]:-0} / points)) "$f" || break
    done
    for burst in $bursts; do
      for ((i = 0; i < burst_points; i++)); do
        f=$((i % forms))
        inject "$burst" $((i * ${total[f]:-0} / burst_points)) "$f" || break
      done
    done
  fi

  # The session that lasted goes on: frames, then the edit and its undo are
  # still there.
  kept="-"
  if [ -z "$gave_up" ] && alive; then
    for f in 0 1 0; do action $((f % forms)); done
    xdotool mousemove "${view[@]}" key ctrl+s
    sleep 2
    saved=$(x_sum "$dir/project.corvane")
    xdotool key ctrl+z
    sleep 1
    xdotool key ctrl+s
    sleep 2
    undone=$(x_sum "$dir/project.corvane")
    if ! alive; then
      session_ended "the check after the sweep"
      kept="session ended during the check"
    elif [ "$saved" != "$opened" ] && [ "$saved" != "unreadable" ] && [ "$undone" = "$opened" ]; then
      kept="edit and undo kept"
    else
      kept="EDIT OR UNDO LOST"
      lost=$((lost + 1))
    fi
    kept="$kept (x sum: opened $opened, saved $saved, after undo $undone)"
  fi
  n_reports=$(reports)
  if alive; then
    kill -TERM "$PID" 2> /dev/null
    wait "$PID" 2> /dev/null
  fi
  kept_sessions=$recovered_total
  [[ $kept == "edit and undo kept"* ]] && kept_sessions=$((kept_sessions + 1))
  probe_text=""
  [ -n "$shim" ] && probe_text=" (and $probes probes measuring it)"
  line="$scenario: $allocs allocations per action${probe_text}; $done_points points, $refused_points with a refusal \
($refused_allocations allocations refused); sanitizer reports $n_reports; sessions $session, ended $ended_total \
($recovered_total with the edit in a recovery project)${gave_up:+, sweep stopped $gave_up}; $kept"
  echo "$line" | tee -a "$summary"
  for e in "${ended_where[@]}"; do echo "  ended: $e" | tee -a "$summary"; done
  by_recovery=""
  [ "$recovered_total" -gt 0 ] && by_recovery=" ($recovered_total by a recovery project)"
  echo "| $scenario | $allocs | $done_points${gave_up:+ (stopped $gave_up)} | $refused_points | $refused_allocations | \
$n_reports | $ended_total of $session | $kept_sessions of $session$by_recovery |" >> "$table"
  all_points=$((all_points + done_points))
  all_refused=$((all_refused + refused_points))
  all_reports=$((all_reports + n_reports))
  all_ended=$((all_ended + ended_total))
done
echo "total: ${#scenarios[@]} screens, $all_points points ($all_refused with a real refusal), sanitizer reports \
$all_reports, sessions ended $all_ended, edits or undos lost $lost (sessions ended without a recovery project \
holding the edit included)" | tee -a "$summary"
[ "$all_reports" -eq 0 ] && [ "$all_ended" -eq 0 ] && [ "$lost" -eq 0 ]
