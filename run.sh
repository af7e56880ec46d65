#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests and
# benchmarks: ./test.sh builds those) and starts Corvane.
# Arguments are passed to the program (an optional project file).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
build=${CORVANE_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target corvane
if [ -x "$build/src/app/corvane" ]; then
  exec "$build/src/app/corvane" "$@"
fi
echo "The build did not produce $build/src/app/corvane." >&2
exit 1
