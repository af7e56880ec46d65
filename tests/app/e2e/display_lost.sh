#!/usr/bin/env bash
# The connection to the display lost after the first frame (the X server
# closes it, as xkill does; Xlib calls that a fatal IO error and ends the
# process when its handler returns): the unsaved changes are written to a
# recovery project first, the box (a recording zenity stub) says what ended
# the session and where they went, the start-up log holds the message, and
# the exit code is 1. Without unsaved changes the box says only what ended it.
#
#   display_lost.sh PROGRAM DATA-FOLDER X11-TOOL
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 880 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 data=$(cd "$2" && pwd) tool=$(realpath "$3")
. "$(dirname "$0")/automation_run.sh" "$exe"
tmp=$E2E_TMP
title="Corvane 0.55.1"

# lose NAME VAR=value… [-- ARG…]: starts the program, waits for its window
# and a few painted frames, has the server drop its connection and waits for
# its end (at most 60 s); STATUS holds the exit code.
lose() {
  local name=$1
  e2e_prepare "$@"
  (cd "$tmp/$name" && exec env "${E2E_ENVS[@]}" "$E2E_EXE" "${E2E_ARGS[@]}") > "$tmp/$name/out.log" 2>&1 &
  local pid=$!
  echo "$pid" > "$tmp/$name/pid"  # the cleanup stops it if the script ends early
  # The first painted frame on the screen (the menu bar's fill), then a few
  # more: the session is rescued only once a frame was painted.
  "$tool" painted "$title" 750 15 f7f5f0 || e2e_fail "$name: no painted window"
  sleep 1
  "$tool" kill "$title" || e2e_fail "$name: the connection was not closed"
  STATUS=0
  local k
  for k in $(seq 600); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2> /dev/null; then
    e2e_fail "$name: still running after its display was lost"
    kill -KILL "$pid" 2> /dev/null || true
  fi
  wait "$pid" || STATUS=$?
  rm -f "$tmp/$name/pid"
}

# With unsaved changes: a CAD import at start.
lose changed CORVANE_IMPORT="$data/frame.step"
dir=$tmp/changed
[ "$STATUS" -eq 1 ] || e2e_fail "changed: exit code $STATUS"
recovery=$(ls "$dir"/Corvane/projet-recuperation-*.corvane 2> /dev/null | head -n 1)
[ -n "$recovery" ] || e2e_fail "changed: no recovery project in $(ls "$dir/Corvane" 2> /dev/null)"
if [ -n "$recovery" ]; then
  /usr/bin/python3 - "$recovery" <<'PY' || e2e_fail "changed: the recovery project does not hold the import"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if doc["format_version"] == 2 and len(doc["segments"]) > 0 else 1)
PY
fi
box=$dir/zenity.log
grep -qx -- "--title=Corvane — arrêt sur erreur" "$box" || e2e_fail "changed: box title: $(cat "$box" 2> /dev/null)"
grep -qx -- "--text=Corvane s'est arrêté sur une erreur." "$box" || e2e_fail "changed: box text"
grep -q "^Erreur : la connexion à l'affichage a été perdue" "$box" || e2e_fail "changed: what ended it"
grep -qx "Les modifications non enregistrées ont été écrites dans :" "$box" || e2e_fail "changed: no recovery line"
grep -qxF -- "$recovery" "$box" || e2e_fail "changed: the box does not name $recovery"
grep -q "^Erreur : la connexion à l'affichage a été perdue" "$dir/Corvane/demarrage_erreur.log" \
  || e2e_fail "changed: start-up log"

# Nothing unsaved: nothing written, and the box says nothing of it.
lose unchanged -- "$data/frame.corvane"
dir=$tmp/unchanged
[ "$STATUS" -eq 1 ] || e2e_fail "unchanged: exit code $STATUS"
! ls "$dir"/Corvane/*-recuperation-*.corvane > /dev/null 2>&1 || e2e_fail "unchanged: a recovery project was written"
grep -q "^Erreur : la connexion à l'affichage a été perdue" "$dir/zenity.log" || e2e_fail "unchanged: what ended it"
! grep -q "modifications non enregistrées" "$dir/zenity.log" || e2e_fail "unchanged: the box speaks of changes"

[ "$E2E_FAILURES" -eq 0 ] || exit 1
echo "display lost: the unsaved changes written and named, exit code 1"
