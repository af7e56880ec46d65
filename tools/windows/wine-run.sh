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
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=${CORVANE_WINDOWS_PREFIX:-${CORVANE_WINDOWS_DEPS:-$HOME/.cache/corvane/windows-deps}/prefix}
export WINEPREFIX=${CORVANE_WINEPREFIX:-${WINEPREFIX:-$HOME/.cache/corvane/wine-tests}}
export WINEDEBUG=${WINEDEBUG:--all}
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
exec "$wine" "$@"
