#!/usr/bin/env bash
# The relaunch onto the other renderer. An OpenGL that cannot give 3.3 makes
# the first copy fail; the copy it relaunches runs on Vulkan (lavapipe, named
# by the ICD manifest given) and writes the screenshot: exit code 0, no log,
# no box. When Vulkan cannot start either (its driver manifest is missing),
# both copies fail: two boxes, short then long, the log holds the long
# message, exit code 1.
set -euo pipefail
exe=$1
icd=$2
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

run() {  # ICD-MANIFEST OUT-PREFIX
  local status=0
  env -u WAYLAND_DISPLAY -u CORVANE_RENDERER -u CORVANE_FALLBACK MESA_GL_VERSION_OVERRIDE=3.0 \
    VK_ICD_FILENAMES="$1" PATH="$tmp/bin:$PATH" ZENITY_LOG="$tmp/zenity.log" LOCALAPPDATA="$tmp/data" \
    CORVANE_NO_SPLASH=1 CORVANE_SCREENSHOT="$tmp/shot.ppm" CORVANE_SCREENSHOT_DELAY_S=0.2 \
    timeout 400 bash "$(dirname "$0")/with_xvfb.sh" "$exe" > "$2.out" 2> "$2.err" || status=$?
  echo "$status"
}

log="$tmp/data/Corvane/demarrage_erreur.log"

# 1. OpenGL fails, the relaunched copy runs on Vulkan.
status=$(run "$icd" "$tmp/one")
[ "$status" -eq 0 ] || fail "exit code $status: $(cat "$tmp/one.err")"
grep -q "Échec du démarrage (opengl) : " "$tmp/one.err" || fail "no OpenGL failure line on stderr: $(cat "$tmp/one.err")"
[ "$(grep -c 'Échec du démarrage' "$tmp/one.err")" -eq 1 ] || fail "failure lines: $(cat "$tmp/one.err")"
[ -f "$tmp/shot.ppm" ] || fail "no screenshot"
[ "$(head -c 16 "$tmp/shot.ppm" | tr '\n' ' ')" = "P6 1500 950 255 " ] || fail "screenshot header"
# The empty 3D view's fill of the default palette (control fill #F6F7FA), as on OpenGL.
centre=$(od -An -tx1 -j $((16 + (400 * 1500 + 600) * 3)) -N3 "$tmp/shot.ppm" | tr -d ' \n')  # clear of the empty model's hint
[ "$centre" = "f6f7fa" ] || fail "central area $centre"
[ ! -e "$log" ] || fail "a start-up log was written"
[ ! -e "$tmp/zenity.log" ] || fail "a box was shown: $(cat "$tmp/zenity.log")"

# 2. Vulkan cannot start either.
rm -f "$tmp/shot.ppm"
status=$(run "$tmp/missing_icd.json" "$tmp/two")
[ "$status" -eq 1 ] || fail "exit code $status with both renderers failing"
[ ! -e "$tmp/shot.ppm" ] || fail "a screenshot without any renderer"
grep -q "Échec du démarrage (opengl) : " "$tmp/two.err" || fail "no OpenGL failure line: $(cat "$tmp/two.err")"
grep -q "Échec du démarrage (gpu) : Vulkan : " "$tmp/two.err" || fail "no Vulkan failure line: $(cat "$tmp/two.err")"
[ "$(grep -c -- '--- box' "$tmp/zenity.log")" -eq 2 ] || fail "boxes: $(cat "$tmp/zenity.log")"
texts=$(grep -- '--text=' "$tmp/zenity.log")
[ "$(echo "$texts" | sed -n 1p)" = "--text=Corvane n'a pas pu démarrer." ] || fail "first box: $texts"
[ "$(echo "$texts" | sed -n 2p)" = "--text=Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu gpu." ] \
  || fail "second box: $texts"
grep -q "^Erreur : Vulkan : " "$tmp/zenity.log" || fail "the short box does not give the Vulkan error"
[ -f "$log" ] || fail "no demarrage_erreur.log"
[ "$(head -n 1 "$log")" = "Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu gpu." ] \
  || fail "log: $(head -n 1 "$log")"
grep -q "^Première erreur (OpenGL) : GLFW : " "$log" || fail "log without the OpenGL error: $(cat "$log")"
echo "fallback: Vulkan copy ran after the OpenGL failure; both failing gave two boxes and the long log"
