# Running the real program under Xvfb the way the automation runs do, sourced
# by the end-to-end scripts:
#
#   . "$(dirname "$0")/automation_run.sh" "$exe"
#   run_corvane e1 CORVANE_IMPORT=... CORVANE_SCREENSHOT=... -- [project]   # waits for the exit
#   start_corvane e4 CORVANE_CAPTURE=gif ... -- project                     # runs in the background
#   wait_for_file e4 "$E2E_TMP/e4/out/animation.gif" 90 && stop_corvane e4
#   shoot_corvane s1 0.2 CORVANE_SELECT_SEG=5 -- project   # $E2E_TMP/s1/shot.ppm, or the script ends
#
# Every run gets its own folder $E2E_TMP/NAME (also the application data
# folder, so preferences never come from the machine), the splash screen
# switched off, one solver thread, a 1920 × 1080 screen, and stubs of
# xdg-open and zenity first on PATH that record their arguments in
# $E2E_TMP/NAME/xdg-open.log and zenity.log. The program's output goes to
# $E2E_TMP/NAME/out.log. The variable values are passed as arguments of env,
# never through a shell.

E2E_EXE=$(realpath "$1")
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_TMP=$(mktemp -d)
trap 'e2e_cleanup' EXIT
E2E_FAILURES=0

mkdir -p "$E2E_TMP/bin"
for stub in xdg-open zenity; do
  cat > "$E2E_TMP/bin/$stub" <<STUB
#!/bin/sh
printf '%s\n' "\$@" >> "\$E2E_RUN_DIR/$stub.log"
STUB
  chmod +x "$E2E_TMP/bin/$stub"
done

e2e_fail() {
  echo "FAIL $*"
  E2E_FAILURES=$((E2E_FAILURES + 1))
}

# The environment of a run NAME, then the given VAR=value words.
e2e_env() {
  local dir=$E2E_TMP/$1
  shift
  printf '%s\0' LOCALAPPDATA="$dir" E2E_RUN_DIR="$dir" PATH="$E2E_TMP/bin:$PATH" CORVANE_NO_SPLASH=1 \
    CORVANE_THREADS=1 OMP_WAIT_POLICY=passive "$@"
}

# e2e_prepare NAME VAR=value… [-- ARG…]: makes the folder of run NAME and
# sets E2E_ENVS to its environment and E2E_ARGS to the program's arguments.
e2e_prepare() {
  local name=$1
  shift
  local vars=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do vars+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  E2E_ARGS=("$@")
  mkdir -p "$E2E_TMP/$name"
  E2E_ENVS=()
  mapfile -d '' E2E_ENVS < <(e2e_env "$name" "${vars[@]}")
}

# run_corvane NAME VAR=value… [-- ARG…]: runs the program in $E2E_TMP/NAME
# (the working folder, so relative paths land there) and waits for its end,
# at most 300 s (a bound for a run that hangs, far above what a busy machine
# needs); E2E_STATUS holds its exit code.
run_corvane() {
  local name=$1
  e2e_prepare "$@"
  E2E_STATUS=0
  (cd "$E2E_TMP/$name" && env "${E2E_ENVS[@]}" timeout 300 bash "$E2E_DIR/with_xvfb.sh" \
    "$E2E_EXE" "${E2E_ARGS[@]}") > "$E2E_TMP/$name/out.log" 2>&1 || E2E_STATUS=$?
}

# shoot_corvane NAME DELAY VAR=value… [-- ARG…]: run_corvane with a screenshot
# into $E2E_TMP/NAME/shot.ppm, taken DELAY seconds after the first frame at
# the earliest, once the jobs started at start have delivered and the window
# has settled; a failed run or a missing screenshot shows the output and ends
# the script.
shoot_corvane() {
  local name=$1 delay=$2
  shift 2
  run_corvane "$name" CORVANE_SCREENSHOT="$E2E_TMP/$name/shot.ppm" CORVANE_SCREENSHOT_DELAY_S="$delay" "$@"
  if [ "$E2E_STATUS" -ne 0 ] || [ ! -f "$E2E_TMP/$name/shot.ppm" ]; then
    echo "FAIL $name: exit code $E2E_STATUS"
    cat "$E2E_TMP/$name/out.log"
    exit 1
  fi
}

# start_corvane NAME VAR=value… [-- ARG…]: the same as run_corvane in the
# background (ended after 900 s at most); the program's process number is
# written to $E2E_TMP/NAME/pid, which this waits for while the run lives.
start_corvane() {
  local name=$1
  e2e_prepare "$@"
  # The inner shell records the program's number, so that only the program is
  # stopped and with_xvfb.sh can close its server afterwards.
  (cd "$E2E_TMP/$name" && env "${E2E_ENVS[@]}" timeout 900 bash "$E2E_DIR/with_xvfb.sh" \
    sh -c 'echo $$ > pid; exec "$0" "$@"' "$E2E_EXE" "${E2E_ARGS[@]}") > "$E2E_TMP/$name/out.log" 2>&1 &
  local runner=$!
  echo "$runner" > "$E2E_TMP/$name/runner"
  # The server starts first: on a busy machine that can take a while.
  local k
  for k in $(seq 1200); do
    [ -s "$E2E_TMP/$name/pid" ] && return 0
    kill -0 "$runner" 2> /dev/null || break
    sleep 0.1
  done
  [ -s "$E2E_TMP/$name/pid" ] && return 0
  e2e_fail "$name: the program did not start"
}

# stop_corvane NAME: SIGTERM to the program, then waits for its runner.
stop_corvane() {
  local dir=$E2E_TMP/$1
  [ -s "$dir/pid" ] && kill -TERM "$(cat "$dir/pid")" 2> /dev/null || true
  [ -s "$dir/runner" ] && wait "$(cat "$dir/runner")" 2> /dev/null || true
  rm -f "$dir/pid" "$dir/runner"
}

# wait_for_file NAME FILE SECONDS: true once the file exists (the program
# writes through a temporary file renamed into place, so it is then
# complete); false after SECONDS or as soon as run NAME has ended.
wait_for_file() {
  local k runner
  runner=$(cat "$E2E_TMP/$1/runner" 2> /dev/null)
  for k in $(seq $(($3 * 10))); do
    [ -e "$2" ] && return 0
    [ -n "$runner" ] && ! kill -0 "$runner" 2> /dev/null && { [ -e "$2" ]; return; }
    sleep 0.1
  done
  return 1
}

# The xdg-open stub of run NAME was given FILE (waits up to 60 s: the opener
# starts after the write).
expect_opened() {
  local k
  for k in $(seq 600); do
    grep -qxF -- "$2" "$E2E_TMP/$1/xdg-open.log" 2> /dev/null && return 0
    sleep 0.1
  done
  e2e_fail "$1: xdg-open was not given $2 ($(cat "$E2E_TMP/$1/xdg-open.log" 2> /dev/null))"
}

# Shows the output of a run that went wrong.
show_log() { echo "--- output of $1:"; tail -n 40 "$E2E_TMP/$1/out.log"; }

e2e_cleanup() {
  local d
  for d in "$E2E_TMP"/*/; do
    [ -s "$d/pid" ] && kill -TERM "$(cat "$d/pid")" 2> /dev/null || true
  done
  wait 2> /dev/null || true
  rm -rf "$E2E_TMP"
}

e2e_passed() { [ "$E2E_FAILURES" -eq 0 ]; }
