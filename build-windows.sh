#!/usr/bin/env bash
# Builds Corvane for 64-bit Windows on Debian 12 and packs
# build-windows/corvane-<version>-windows-x86_64.zip:
#
#   ./build-windows.sh          # install what is missing, build the libraries
#                               # once into the cache, build the program, its
#                               # tests and benchmarks, pack the zip
#   ./build-windows.sh --test   # the same, then every Windows test under Wine
#
# The libraries are cross-built from Debian's source packages into
# ${CORVANE_WINDOWS_DEPS:-~/.cache/corvane/windows-deps} (tools/windows/deps.sh)
# and reused from there. CORVANE_WINDOWS_BUILD_DIR changes the build folder;
# CORVANE_WINDOWS_BENCH=OFF leaves the benchmarks out; CORVANE_LINUX_BUILD
# names a Linux build folder for the test that exchanges project files
# between the two builds.
set -euo pipefail
cd "$(dirname "$0")"
run_tests=0
for arg in "$@"; do
  case $arg in
    --test) run_tests=1 ;;
    *) echo "usage: $0 [--test]" >&2; exit 2 ;;
  esac
done

./tools/windows/install-deps.sh
./tools/windows/deps.sh
build=${CORVANE_WINDOWS_BUILD_DIR:-build-windows}
linux_build=()
if [ -n "${CORVANE_LINUX_BUILD:-}" ]; then linux_build=(-DCORVANE_LINUX_BUILD="$(cd "$CORVANE_LINUX_BUILD" && pwd)"); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake \
  -DCORVANE_BENCH="${CORVANE_WINDOWS_BENCH:-ON}" "${linux_build[@]}"
cmake --build "$build"
ls -l "$build"/corvane-*-windows-x86_64.zip
if [ $run_tests = 1 ]; then
  jobs=$(nproc 2>/dev/null || echo 2)
  # One Wine server for the whole run (as wine-run.sh chooses the prefix):
  # it stays between the test programs instead of starting for each.
  export WINEPREFIX=${CORVANE_WINEPREFIX:-$HOME/.cache/corvane/wine-tests}
  ./tools/windows/wine-run.sh cmd /c exit 0
  /usr/lib/wine/wineserver64 -p600 2>/dev/null || true
  status=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=$?
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  exit $status
fi
