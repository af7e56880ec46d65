#!/usr/bin/env bash
# Runs the full test suites on a busy machine: beside one spinning process per
# processor, N times each, one after the other, and prints a table of the
# runs (suite, load average during the run, time, result).
#
#   tools/busy_suites.sh N [linux|windows|both]      (default: linux)
#
# linux:   ctest --test-dir build -j <processors>, as ./test.sh runs it
#          (CORVANE_BUILD_DIR changes the folder);
# windows: ctest --test-dir build-windows -j <processors> under Wine, as
#          ./build-windows.sh --test runs it: one Wine server for the whole
#          run (CORVANE_WINDOWS_BUILD_DIR, CORVANE_WINEPREFIX as there).
# Nothing is built: the build folders must hold a finished build (./test.sh,
# ./build-windows.sh). With both, each round runs the Linux suite, then the
# Windows one.
#
# The spinners are stopped when the script ends, also on Ctrl+C or an error.
# Each run's ctest output is kept in the folder named at the end
# (CORVANE_BUSY_LOGS to choose it). Exit code 0 when every run passed.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 N [linux|windows|both]" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
runs=$1
which=${2:-linux}
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
case $which in linux | windows | both) ;; *) usage ;; esac

jobs=$(nproc 2> /dev/null || echo 2)
linux_build=${CORVANE_BUILD_DIR:-build}
windows_build=${CORVANE_WINDOWS_BUILD_DIR:-build-windows}
suites=()
[ "$which" != windows ] && suites+=(linux)
[ "$which" != linux ] && suites+=(windows)
for suite in "${suites[@]}"; do
  dir=$linux_build
  [ "$suite" = windows ] && dir=$windows_build
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "busy_suites: no test build in $dir (build it first: ./test.sh or ./build-windows.sh)" >&2
    exit 2
  fi
done

logs=${CORVANE_BUSY_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/busy_suites.XXXXXX")}
mkdir -p "$logs"

# ---- the spinners, and what stops them
spinners=()
sampler=""
suite_run=""
wine_started=0
stop_all() {
  local pid
  # A suite still running (stopped early): its ctest and the tests it runs,
  # the whole session, since a test run under timeout has a group of its own.
  if [ -n "$suite_run" ]; then
    pkill -TERM -s "$suite_run" 2> /dev/null
    wait "$suite_run" 2> /dev/null
    suite_run=""
  fi
  for pid in "${spinners[@]}"; do kill "$pid" 2> /dev/null; done
  for pid in "${spinners[@]}"; do wait "$pid" 2> /dev/null; done
  spinners=()
  if [ -n "$sampler" ]; then
    kill "$sampler" 2> /dev/null
    wait "$sampler" 2> /dev/null
    sampler=""
  fi
  if [ "$wine_started" = 1 ]; then
    /usr/lib/wine/wineserver64 -k 2> /dev/null || true
    wine_started=0
  fi
}
trap stop_all EXIT
trap 'echo "busy_suites: interrupted" >&2; exit 130' INT
trap 'exit 143' TERM

for _ in $(seq "$jobs"); do
  ( trap - INT TERM; while :; do :; done ) &
  spinners+=("$!")
done
echo "busy_suites: $jobs spinning processes started; logs in $logs"

# ---- one run
# The 1-minute load average, read every 5 s while a run lasts, into FILE.
sample_load() {
  while :; do
    cut -d' ' -f1 /proc/loadavg >> "$1"
    sleep 5
  done
}

# ctest with the arguments given, in a session of its own (stopped whole by
# stop_all), waited for so that Ctrl+C and a TERM are handled at once.
run_ctest() {
  setsid ctest "$@" &
  suite_run=$!
  local status=0
  wait "$suite_run" || status=$?
  suite_run=""
  return "$status"
}

rows=()
failed_runs=0
run_suite() {  # SUITE ROUND
  local suite=$1 round=$2 log=$logs/$1-$2.log loads=$logs/$1-$2.load
  local dir=$linux_build status=0
  : > "$loads"
  sample_load "$loads" &
  sampler=$!
  local start=$SECONDS
  if [ "$suite" = linux ]; then
    run_ctest --test-dir "$dir" --output-on-failure -j "$jobs" > "$log" 2>&1 || status=$?
  else
    dir=$windows_build
    export WINEPREFIX=${CORVANE_WINEPREFIX:-$HOME/.cache/corvane/wine-tests}
    ./tools/windows/wine-run.sh cmd /c exit 0 > /dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -p600 2> /dev/null || true
    wine_started=1
    run_ctest --test-dir "$dir" --output-on-failure -j "$jobs" > "$log" 2>&1 || status=$?
    /usr/lib/wine/wineserver64 -k 2> /dev/null || true
    wine_started=0
  fi
  local took=$((SECONDS - start))
  kill "$sampler" 2> /dev/null
  wait "$sampler" 2> /dev/null
  sampler=""
  cut -d' ' -f1 /proc/loadavg >> "$loads"

  local load result names total failed
  load=$(awk '{ s += $1; if ($1 > m) m = $1; n++ } END { if (n) printf "%.1f (max %.1f)", s / n, m }' "$loads")
  # "100% tests passed, 0 tests failed out of 1265"
  read -r failed total < <(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
  if [ -z "${total:-}" ]; then
    result="no summary (ctest exit code $status)"
    failed_runs=$((failed_runs + 1))
  else
    result="$((total - failed))/$total passed"
    if [ "$failed" -gt 0 ] || [ "$status" -ne 0 ]; then
      failed_runs=$((failed_runs + 1))
      names=$(sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\) (.*)$/\1/p' "$log" | paste -sd ' ' -)
      result="$result, $failed failed: ${names:-see $log}"
    fi
  fi
  rows+=("$suite $round|$load|$((took / 60)) min $((took % 60)) s|$result")
  echo "busy_suites: $suite $round: $result (${took} s, load $load)"
}

for round in $(seq "$runs"); do
  for suite in "${suites[@]}"; do run_suite "$suite" "$round"; done
done
stop_all

# ---- the table
echo
echo "| suite | load average (1 min) during the run | time | result |"
echo "|---|---|---|---|"
for row in "${rows[@]}"; do
  IFS='|' read -r suite load took result <<< "$row"
  echo "| $suite | $load | $took | $result |"
done
echo
echo "$jobs spinning processes beside each run; ctest -j $jobs; logs in $logs"
[ "$failed_runs" -eq 0 ]
