#!/usr/bin/env bash
# Writes a study page and a report with the page writer, then checks them in
# headless Chromium.  Usage: pages.sh <page writer> <node_modules folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$1" "$dir"
CORVANE_NODE_MODULES="$2" node "$here/pages.cjs" "$dir"
