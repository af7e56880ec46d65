#!/usr/bin/env bash
# The failure path without a reachable display: the program relaunches itself
# once, both copies show their box (recorded by a stub zenity), the log holds
# the long message and the exit code is 1. Without any display name there is
# no box at all.
set -euo pipefail
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/data"
cat > "$tmp/bin/zenity" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >> "$ZENITY_LOG"
printf '%s\n' '--- box' >> "$ZENITY_LOG"
STUB
chmod +x "$tmp/bin/zenity"

fail() { echo "FAIL $*"; exit 1; }

status=0
env -u WAYLAND_DISPLAY -u CORVANE_RENDERER -u CORVANE_FALLBACK DISPLAY=:9987 PATH="$tmp/bin:$PATH" \
  ZENITY_LOG="$tmp/zenity.log" LOCALAPPDATA="$tmp/data" timeout 280 "$exe" > "$tmp/out.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "exit code $status"

log="$tmp/data/Corvane/demarrage_erreur.log"
[ -f "$log" ] || fail "no demarrage_erreur.log"
first=$(head -n 1 "$log")
[ "$first" = "Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu gpu." ] || fail "log: $first"
grep -q "^Première erreur (OpenGL) : " "$log" || fail "log without the first error"
[ "$(tail -n 1 "$log")" = "Vérifier que les pilotes graphiques de la machine sont installés." ] || fail "log advice"

# Two boxes: the relaunched copy's short message first, then the long one.
[ "$(grep -c -- '--- box' "$tmp/zenity.log")" -eq 2 ] || fail "boxes: $(cat "$tmp/zenity.log")"
texts=$(grep -- '--text=' "$tmp/zenity.log")
[ "$(echo "$texts" | sed -n 1p)" = "--text=Corvane n'a pas pu démarrer." ] || fail "first box: $texts"
[ "$(echo "$texts" | sed -n 2p)" = "--text=Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu gpu." ] \
  || fail "second box: $texts"
grep -q -- "^--title=Corvane — échec du démarrage$" "$tmp/zenity.log" || fail "box title"
grep -q "^Détails enregistrés dans :$" "$tmp/zenity.log" || fail "log path label"
[ "$(grep -c 'Échec du démarrage' "$tmp/out.log")" -eq 2 ] || fail "logger lines: $(cat "$tmp/out.log")"

# No display name at all: no box, the message on stderr, still code 1.
rm -f "$tmp/zenity.log"
status=0
env -u WAYLAND_DISPLAY -u DISPLAY -u CORVANE_RENDERER -u CORVANE_FALLBACK PATH="$tmp/bin:$PATH" \
  ZENITY_LOG="$tmp/zenity.log" LOCALAPPDATA="$tmp/data" timeout 280 "$exe" > "$tmp/out2.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "exit code without display: $status"
[ ! -e "$tmp/zenity.log" ] || fail "a box was shown without a display"
grep -q "Corvane — échec du démarrage" "$tmp/out2.log" || fail "no message on stderr"
echo "startup failure: relaunched once, log written, exit code 1"
