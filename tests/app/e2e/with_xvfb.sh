#!/usr/bin/env bash
# Runs a command on a private Xvfb screen of 1920 × 1080 × 24 and returns the
# command's exit code. The server picks a free display number itself
# (-displayfd), so runs started side by side never race for one, and no
# authority file is left to clean up. The server never resets: by default it
# resets each time its last client leaves, and a client connecting meanwhile
# (a test's X tool while the program it started connects, or the other way
# round) is refused, more often the busier the machine.
set -uo pipefail
dir=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2> /dev/null; wait "$server" 2> /dev/null; fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3> "$dir/display" 2> "$dir/xvfb.log" &
server=$!
# A busy machine can take many seconds to start the server: wait for it as
# long as it lives, up to 120 s.
for _ in $(seq 1 2400); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$server" 2> /dev/null; then
    echo "with_xvfb: Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    exit 125
  fi
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "with_xvfb: Xvfb gave no display number" >&2
  kill "$server" 2> /dev/null
  exit 125
fi
status=0
DISPLAY=":$(head -n 1 "$dir/display")" "$@" || status=$?
exit "$status"
