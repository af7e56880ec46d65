#!/usr/bin/env bash
# Frame rates of the real program's 3D view on generated lattices, measured
# the way a user sees them: the program runs on a private Xvfb screen with
# its repaint log (CORVANE_DEBUG_REPAINT=1, CORVANE_LOG=info), the view is
# orbited with the middle button through xdotool, and the frames are counted
# twice: by the log's pass counter and by watching the view's pixels change
# (tools/frame_watch.cpp, built here).
#
#   tools/view_rates.sh BUILD_DIR [gl|gpu] [ROW…]
#
# Rows (all by default):
#   vol6k wire6k def6k anim6k vol16k wire16k vol50k intake26k
#   hover26k hover50k modal26k modal50k study26k
# A lattice of N × N × N joints has 3 N² (N − 1) segments in four elements
# each: N = 13 gives 6,084, 18 gives 16,524, 21 gives 26,460, 26 gives 50,700.
# "def6k" and "anim6k" solve the 6,084-segment lattice first (von Mises
# colours, deformed); "anim6k" animates it without orbiting; "intake26k"
# orbits all through the solve of the 26,460-segment lattice and reports the
# longest time without a new frame (the freeze when the results arrive) and
# the frame times after it. The "hover" rows move the pointer over the view
# (no button) all through the solve of the 26,460- or the 50,700-segment
# lattice (modal26k, modal50k: the modal analysis by the iterative method; study26k: the
# configuration study) and for DURATION seconds after the result arrived, and
# report every time between two frames longer than 0.25 s from the repaint
# log's debug lines (the longest first), so a freeze on arrival shows to the
# millisecond.
#
# Each row prints: the frames per second from the log and from the pixels,
# the median and longest time between two new frames, and the load average.
# DURATION (seconds of orbit per row, 10 by default) and KEEP=1 (keep the
# run folders) come from the environment.
set -uo pipefail
build=$(realpath "$1")
renderer=${2:-gl}
shift $(($# >= 2 ? 2 : 1))
rows=("$@")
[ ${#rows[@]} -eq 0 ] && rows=(vol6k wire6k def6k anim6k vol16k wire16k vol50k intake26k)
duration=${DURATION:-10}
exe=$build/src/app/corvane
write_lattice=$(find "$build" -name write_lattice -type f -perm -u+x | head -n 1)
[ -x "$exe" ] && [ -n "$write_lattice" ] || { echo "corvane or write_lattice not built in $build" >&2; exit 2; }

tmp=$(mktemp -d)
server=""
cleanup() {
  [ -n "${program:-}" ] && kill -TERM "$program" 2> /dev/null
  [ -n "$server" ] && kill "$server" 2> /dev/null
  wait 2> /dev/null
  [ "${KEEP:-0}" = 1 ] && echo "run folders kept in $tmp" || rm -rf "$tmp"
}
trap cleanup EXIT
c++ -O2 -o "$tmp/frame_watch" "$(dirname "$0")/frame_watch.cpp" -lX11 || exit 2

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3> "$tmp/display" 2> "$tmp/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$tmp/display")"

renderer_env=()
if [ "$renderer" = gpu ]; then
  icd=$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2> /dev/null | head -n 1)
  renderer_env=(CORVANE_RENDERER=gpu VK_ICD_FILENAMES="$icd")
fi

# The view of the 1500 × 950 window with the default panels spans x 312…1180
# and y 60…924: its centre, and the square watched around it.
cx=746 cy=492
watch_rect=(596 342 300 300)

lattice() {
  local n=$1 path=$tmp/lattice$1.corvane
  [ -f "$path" ] || "$write_lattice" "$path" "$n" || { echo "write_lattice $n failed" >&2; exit 1; }
  echo "$path"
}

# The log lines "seconds count" of the pass counter in FILE.
passes() {
  /usr/bin/python3 - "$1" <<'PY'
import re, sys, datetime
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\] \[corvane::app\] \[info\] ui passes: (\d+)", line.strip())
    if m:
        t = datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
        print(f"{t:.3f} {m.group(2)}")
PY
}

# CPU time (clock ticks) of the program's interface thread, or of the whole
# program with "all".
ticks() {
  local stat=/proc/$program/stat
  [ "${1:-}" = all ] || stat=/proc/$program/task/$program/stat
  awk '{ print $14 + $15 }' "$stat" 2> /dev/null || echo 0
}

# Waits until the interface thread (or the whole program, "all") has used
# no CPU for 3 s, at most LIMIT seconds.
wait_idle() {
  local limit=$1 which=${2:-main} waited=0 before after
  while [ "$waited" -lt "$limit" ]; do
    before=$(ticks "$which")
    sleep 3
    after=$(ticks "$which")
    [ "$after" -le "$((before + 2))" ] && return 0
    waited=$((waited + 3))
  done
  echo "not idle after $limit s" >&2
  return 1
}

orbit() {
  local seconds=$1 end
  xdotool mousemove "$cx" "$cy" mousedown 2
  end=$(($(date +%s%N) + seconds * 1000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    xdotool mousemove_relative -- 6 0 sleep 0.01 mousemove_relative -- 6 0 sleep 0.01
  done
  xdotool mouseup 2
}

# Frames per second from the log lines between two times, the pixel watch
# and the load average.
report() {
  local name=$1 t0=$2 t1=$3 watch=$4 log=$5
  local log_rate pixel
  log_rate=$(passes "$log" | awk -v a="$t0" -v b="$t1" '$1 >= a && $1 <= b { if (!n++) { s = $1; c = $2 } e = $1; d = $2 }
    END { if (n >= 2 && e > s) printf "%.2f", (d - c) / (e - s); else printf "n/a" }')
  pixel=$(/usr/bin/python3 - "$watch" <<'PY'
import sys, statistics
times = [float(l.split()[1]) for l in open(sys.argv[1]) if l.startswith("change ")]
summary = [l for l in open(sys.argv[1]) if l.startswith("changes ")]
if len(times) < 2:
    print("frames/s (pixels) n/a"); sys.exit()
gaps = [b - a for a, b in zip(times, times[1:])]
print(f"frames/s (pixels) {(len(times) - 1) / (times[-1] - times[0]):.2f}, median frame {1000 * statistics.median(gaps):.0f} ms,"
      f" longest {1000 * max([times[0]] + gaps):.0f} ms")
PY
)
  printf '%-10s %-4s frames/s (log) %s, %s, memory %s, load %s\n' "$name" "$renderer" "$log_rate" "$pixel" \
    "$(memory)" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# The program's resident memory now and at its peak, MB.
memory() {
  awk '/^VmRSS/ { rss = $2 } /^VmHWM/ { hwm = $2 } END { printf "%.0f MB (peak %.0f MB)", rss / 1024, hwm / 1024 }' \
    "/proc/$program/status" 2> /dev/null
}

run_row() {
  local name=$1 n=$2 mode=$3
  shift 3
  local dir=$tmp/$name
  mkdir -p "$dir"
  local project
  project=$(lattice "$n")
  (cd "$dir" && exec env LOCALAPPDATA="$dir" CORVANE_NO_SPLASH=1 CORVANE_DEBUG_REPAINT=1 CORVANE_LOG=info \
    OMP_WAIT_POLICY=passive "${renderer_env[@]}" "$@" "$exe" "$project") > "$dir/out.log" 2>&1 &
  program=$!
  # The first frames, then the lattice fitted and still.
  for _ in $(seq 600); do grep -q "ui passes: 1," "$dir/out.log" 2> /dev/null && break; sleep 0.1; done
  case $mode in
    solve-orbit)
      for _ in $(seq 3000); do grep -q "job running" "$dir/out.log" && break; sleep 0.2; done
      wait_idle 1200 all
      ;;
    solve-still)
      for _ in $(seq 6000); do grep -q '"animation"' "$dir/out.log" && break; sleep 0.2; done
      sleep 5
      ;;
    intake | hover) ;;
    *) wait_idle 300 ;;
  esac
  local t0 t1
  t0=$(date +%s.%N)
  if [ "$mode" = hover ]; then
    # PERF=1: samples of the interface thread, with their times, for the run.
    local perf=""
    if [ "${PERF:-0}" = 1 ]; then
      perf record -q -F 250 -g -t "$program" -o "$dir/perf.data" > /dev/null 2>&1 &
      perf=$!
    fi
    # Circles of 120 px around the view's centre, 20 positions a turn, until
    # `duration` seconds after the first logged line without a running job.
    local seen_job=0 done_at="" k=0
    while kill -0 "$program" 2> /dev/null; do
      local x y
      x=$(awk -v k=$k -v c=$cx 'BEGIN { printf "%d", c + 120 * cos(k * 0.314159) }')
      y=$(awk -v k=$k -v c=$cy 'BEGIN { printf "%d", c + 120 * sin(k * 0.314159) }')
      xdotool mousemove "$x" "$y" sleep 0.02
      k=$((k + 1))
      local last
      last=$(grep "ui passes" "$dir/out.log" | tail -n 1)
      if grep -q "job running" <<< "$last"; then
        seen_job=1
      elif [ $seen_job = 1 ] && [ -z "$done_at" ]; then
        done_at=$(date +%s)
      fi
      [ -n "$done_at" ] && [ $(($(date +%s) - done_at)) -ge "$duration" ] && break
    done
    [ -n "$perf" ] && kill -INT "$perf" 2> /dev/null && wait "$perf" 2> /dev/null
    /usr/bin/python3 - "$dir/out.log" "$name" "$renderer" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(memory)" <<'PY'
import re, sys
gaps = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.search(r" (\d\d:\d\d:\d\d\.\d+)\] \[corvane::app\] \[debug\] ui pass gap: (\d+) ms", line)
    if m:
        gaps.append((int(m.group(2)), m.group(1)))
gaps.sort(reverse=True)
text = ", ".join(f"{g} ms at {t}" for g, t in gaps[:6]) or "none"
print(f"{sys.argv[2]:<10} {sys.argv[3]:<4} gaps over 0.25 s: {len(gaps)}; longest: {text}; memory {sys.argv[5]};"
      f" load {sys.argv[4]}")
PY
    kill -TERM "$program" 2> /dev/null
    wait "$program" 2> /dev/null
    program=""
    return
  fi
  if [ "$mode" = intake ]; then
    # Orbit all through the solve and `duration` seconds after the results
    # arrived (the first logged line without a running job after one with it).
    "$tmp/frame_watch" "${watch_rect[@]}" 3600 5 > "$dir/watch.txt" &
    local watcher=$! seen_job=0 done_at=""
    xdotool mousemove "$cx" "$cy" mousedown 2
    while kill -0 "$program" 2> /dev/null; do
      xdotool mousemove_relative -- 6 0 sleep 0.01 mousemove_relative -- 6 0 sleep 0.01
      local last
      last=$(grep "ui passes" "$dir/out.log" | tail -n 1)
      if grep -q "job running" <<< "$last"; then
        seen_job=1
      elif [ $seen_job = 1 ] && [ -z "$done_at" ]; then
        done_at=$(date +%s)
      fi
      [ -n "$done_at" ] && [ $(($(date +%s) - done_at)) -ge "$duration" ] && break
    done
    xdotool mouseup 2
    kill "$watcher" 2> /dev/null
    wait "$watcher" 2> /dev/null
    t1=$(date +%s.%N)
    /usr/bin/python3 - "$dir/watch.txt" "$name" "$renderer" "$(cut -d' ' -f1-3 /proc/loadavg)" "$(memory)" <<'PY'
import sys, statistics
times = [float(l.split()[1]) for l in open(sys.argv[1]) if l.startswith("change ")]
if len(times) < 3:
    print(f"{sys.argv[2]:<10} {sys.argv[3]:<4} too few frames seen"); sys.exit()
gaps = [b - a for a, b in zip(times, times[1:])]
k = max(range(len(gaps)), key=lambda i: gaps[i])
before, after = gaps[:k], gaps[k + 1:]
med = lambda g: f"{1000 * statistics.median(g):.0f} ms" if g else "n/a"
print(f"{sys.argv[2]:<10} {sys.argv[3]:<4} longest time without a frame {gaps[k]:.2f} s at {times[k]:.1f} s;"
      f" median frame before it {med(before)}, after it {med(after)} ({len(after)} frames); memory {sys.argv[5]};"
      f" load {sys.argv[4]}")
PY
    kill -TERM "$program" 2> /dev/null
    wait "$program" 2> /dev/null
    program=""
    return
  elif [ "${mode%-still}" != "$mode" ]; then
    "$tmp/frame_watch" "${watch_rect[@]}" "$duration" 5 > "$dir/watch.txt"
  else
    "$tmp/frame_watch" "${watch_rect[@]}" "$duration" 5 > "$dir/watch.txt" &
    local watcher=$!
    orbit "$duration"
    wait "$watcher"
  fi
  t1=$(date +%s.%N)
  report "$name" "$t0" "$t1" "$dir/watch.txt" "$dir/out.log"
  kill -TERM "$program" 2> /dev/null
  wait "$program" 2> /dev/null
  program=""
}

for row in "${rows[@]}"; do
  case $row in
    vol6k) run_row vol6k 13 orbit ;;
    wire6k) run_row wire6k 13 orbit CORVANE_WIREFRAME=1 ;;
    def6k) run_row def6k 13 solve-orbit CORVANE_AUTOSOLVE=1 ;;
    anim6k) run_row anim6k 13 solve-still CORVANE_AUTOSOLVE=1 CORVANE_ANIMATE=1 ;;
    vol16k) run_row vol16k 18 orbit ;;
    wire16k) run_row wire16k 18 orbit CORVANE_WIREFRAME=1 ;;
    vol50k) run_row vol50k 26 orbit ;;
    intake26k) run_row intake26k 21 intake CORVANE_AUTOSOLVE=1 ;;
    hover26k) run_row hover26k 21 hover CORVANE_AUTOSOLVE=1 CORVANE_LOG=info,corvane::app=debug ;;
    hover50k) run_row hover50k 26 hover CORVANE_AUTOSOLVE=1 CORVANE_LOG=info,corvane::app=debug ;;
    modal26k) run_row modal26k 21 hover CORVANE_MODAL=sparse CORVANE_LOG=info,corvane::app=debug ;;
    modal50k) run_row modal50k 26 hover CORVANE_MODAL=sparse CORVANE_LOG=info,corvane::app=debug ;;
    study26k) run_row study26k 21 hover CORVANE_STUDY=1 CORVANE_LOG=info,corvane::app=debug ;;
    *) echo "unknown row $row" >&2 ;;
  esac
done
