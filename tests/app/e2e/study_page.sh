#!/usr/bin/env bash
# The configuration study run at start, the trade-off window opened once its
# result is in and the study page written as "etude.html": the page carries
# a fixed name and time, so two runs write the same bytes.
set -uo pipefail
exe=$1
data=$(realpath "$2")
. "$(dirname "$0")/automation_run.sh" "$exe"

for run in one two; do
  mkdir -p "$E2E_TMP/$run"
  cp "$data/frame.corvane" "$E2E_TMP/$run/"
  run_corvane "$run" CORVANE_STUDY=1 CORVANE_TRADEOFF=1 CORVANE_EXPORT=out CORVANE_SCREENSHOT=out/s.ppm \
    CORVANE_SCREENSHOT_DELAY_S=2 -- frame.corvane
  [ "$E2E_STATUS" -eq 0 ] || { e2e_fail "$run: exit code $E2E_STATUS"; show_log "$run"; }
  [ -s "$E2E_TMP/$run/out/etude.html" ] || e2e_fail "$run: no etude.html"
done
cmp -s "$E2E_TMP/one/out/etude.html" "$E2E_TMP/two/out/etude.html" || e2e_fail "the two pages differ"
grep -q "2026-08-10T00:00:00" "$E2E_TMP/one/out/etude.html" || e2e_fail "the page lacks its fixed time"

e2e_passed || exit 1
echo "study page: $(stat -c %s "$E2E_TMP/one/out/etude.html") bytes, identical over two runs"
