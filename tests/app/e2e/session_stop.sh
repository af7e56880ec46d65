#!/usr/bin/env bash
# The program told to stop after its first frame, as a Linux desktop ending
# the user's session (SIGTERM) or a terminal closed under it (SIGHUP) does:
# the unsaved changes are written to a recovery project, no box is shown, a
# line on standard error says where they went, and the process ends by that
# signal (exit status 128 + its number, as without the program). Without
# unsaved changes nothing is written.
#
#   session_stop.sh PROGRAM DATA-FOLDER X11-TOOL
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 880 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 data=$(cd "$2" && pwd) tool=$(realpath "$3")
. "$(dirname "$0")/automation_run.sh" "$exe"
tmp=$E2E_TMP
title="Corvane 0.55.1"

# stop NAME SIGNAL VAR=value… [-- ARG…]: starts the program, waits for its
# window and a few painted frames, sends it the signal and waits for its end
# (at most 60 s); STATUS holds the exit status.
stop() {
  local name=$1 signal=$2
  shift 2
  e2e_prepare "$name" "$@"
  (cd "$tmp/$name" && exec env "${E2E_ENVS[@]}" "$E2E_EXE" "${E2E_ARGS[@]}") > "$tmp/$name/out.log" 2>&1 &
  local pid=$!
  # The first painted frame on the screen (the menu bar's fill), then a few
  # more: the session is rescued only once a frame was painted.
  "$tool" painted "$title" 750 15 f7f5f0 || e2e_fail "$name: no painted window"
  sleep 1
  kill -s "$signal" "$pid"
  STATUS=0
  local k
  for k in $(seq 600); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    e2e_fail "$name: still running after $signal"
    kill -KILL "$pid" 2> /dev/null || true
  fi
  wait "$pid" || STATUS=$?
}

# changed NAME SIGNAL STATUS: a CAD import at start, then the signal.
changed() {
  local name=$1 signal=$2 status=$3
  stop "$name" "$signal" CORVANE_IMPORT="$data/frame.step"
  local dir=$tmp/$name
  [ "$STATUS" -eq "$status" ] || e2e_fail "$name: exit status $STATUS, not $status"
  local recovery
  recovery=$(ls "$dir"/Corvane/projet-recuperation-*.corvane 2> /dev/null | head -n 1)
  [ -n "$recovery" ] || e2e_fail "$name: no recovery project in $(ls "$dir/Corvane" 2> /dev/null)"
  if [ -n "$recovery" ]; then
    /usr/bin/python3 - "$recovery" <<'PY' || e2e_fail "$name: the recovery project does not hold the import"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if doc["format_version"] == 2 and len(doc["segments"]) > 0 else 1)
PY
    grep -qxF "Corvane s'est arrêté : arrêt demandé ($signal)." "$dir/out.log" || e2e_fail "$name: what stopped it"
    grep -qxF -- "$recovery" "$dir/out.log" || e2e_fail "$name: standard error does not name $recovery"
  fi
  [ ! -e "$dir/zenity.log" ] || e2e_fail "$name: a box was shown: $(cat "$dir/zenity.log")"
  [ ! -e "$dir/Corvane/demarrage_erreur.log" ] || e2e_fail "$name: a start-up error log was written"
}

changed term SIGTERM 143
changed hup SIGHUP 129
# SIGINT is left out here: a job a script starts in the background begins
# with SIGINT ignored, and the program keeps a signal ignored at its start
# (the unit tests send it SIGINT).

# Nothing unsaved: nothing written, and nothing said of changes.
stop unchanged SIGTERM -- "$data/frame.corvane"
dir=$tmp/unchanged
[ "$STATUS" -eq 143 ] || e2e_fail "unchanged: exit status $STATUS"
! ls "$dir"/Corvane/*-recuperation-*.corvane > /dev/null 2>&1 || e2e_fail "unchanged: a recovery project was written"
grep -qxF "Corvane s'est arrêté : arrêt demandé (SIGTERM)." "$dir/out.log" || e2e_fail "unchanged: what stopped it"
! grep -q "modifications non enregistrées" "$dir/out.log" || e2e_fail "unchanged: it speaks of changes"
[ ! -e "$dir/zenity.log" ] || e2e_fail "unchanged: a box was shown"

[ "$E2E_FAILURES" -eq 0 ] || { for d in term hup unchanged; do echo "--- $d"; cat "$tmp/$d/out.log"; done; exit 1; }
echo "session stop: the unsaved changes written and named, no box, ended by the signal"
