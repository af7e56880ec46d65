#!/usr/bin/env bash
# The program told to stop after its first frame, as a Linux desktop ending
# the user's session (SIGTERM) or a terminal closed under it (SIGHUP) does:
# the unsaved changes are written to a recovery project, no box is shown, a
# line on standard error says where they went, and the process ends by that
# signal (exit status 128 + its number, as without the program). Without
# unsaved changes nothing is written. So it goes too while a file dialog
# holds the frame (the dialog's process is ended with the program) and
# while an animation's file is being encoded. With a Vulkan driver manifest,
# also when the window is the copy relaunched on the other renderer: the
# signal sent to the program started goes on to the copy, which writes the
# changes and ends by it, and the program started ends as the copy did; so
# it ends too when the signal is sent to the copy itself, as a desktop or a
# task manager sends it to the window's own process, and shows no start-up
# failure: the window had started.
#
#   session_stop.sh PROGRAM DATA-FOLDER X11-TOOL [VULKAN-ICD-MANIFEST]
set -euo pipefail
if [ "${1:-}" != "--inside" ]; then
  exec timeout 1180 bash "$(dirname "$0")/with_xvfb.sh" bash "$0" --inside "$@"
fi
shift
exe=$1 data=$(cd "$2" && pwd) tool=$(realpath "$3") icd=${4:-}
. "$(dirname "$0")/automation_run.sh" "$exe"
tmp=$E2E_TMP
title="Corvane 0.55.1"

# launch NAME VAR=value… [-- ARG…]: starts the program in the background,
# waits for its window and a few painted frames; its number in PID.
launch() {
  local name=$1
  shift
  e2e_prepare "$name" "$@"
  (cd "$tmp/$name" && exec env "${E2E_ENVS[@]}" "$E2E_EXE" "${E2E_ARGS[@]}") > "$tmp/$name/out.log" 2>&1 &
  PID=$!
  echo "$PID" > "$tmp/$name/pid"  # the cleanup stops it if the script ends early
  # The first painted frame on the screen (the menu bar's fill), then a few
  # more: the session is rescued only once a frame was painted.
  "$tool" painted "$title" 750 15 f7f5f0 || e2e_fail "$name: no painted window"
  sleep 1
}

# end_by NAME SIGNAL [TARGET]: sends the program (or the process TARGET) the
# signal and waits for the program's end (at most 60 s); STATUS holds its
# exit status.
end_by() {
  local name=$1 signal=$2 target=${3:-$PID}
  kill -s "$signal" "$target"
  STATUS=0
  local k
  for k in $(seq 600); do
    kill -0 "$PID" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$PID" 2> /dev/null; then
    e2e_fail "$name: still running after $signal"
    kill -KILL "$PID" 2> /dev/null || true
  fi
  wait "$PID" || STATUS=$?
  rm -f "$tmp/$name/pid"
}

# stop NAME SIGNAL VAR=value… [-- ARG…]: launch, then end_by.
stop() {
  local name=$1 signal=$2
  shift 2
  launch "$name" "$@"
  end_by "$name" "$signal"
}

# recovered NAME STEM: the recovery project of run NAME (STEM-recuperation-…)
# in RECOVERY, holding SEGMENTS segments at least, and named on standard error.
recovered() {
  local name=$1 stem=$2 segments=$3
  local dir=$tmp/$name
  RECOVERY=$(ls "$dir"/Corvane/"$stem"-recuperation-*.corvane 2> /dev/null | head -n 1 || true)
  if [ -z "$RECOVERY" ]; then
    e2e_fail "$name: no recovery project in $(ls "$dir/Corvane" 2> /dev/null)"
    return
  fi
  /usr/bin/python3 - "$RECOVERY" "$segments" <<'PY' || e2e_fail "$name: the recovery project does not hold the changes"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if doc["format_version"] == 2 and len(doc["segments"]) >= int(sys.argv[2]) else 1)
PY
  grep -qxF -- "$RECOVERY" "$dir/out.log" || e2e_fail "$name: standard error does not name $RECOVERY"
  ! grep -q "ne répondait plus" "$dir/out.log" || e2e_fail "$name: told as not responding"
}

