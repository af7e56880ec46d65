#!/usr/bin/env bash
# Project files exchanged between the Linux and the Windows builds: each
# fixture saved by the Linux build opens in the Windows build (under Wine) and
# saves back to the very same bytes, and each saved by the Windows build does
# so in the Linux build; a project at a path with accents
# ("Pont été n°2.corvane") opens and saves in place under Wine, to the same
# file and the same bytes.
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
  # Linux first, then Windows.
  "$linux" "$fixture" "$tmp/$name.linux"
  "$wine_run" "$windows" "$(winpath "$tmp/$name.linux")" "$(winpath "$tmp/$name.linux-windows")"
  cmp -s "$tmp/$name.linux" "$tmp/$name.linux-windows" ||
    { echo "FAIL $name: saved by Linux, the Windows build saves other bytes"; fail=1; }
  # Windows first, then Linux.
  "$wine_run" "$windows" "$(winpath "$fixture")" "$(winpath "$tmp/$name.windows")"
  "$linux" "$tmp/$name.windows" "$tmp/$name.windows-linux"
  cmp -s "$tmp/$name.windows" "$tmp/$name.windows-linux" ||
    { echo "FAIL $name: saved by Windows, the Linux build saves other bytes"; fail=1; }
  cmp -s "$tmp/$name.linux" "$tmp/$name.windows" ||
    { echo "FAIL $name: the two builds save the fixture differently"; fail=1; }
  count=$((count + 1))
done

# The accented path, saved in place.
mkdir "$tmp/accents"
project="$tmp/accents/Pont été n°2.corvane"
cp "$tmp/cantilever_round.linux" "$project"
before=$(stat -c %i "$project")
"$wine_run" "$windows" --accented "$(winpath "$tmp/accents")"
after=$(stat -c %i "$project")
[ "$before" != "$after" ] || { echo "FAIL 'Pont été n°2.corvane' was not written again"; fail=1; }
cmp -s "$project" "$tmp/cantilever_round.linux" || { echo "FAIL 'Pont été n°2.corvane' changed"; fail=1; }
files=$(ls -A "$tmp/accents")
[ "$files" = "Pont été n°2.corvane" ] || { echo "FAIL the folder holds: $files"; fail=1; }

[ $fail = 0 ] || exit 1
echo "exchange: $count projects saved identically by both builds; 'Pont été n°2.corvane' opened and saved under Wine"
