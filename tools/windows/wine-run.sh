#!/usr/bin/env bash
# Runs a Windows program under Wine for the cross build's tests: a Wine
# prefix of the build's own (made on first use), quiet Wine, the DLLs of the
# cross-built libraries and of the MinGW runtime on the search path, and
# single-threaded OpenMP (each parallel region costs Wine's server far more
# than the small work of a test saves).
#
#   wine-run.sh program.exe [arguments...]
#
# CORVANE_WINEPREFIX overrides the prefix; CORVANE_WINDOWS_PREFIX the
# libraries' folder (as the toolchain file reads it).
#
# Wine at times cannot lay out a new process ("failed to map the shared user
# data": an address it needs is taken) and ends it before anything of the
# program has run; on a busy machine about one start in a few hundred. Such
# a start is made again, twice at most. Wine's error messages of its memory
# layout stay on for that (they are otherwise silent).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=${CORVANE_WINDOWS_PREFIX:-${CORVANE_WINDOWS_DEPS:-$HOME/.cache/corvane/windows-deps}/prefix}
export WINEPREFIX=${CORVANE_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/corvane/wine-tests}}
export WINEDEBUG=${WINEDEBUG:--all,err+virtual}
export WINEARCH=win64
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-1}
export OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-passive}
gcc_dlls=$(dirname "$(x86_64-w64-mingw32-gcc-posix -print-libgcc-file-name)")
winpath() { printf 'Z:%s' "${1//\//\\}"; }
path="$(winpath "$deps/bin");$(winpath "$gcc_dlls");$(winpath /usr/x86_64-w64-mingw32/lib)"
export WINEPATH="$path${WINEPATH:+;$WINEPATH}"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # One first start at a time: concurrent tests would each create the prefix.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver64 -w 2>/dev/null || wineserver -w 2>/dev/null || true
  fi
  flock -u 9
  exec 9>&-
fi
errors=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -rf "$errors"' EXIT
for attempt in 1 2 3; do
  status=0
  "$wine" "$@" 2> >(tee "$errors/$attempt" >&2) || status=$?
  [ "$status" -ne 0 ] || exit 0
  # The message comes first, at the start; give the copy a moment to hold it.
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ -s "$errors/$attempt" ] && break
    sleep 0.1
  done
  if [ "$attempt" -lt 3 ] && grep -q "failed to map the shared user data" "$errors/$attempt"; then
    echo "wine-run: Wine could not lay out the process; starting it again" >&2
    continue
  fi
  exit "$status"
done