# changed NAME SIGNAL STATUS: a CAD import at start, then the signal.
changed() {
  local name=$1 signal=$2 status=$3
  stop "$name" "$signal" CORVANE_IMPORT="$data/frame.step"
  local dir=$tmp/$name
  [ "$STATUS" -eq "$status" ] || e2e_fail "$name: exit status $STATUS, not $status"
  recovered "$name" projet 1
  grep -qxF "Corvane s'est arrêté : arrêt demandé ($signal)." "$dir/out.log" || e2e_fail "$name: what stopped it"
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

# A file dialog open: Ctrl+S on an imported project without a file opens
# the save dialog, whose stand-in for zenity notes its number and stays
# open. The frame waits on it; the signal writes the changes all the same
# and the dialog's process ends with the program.
mkdir -p "$tmp/held_bin"
cat > "$tmp/held_bin/zenity" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >> "$E2E_RUN_DIR/zenity.log"
[ "$1" = "--file-selection" ] || exit 1
echo $$ > "$E2E_RUN_DIR/dialog.pid"
exec sleep 600
STUB
chmod +x "$tmp/held_bin/zenity"

# gone PID: the process ended (or is dead, not yet reaped) within 20 s.
gone() {
  local k
  for k in $(seq 200); do
    [ -e "/proc/$1" ] || return 0
    grep -q ') [ZX] ' "/proc/$1/stat" 2> /dev/null && return 0
    sleep 0.1
  done
  return 1
}

dialog() {
  local name=$1 signal=$2 status=$3
  launch "$name" CORVANE_IMPORT="$data/frame.step" PATH="$tmp/held_bin:$E2E_TMP/bin:$PATH"
  local dir=$tmp/$name wid k
  wid=$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)
  xdotool mousemove --window "$wid" 700 500
  xdotool key ctrl+s
  for k in $(seq 1200); do
    [ -s "$dir/dialog.pid" ] && break
    sleep 0.1
  done
  [ -s "$dir/dialog.pid" ] || e2e_fail "$name: the save dialog did not open"
  end_by "$name" "$signal"
  [ "$STATUS" -eq "$status" ] || e2e_fail "$name: exit status $STATUS, not $status"
  recovered "$name" projet 1
  grep -qxF "Corvane s'est arrêté : arrêt demandé ($signal)." "$dir/out.log" || e2e_fail "$name: what stopped it"
  grep -qx -- "--save" "$dir/zenity.log" 2> /dev/null || e2e_fail "$name: not the save dialog"
  ! grep -qx -- "--error" "$dir/zenity.log" || e2e_fail "$name: a box was shown"
  if [ -s "$dir/dialog.pid" ]; then
    gone "$(cat "$dir/dialog.pid")" || e2e_fail "$name: the dialog's process is still running"
  fi
}

dialog dialog_term SIGTERM 143
dialog dialog_hup SIGHUP 129

# An animation's file made on a job of its own while the frames go on: the
# signal, sent as soon as the repaint log shows the encoding under way (or,
# on a machine fast enough to miss it, once the file is there), writes the
# changes at once. The project is mirrored at start: changes unsaved.
mkdir -p "$tmp/gif"
cp "$data/frame.corvane" "$tmp/gif/"
original=$(/usr/bin/python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["segments"]))' \
  "$data/frame.corvane")
launch gif CORVANE_MIRROR=xy CORVANE_AUTOSOLVE=1 CORVANE_EXPORT=out CORVANE_CAPTURE=gif CORVANE_DEBUG_REPAINT=1 \
  CORVANE_LOG=info -- frame.corvane
for k in $(seq 3000); do
  grep -q "animation encoding" "$tmp/gif/out.log" && break
  [ -e "$tmp/gif/out/animation.gif" ] && break
  sleep 0.1
done
grep -q "animation encoding" "$tmp/gif/out.log" || echo "gif: the encoding was over before the repaint log showed it"
end_by gif SIGTERM
[ "$STATUS" -eq 143 ] || e2e_fail "gif: exit status $STATUS, not 143"
recovered gif frame $((original + 1))
grep -qxF "Corvane s'est arrêté : arrêt demandé (SIGTERM)." "$tmp/gif/out.log" || e2e_fail "gif: what stopped it"

