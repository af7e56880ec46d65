#!/usr/bin/env bash
# Project files exchanged between the Linux and the Windows builds (opening a
# project counts one revision, so every save of an opened file differs from
# it in that field alone): both builds save each fixture to the same bytes;
# the file saved by the Linux build, opened in the Windows build (under
# Wine), saves to the bytes the Linux build gives the Windows build's file,
# and the other way round; a project at a path with accents
# ("Pont été n°2.corvane") opens and saves in place under Wine, to the same
# file and the bytes the Linux build saves for it.
#
#   exchange.sh LINUX_ROUNDTRIP WINE_RUN WINDOWS_ROUNDTRIP DATA_DIR
set -euo pipefail
linux=$1 wine_run=$2 windows=$3 data=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
winpath() { printf 'Z:%s' "${1//\//\\}"; }
fail=0
count=0
for fixture in "$data"/*.corvane; do
  name=$(basename "$fixture" .corvane)
  "$linux" "$fixture" "$tmp/$name.linux"
  "$wine_run" "$windows" "$(winpath "$fixture")" "$(winpath "$tmp/$name.windows")"
  cmp -s "$tmp/$name.linux" "$tmp/$name.windows" ||
    { echo "FAIL $name: the two builds save the fixture differently"; fail=1; }
  # Each build opens the other's file.
  "$wine_run" "$windows" "$(winpath "$tmp/$name.linux")" "$(winpath "$tmp/$name.linux-windows")"
  "$linux" "$tmp/$name.windows" "$tmp/$name.windows-linux"
  cmp -s "$tmp/$name.linux-windows" "$tmp/$name.windows-linux" ||
    { echo "FAIL $name: a file saved by one build saves differently in the other"; fail=1; }
  count=$((count + 1))
done

# The accented path, saved in place.
mkdir "$tmp/accents"
project="$tmp/accents/Pont été n°2.corvane"
cp "$tmp/cantilever_round.linux" "$project"
"$linux" "$tmp/cantilever_round.linux" "$tmp/cantilever_round.expected"
before=$(stat -c %i "$project")
"$wine_run" "$windows" --accented "$(winpath "$tmp/accents")"
after=$(stat -c %i "$project")
[ "$before" != "$after" ] || { echo "FAIL 'Pont été n°2.corvane' was not written again"; fail=1; }
cmp -s "$project" "$tmp/cantilever_round.expected" ||
  { echo "FAIL 'Pont été n°2.corvane' does not hold what the Linux build saves for it"; fail=1; }
files=$(ls -A "$tmp/accents")
[ "$files" = "Pont été n°2.corvane" ] || { echo "FAIL the folder holds: $files"; fail=1; }

[ $fail = 0 ] || exit 1
echo "exchange: $count projects saved identically by both builds, each opening the other's files; 'Pont été n°2.corvane' opened and saved in place under Wine"
