#!/usr/bin/env bash
# The licence document beside the program covers what the program really
# loads: every shared library the final executable needs (read from its
# dynamic section, directly and through ldd) is named in it, with the full
# text of the LGPL the sparse solver is under.
set -euo pipefail
exe=$1
doc=$(dirname "$exe")/third_party_licenses.txt
[ -s "$doc" ] || { echo "FAIL no $doc"; exit 1; }
fail=0
loaded=$(grep '^Shared libraries loaded by Corvane: ' "$doc" | sed 's/^Shared libraries loaded by Corvane: //' | tr ',' '\n' | tr -d ' ')
for lib in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') \
           $(ldd "$exe" | awk '$2 == "=>" { print $1 }'); do
  if ! grep -qxF "$lib" <<< "$loaded"; then echo "FAIL $lib is not in the document"; fail=1; fi
done
grep -q '^Compiled into Corvane: Dear ImGui' "$doc" || { echo "FAIL Dear ImGui missing"; fail=1; }
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$doc" || { echo "FAIL LGPL text missing"; fail=1; }
[ "$fail" -eq 0 ] || exit 1
echo "licence document: $(wc -l < "$doc") lines, every loaded library named"