runs="term hup unchanged dialog_term dialog_hup gif"

# The relaunch: an OpenGL that cannot give 3.3 fails the program started,
# which runs a copy of itself on Vulkan and waits for it; the window is the
# copy's. SIGTERM to the program started reaches the copy: the changes are
# written and named once, by the copy, which ends by the signal, and so
# does the program started. No box, no start-up log.
# relaunched NAME SIGNAL STATUS WHOM: the window a copy relaunched on
# Vulkan, the signal sent to the program started (WHOM "launcher") or to the
# copy itself ("copy").
relaunched() {
  local name=$1 signal=$2 status=$3 whom=$4
  runs="$runs $name"
  launch "$name" CORVANE_IMPORT="$data/frame.step" MESA_GL_VERSION_OVERRIDE=3.0 VK_ICD_FILENAMES="$icd"
  local dir=$tmp/$name copy
  copy=$(cat "/proc/$PID/task/$PID/children" 2> /dev/null | tr -s ' ' '\n' | head -n 1 || true)
  [ -n "$copy" ] || e2e_fail "$name: the program started waits for no copy"
  grep -q "Échec du démarrage (opengl) : " "$dir/out.log" || e2e_fail "$name: OpenGL did not fail"
  if [ "$whom" = copy ] && [ -n "$copy" ]; then
    end_by "$name" "$signal" "$copy"
  else
    end_by "$name" "$signal"
  fi
  [ "$STATUS" -eq "$status" ] || e2e_fail "$name: exit status $STATUS, not $status"
  if [ -n "$copy" ]; then
    gone "$copy" || e2e_fail "$name: the copy is still running"
  fi
  recovered "$name" projet 1
  [ "$(grep -cxF "Corvane s'est arrêté : arrêt demandé ($signal)." "$dir/out.log")" -eq 1 ] \
    || e2e_fail "$name: what stopped it is not said once"
  [ "$( (ls "$dir"/Corvane/projet-recuperation-*.corvane 2> /dev/null || true) | wc -l)" -eq 1 ] \
    || e2e_fail "$name: recovery projects: $(ls "$dir/Corvane")"
  [ ! -e "$dir/zenity.log" ] || e2e_fail "$name: a box was shown: $(cat "$dir/zenity.log")"
  [ ! -e "$dir/Corvane/demarrage_erreur.log" ] || e2e_fail "$name: a start-up error log was written"
  ! grep -q "n'a pas pu démarrer" "$dir/out.log" || e2e_fail "$name: told as a failed start"
}

if [ -n "$icd" ]; then
  relaunched relaunch SIGTERM 143 launcher
  relaunched copy_term SIGTERM 143 copy
  relaunched copy_hup SIGHUP 129 copy
  # The copy killed outright once its window had started (which says so to
  # the program started): nothing can be written, but nothing failed to
  # start either; the program started ends as the copy did.
  runs="$runs copy_kill"
  launch copy_kill MESA_GL_VERSION_OVERRIDE=3.0 VK_ICD_FILENAMES="$icd"
  dir=$tmp/copy_kill
  copy=$(cat "/proc/$PID/task/$PID/children" 2> /dev/null | tr -s ' ' '\n' | head -n 1 || true)
  if [ -z "$copy" ]; then
    e2e_fail "copy_kill: the program started waits for no copy"
  else
    end_by copy_kill SIGKILL "$copy"
    [ "$STATUS" -eq 137 ] || e2e_fail "copy_kill: exit status $STATUS, not 137"
    [ ! -e "$dir/zenity.log" ] || e2e_fail "copy_kill: a box was shown: $(cat "$dir/zenity.log")"
    [ ! -e "$dir/Corvane/demarrage_erreur.log" ] || e2e_fail "copy_kill: a start-up error log was written"
  fi
fi
[ "$E2E_FAILURES" -eq 0 ] || { for d in $runs; do echo "--- $d"; cat "$tmp/$d/out.log"; done; exit 1; }
echo "session stop: the unsaved changes written and named, no box, ended by the signal; a file dialog open and an"
echo "animation being encoded do not keep them from being written${icd:+; the relaunched copy told by the program started or by itself, the program started ending as it did}"
