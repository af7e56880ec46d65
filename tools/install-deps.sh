#!/usr/bin/env bash
# Installs everything Corvane needs to build, run and test on Debian 12.
# Idempotent: only missing packages are installed, and the package index is
# refreshed only when something is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # core numerics and text
  libeigen3-dev libsuitesparse-dev libopenblas-openmp-dev liblapacke-dev
  nlohmann-json3-dev libfmt-dev libspdlog-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libxml2-utils
  # test oracles, never linked: Pillow reads back GIF and PNG, ffprobe AVI,
  # librsvg renders the icons our SVG rasteriser is compared with
  python3-pil ffmpeg librsvg2-bin
  # interface
  libimgui-dev libglfw3-dev libfreetype-dev libgl-dev libgl1-mesa-dri
  libpng-dev libjpeg62-turbo-dev fonts-dejavu-core
  zenity xdg-utils xvfb xauth
  # end-to-end input: xdotool, and Xlib for the small X client that stands in
  # for a window manager
  xdotool libx11-dev
  # the Vulkan renderer: loader and headers, Mesa's drivers (lavapipe runs the
  # end-to-end tests), and the GLSL to SPIR-V compiler of the viewport shaders
  libvulkan-dev mesa-vulkan-drivers glslang-tools
  # npm packages (fonts, icons, browser driver) and the browser for page tests
  nodejs npm chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # npm may come with Node.js itself rather than as a Debian package
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# CHOLMOD and OpenBLAS must share one OpenMP pool: select the OpenMP build of
# OpenBLAS for every BLAS/LAPACK alternative.
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
for alt in "libblas.so.3-$arch:/usr/lib/$arch/openblas-openmp/libblas.so.3" \
           "liblapack.so.3-$arch:/usr/lib/$arch/openblas-openmp/liblapack.so.3" \
           "libopenblas.so.0-$arch:/usr/lib/$arch/openblas-openmp/libopenblas.so.0"; do
  name=${alt%%:*}; path=${alt#*:}
  if [ -e "$path" ] && update-alternatives --query "$name" >/dev/null 2>&1; then
    current=$(update-alternatives --query "$name" | sed -n 's/^Value: //p')
    if [ "$current" != "$path" ]; then
      "${sudo_cmd[@]}" update-alternatives --set "$name" "$path" >/dev/null
    fi
  fi
done

# Fonts, icons and the browser driver come from the npm registry, pinned.
npm_dir="$root/tools/npm"
if [ ! -f "$npm_dir/node_modules/.corvane-stamp" ] || \
   [ "$npm_dir/package.json" -nt "$npm_dir/node_modules/.corvane-stamp" ] || \
   [ "$npm_dir/package-lock.json" -nt "$npm_dir/node_modules/.corvane-stamp" ]; then
  (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$npm_dir/node_modules/.corvane-stamp"
fi
