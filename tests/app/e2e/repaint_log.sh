#!/usr/bin/env bash
# The repaint log of CORVANE_DEBUG_REPAINT: an idle window is not redrawn,
# and during a solve the window is redrawn about every 50 ms (the intake's
# poll), which the logged pass counter shows.
set -uo pipefail
exe=$1
write_lattice=$2
. "$(dirname "$0")/automation_run.sh" "$exe"

# The logged lines as "seconds count in-solve": the time of the line, the
# pass counter, and whether a running job asked for the frame.
passes() {
  /usr/bin/python3 - "$1" <<'PY'
import re, sys, datetime
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\] \[corvane::app\] \[info\] ui passes: (\d+), causes: (.*)$", line.strip())
    if m:
        t = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
        print(f"{t:.3f} {m.group(2)} {1 if 'job running' in m.group(3) else 0}")
PY
}

# Idle for 6 s: only the first frames are drawn.
start_corvane idle CORVANE_DEBUG_REPAINT=1 CORVANE_LOG=info
sleep 6
stop_corvane idle
idle=$(passes "$E2E_TMP/idle/out.log")
first=$(echo "$idle" | head -n 1 | cut -d' ' -f2)
last=$(echo "$idle" | tail -n 1 | cut -d' ' -f2)
[ "$first" = "1" ] || { e2e_fail "idle: the first frame was not logged ('$idle')"; show_log idle; }
[ -n "$last" ] && [ "$last" -lt 20 ] || e2e_fail "idle: last logged count '$last' (expected below 20)"

# A solve of a lattice lasting several seconds. Its segments are hidden, so
# the count shows how often the window is redrawn rather than how long the
# software rasteriser takes to draw 11,520 tubes (about 100 ms a frame).
mkdir -p "$E2E_TMP/solve"
"$write_lattice" "$E2E_TMP/solve/lattice.corvane" 16 || e2e_fail "the lattice project could not be written"
hidden=$(/usr/bin/python3 -c 'import json, sys; print(",".join(json.load(open(sys.argv[1]))["segments"]))' \
  "$E2E_TMP/solve/lattice.corvane")
start_corvane solve CORVANE_DEBUG_REPAINT=1 CORVANE_LOG=info CORVANE_AUTOSOLVE=1 CORVANE_HIDE="$hidden" \
  -- lattice.corvane
# The solve ends when the window falls idle: no new line for 4 s (while it
# runs, a line comes about every 2 s).
lines=0
quiet=0
for k in $(seq 240); do
  sleep 0.5
  now=$(passes "$E2E_TMP/solve/out.log" | wc -l)
  if [ "$now" -gt "$lines" ]; then lines=$now; quiet=0; else quiet=$((quiet + 1)); fi
  [ "$lines" -gt 0 ] && [ "$quiet" -ge 8 ] && break
done
stop_corvane solve
solve=$(passes "$E2E_TMP/solve/out.log" | awk '$3 == 1')
if [ "$(echo "$solve" | grep -c .)" -lt 2 ]; then
  e2e_fail "solve: fewer than two lines logged while the solve ran; the solve was too short ('$solve')"
  show_log solve
else
  rate=$(echo "$solve" | awk 'NR == 1 { t0 = $1; n0 = $2 } { t1 = $1; n1 = $2 } END { printf "%.1f", (n1 - n0) / (t1 - t0) }')
  span=$(echo "$solve" | awk 'NR == 1 { t0 = $1 } { t1 = $1 } END { printf "%.1f", t1 - t0 }')
  awk -v r="$rate" 'BEGIN { exit !(r >= 10 && r <= 25) }' ||
    e2e_fail "solve: $rate passes per second over $span s (expected 10 to 25)"
fi

e2e_passed || exit 1
echo "repaint log: idle last count $last; solve ${rate} passes per second over ${span} s"
