#!/usr/bin/env bash
# Installs what the Windows cross build needs on Debian 12: the MinGW-w64
# compilers (POSIX threads) and tools, Wine and Xvfb for its tests, the build
# machine's own tools (CMake, Ninja, the shader compiler, dpkg-source), the
# Vulkan headers, Debian's MinGW build of zlib, and a deb-src entry so that
# apt-get source can fetch the other libraries' source packages; then the
# pinned npm packages (fonts, icons) as tools/install-deps.sh does.
# Idempotent: apt runs only when something is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

packages=(
  cmake ninja-build pkg-config dpkg-dev xz-utils bzip2 python3
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix
  mingw-w64-tools binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64 xvfb xauth
  glslang-tools libvulkan-dev fonts-dejavu-core
  nodejs npm
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# The source entry: the same archive, suites, components and key as the
# binary one.
update=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
  binary=/etc/apt/sources.list.d/debian.sources
  if [ -f "$binary" ]; then
    # The first stanza (the main archive) turned into a source stanza.
    awk 'BEGIN { RS=""; ORS="\n\n" } NR == 1 { sub(/Types: deb/, "Types: deb-src"); print }' "$binary" |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/corvane-deb-src.sources >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | head -n1 | sed 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/corvane-deb-src.list >/dev/null
  fi
  update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ] || [ $update = 1 ] || ! apt-get source --print-uris -qq lapack >/dev/null 2>&1; then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

npm_dir="$root/tools/npm"
if [ ! -f "$npm_dir/node_modules/.corvane-stamp" ] || \
   [ "$npm_dir/package.json" -nt "$npm_dir/node_modules/.corvane-stamp" ] || \
   [ "$npm_dir/package-lock.json" -nt "$npm_dir/node_modules/.corvane-stamp" ]; then
  (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$npm_dir/node_modules/.corvane-stamp"
fi
