#!/usr/bin/env bash
# The repaint log of CORVANE_DEBUG_REPAINT: an idle window falls idle (no
# frame is drawn any more once it has settled), and while a solve runs the
# window is redrawn for it (the intake asks for frames while a job runs),
# then falls idle again once the result is in. Only what holds on any machine
# is checked: no rate and no duration (the repaint rate is a benchmark's
# business); every wait is a poll with a generous bound.
set -uo pipefail
exe=$1
write_lattice=$2
. "$(dirname "$0")/automation_run.sh" "$exe"

# The logged lines as "seconds count in-solve": the time of the line, the
# pass counter, and whether a running job asked for the frame.
passes() {
  /usr/bin/python3 - "$1" <<'PY'
import re, sys, datetime
try:
    lines = open(sys.argv[1], encoding="utf-8", errors="replace").readlines()
except OSError:
    lines = []
for line in lines:
    m = re.match(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\] \[corvane::app\] \[info\] ui passes: (\d+), causes: (.*)$", line.strip())
    if m:
        t = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
        print(f"{t:.3f} {m.group(2)} {1 if 'job running' in m.group(3) else 0}")
PY
}

# wait_until_quiet NAME QUIET BOUND: polls the log of run NAME every half
# second until it holds a line and no new line came for QUIET seconds (the
# log writes a line at most every 2 s, and only when a frame is drawn), at
# most BOUND seconds; true when the window fell quiet so.
wait_until_quiet() {
  local name=$1 quiet_for=$2 bound=$3 lines=0 now quiet=0 k runner
  for k in $(seq $((bound * 2))); do
    sleep 0.5
    now=$(passes "$E2E_TMP/$name/out.log" | wc -l)
    if [ "$now" -gt "$lines" ]; then
      lines=$now
      quiet=0
    else
      quiet=$((quiet + 1))
    fi
    [ "$lines" -gt 0 ] && [ "$quiet" -ge $((quiet_for * 2)) ] && return 0
    # A run that has ended (or never started) logs nothing more: stop waiting.
    runner=$(cat "$E2E_TMP/$name/runner" 2> /dev/null)
    [ -n "$runner" ] && kill -0 "$runner" 2> /dev/null || return 1
  done
  return 1
}

# ---- idle: the first frame is logged, then the window falls idle.
start_corvane idle CORVANE_DEBUG_REPAINT=1 CORVANE_LOG=info
if ! wait_until_quiet idle 6 180; then
  e2e_fail "idle: the window did not fall idle (no 6 s without a frame within 180 s): '$(passes "$E2E_TMP/idle/out.log" | tr '\n' ' ')'"
  show_log idle
fi
stop_corvane idle
idle=$(passes "$E2E_TMP/idle/out.log")
first=$(echo "$idle" | head -n 1 | cut -d' ' -f2)
last=$(echo "$idle" | tail -n 1 | cut -d' ' -f2)
[ "$first" = "1" ] || { e2e_fail "idle: the first frame was not logged ('$idle')"; show_log idle; }

# ---- a solve of a lattice, drawn as wires (lighter to draw than its
# 22,800 tubes): redrawn while the job runs, idle again once its result is
# in.
mkdir -p "$E2E_TMP/solve"
"$write_lattice" "$E2E_TMP/solve/lattice.corvane" 20 || e2e_fail "the lattice project could not be written"
start_corvane solve CORVANE_DEBUG_REPAINT=1 CORVANE_LOG=info CORVANE_AUTOSOLVE=1 CORVANE_WIREFRAME=1 \
  -- lattice.corvane
if ! wait_until_quiet solve 6 600; then
  e2e_fail "solve: the window did not fall idle after the solve (no 6 s without a frame within 600 s)"
  show_log solve
fi
stop_corvane solve
solve=$(passes "$E2E_TMP/solve/out.log")
running=$(echo "$solve" | awk '$3 == 1' | grep -c .)
after=$(echo "$solve" | awk '$3 == 1 { seen = 1; next } seen' | grep -c .)
# A line is written on a frame, at most every 2 s: the first frame already
# finds the job running, and a solve of the 20-lattice (over 10 s on a busy
# 8-core machine, several seconds on a fast one) keeps the frames coming
# until at least one more line, written on a frame the job asked for.
if [ "$running" -lt 2 ]; then
  e2e_fail "solve: fewer than two lines on frames asked for by the running job ('$(echo "$solve" | tr '\n' ' ')')"
  show_log solve
fi

e2e_passed || exit 1
echo "repaint log: idle after $last passes; during the solve $running line(s) asked for by the running job," \
  "$after after it, then idle"
