#!/usr/bin/env bash
# Cross-builds the libraries Corvane links on Windows, from Debian's source
# packages, with Debian's MinGW-w64 compilers, into a cache folder outside
# the checkout:
#
#   ${CORVANE_WINDOWS_DEPS:-$HOME/.cache/corvane/windows-deps}/
#     src/<package>/   the source packages as apt-get source fetched them
#     lib/<key>/       one installed library, <key> = name-version-recipehash
#     prefix/          every library of the set merged (hard links): what the
#                      toolchain file cmake/MinGW-w64-x86_64.cmake reads
#     logs/<name>.log  the last build log of each library
#
# A library is built again only when its Debian version, its recipe below
# (or a file the recipe uses), the toolchain file or a library it builds on
# changed. Usage: tools/windows/deps.sh [name...] (default: all).
#
# Linking: the libraries are static and compiled into the program, except
# OpenBLAS with LAPACK (libopenblas.dll) and SuiteSparse's CHOLMOD with its
# five companions (libcholmod.dll): CHOLMOD's LGPL and GPL modules stay a
# replaceable library, and the program and CHOLMOD share one BLAS with one
# thread setting. GCC's OpenMP, Fortran and quad-precision runtimes are the
# compiler's DLLs.
set -euo pipefail

root=${CORVANE_DEPS_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
# Runs from a copy, so that editing this file never disturbs a running build.
if [ -z "${CORVANE_DEPS_ROOT:-}" ]; then
  copy=$(mktemp "${TMPDIR:-/tmp}/corvane-deps.XXXXXX")
  cp "$0" "$copy"
  export CORVANE_DEPS_ROOT=$root
  trap 'rm -f "$copy"' EXIT
  bash "$copy" "$@"
  exit
fi
cache=${CORVANE_WINDOWS_DEPS:-$HOME/.cache/corvane/windows-deps}
jobs=${CORVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The processor family OpenBLAS's kernels are built for: Haswell (AVX2 and
# FMA, 2013 on; also the kernels OpenBLAS picks for AMD's Zen). Another
# OpenBLAS target name builds for that family instead.
OPENBLAS_TARGET=${CORVANE_OPENBLAS_TARGET:-HASWELL}
host=x86_64-w64-mingw32
toolchain=$root/cmake/MinGW-w64-x86_64.cmake
recipes=$root/tools/windows/recipes
mkdir -p "$cache"/{src,lib,build,logs}
cache=$(cd "$cache" && pwd)

CC=$host-gcc-posix
CXX=$host-g++-posix
FC=$host-gfortran-posix
AR=$host-gcc-ar-posix
RANLIB=$host-gcc-ranlib-posix
NM=$host-nm
export LC_ALL=C

# ---- the set: name, where the source comes from, what it builds on
# source: "deb:<source package>" or "host:<installed Debian package>" (files
# taken from an installed package: no source tarball is built)
declare -A SOURCE=(
  [openblas]=deb:openblas
  [suitesparse]=deb:suitesparse
  [zlib]=host:libz-mingw-w64-dev
  [libpng]=deb:libpng1.6
  [freetype]=deb:freetype
  [libjpeg]=deb:libjpeg-turbo
  [glfw]=deb:glfw3
  [stb]=deb:libstb
  [imgui]=deb:imgui
  [fmt]=deb:fmtlib
  [spdlog]=deb:spdlog
  [eigen]=deb:eigen3
  [json]=deb:nlohmann-json3
  [gtest]=deb:googletest
  [benchmark]=deb:benchmark
  [vulkan]=host:libvulkan-dev
)
# Further source packages a recipe reads (unpacked beside its own source,
# named by SRC_<package>; their versions are part of the key).
declare -A ALSO=(
  [openblas]=lapack
  [suitesparse]=lapack
)
declare -A DEPENDS=(
  [suitesparse]="openblas"
  [libpng]="zlib"
  [freetype]="zlib libpng"
  [imgui]="glfw freetype stb"
  [spdlog]="fmt"
)
ALL="openblas suitesparse zlib libpng freetype libjpeg glfw stb imgui fmt spdlog eigen json gtest benchmark vulkan"
# Two lanes built side by side: the long numerical chain, and the rest.
LANE_A="openblas suitesparse"
LANE_B="zlib libpng freetype libjpeg glfw stb imgui fmt spdlog eigen json gtest benchmark vulkan"

log() { printf '[deps %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }

# ---- sources
# Fetches a source package once (apt-get source); prints the path of its .dsc.
fetch_source() {
  local pkg=$1 dir=$cache/src/$1
  mkdir -p "$dir"
  local uris dsc missing=0 f
  uris=$(apt-get source --print-uris -qq "$pkg" 2>/dev/null | grep "^'" || true)
  if [ -z "$uris" ]; then
    echo "apt-get knows no source package $pkg: is the deb-src entry there (tools/windows/sources.sh)?" >&2
    return 1
  fi
  dsc=$(printf '%s\n' "$uris" | awk '{print $2}' | grep '\.dsc$')
  for f in $(printf '%s\n' "$uris" | awk '{print $2}'); do
    [ -f "$dir/$f" ] || missing=1
  done
  if [ $missing = 1 ]; then
    log "fetching the source package $pkg"
    (cd "$dir" && apt-get source --download-only -q "$pkg" >/dev/null 2>"$dir/fetch.err") || {
      cat "$dir/fetch.err" >&2; return 1; }
  fi
  echo "$dir/$dsc"
}

# Version of a library: of its source package or of the installed package.
version_of() {
  local name=$1 src=${SOURCE[$1]}
  case $src in
    deb:*) sed -n 's/^Version: //p' "$(fetch_source "${src#deb:}")" | head -n1 ;;
    host:*) dpkg-query -W -f='${Version}' "${src#host:}" ;;
  esac
}

# Unpacks a source package with Debian's patches applied, into $2.
unpack() {
  local dsc=$1 dest=$2
  rm -rf "$dest"
  dpkg-source -x "$dsc" "$dest" >/dev/null
}

# ---- keys
declare -A KEY=()
key_of() {
  local name=$1
  if [ -n "${KEY[$name]:-}" ]; then echo "${KEY[$name]}"; return; fi
  local v d deps_keys="" extra=""
  v=$(version_of "$name")
  for d in ${DEPENDS[$name]:-}; do deps_keys+="$(key_of "$d") "; done
  for d in ${ALSO[$name]:-}; do deps_keys+="$d $(sed -n 's/^Version: //p' "$(fetch_source "$d")" | head -n1) "; done
  if [ -d "$recipes/$name" ]; then extra=$(cd "$recipes/$name" && find . -type f | sort | xargs cat); fi
  # A recipe may name more of what its result depends on: key_extra_<name>.
  if declare -F "key_extra_$name" >/dev/null; then extra+=$'\n'$("key_extra_$name"); fi
  local h
  h=$( { declare -f "build_$name"; declare -f common_cmake; echo "$extra"; grep -v '^#' "$toolchain"; echo "$deps_keys"; \
         $CXX --version | head -n1; } | sha256sum | cut -c1-12)
  v=${v//[:~+]/_}
  KEY[$name]="$name-$v-$h"
  echo "${KEY[$name]}"
}

# A prefix holding the given libraries, made of hard links (copies where the
# file system refuses them).
merge_prefixes() {
  local dest=$1; shift
  rm -rf "$dest"; mkdir -p "$dest"
  local n
  for n in "$@"; do
    cp -al "$cache/lib/$(key_of "$n")/." "$dest/" 2>/dev/null || cp -a "$cache/lib/$(key_of "$n")/." "$dest/"
  done
  rm -f "$dest/.corvane-built"
  # pkg-config files name the folder they were installed to: made relative
  # to where they are now (copies, not links to the cache).
  local pc
  for pc in "$dest"/lib/pkgconfig/*.pc "$dest"/share/pkgconfig/*.pc; do
    [ -f "$pc" ] || continue
    sed -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' -e "s|$cache/lib/[^/]*/|\${pcfiledir}/../../|g" "$pc" > "$pc.new"
    rm -f "$pc"; mv "$pc.new" "$pc"
  done
}

all_deps() {  # the libraries $1 builds on, transitively
  local d
  for d in ${DEPENDS[$1]:-}; do all_deps "$d"; echo "$d"; done | awk '!seen[$0]++'
}

# Common CMake arguments of a library's build.
common_cmake() {
  echo -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DCORVANE_WINDOWS_PREFIX="$DEPS_PREFIX" -DCMAKE_INSTALL_LIBDIR=lib
}

# ---- recipes: each runs in an empty build folder with SRC (the unpacked
# source, or empty for host: sources), PREFIX (where to install) and
# DEPS_PREFIX (the libraries it builds on, merged).

# The LAPACK routines the Windows program needs: those its sources call
# (LAPACK_<name> in src/) and those listed in recipes/openblas/lapack-routines
# (the libraries' own calls). Part of OpenBLAS's key: a new call builds the
# DLL again.
lapack_roots() {
  {
    grep -rhoE '\bLAPACK_[a-z][a-z0-9_]*' "$root/src" | sed 's/^LAPACK_//'
    sed -e 's/#.*//' "$recipes/openblas/lapack-routines" | tr -s ' \t' '\n\n'
  } | grep . | sort -u
}
key_extra_openblas() { declare -f lapack_roots lapack_closure; lapack_roots; echo "$OPENBLAS_TARGET"; }

# Compiles, from the LAPACK source $1, the routines named on standard input
# and every LAPACK routine they call in turn, into the folder $3, leaving
# out the routines the library $2 defines already (OpenBLAS: its BLAS and
# its own LAPACK routines). Routine names map to file names as in LAPACK's
# source (dsyevr -> SRC/dsyevr.f); a name that no file defines stops the
# build.
lapack_closure() {
  local lsrc=$1 blas=$2 out=$3
  local fflags="-O2 -frecursive"
  mkdir -p "$out/mod"
  $NM -g --defined-only "$blas" | awk 'NF==3 {print $3}' | sort -u > "$out/blas.defs"
  # LAPACK's two modules, which its Fortran 90 routines use.
  $FC $fflags -J "$out/mod" -c "$lsrc/SRC/la_constants.f90" -o "$out/la_constants.o"
  $FC $fflags -J "$out/mod" -c "$lsrc/SRC/la_xisnan.F90" -o "$out/la_xisnan.o"
  sed 's/$/_/' > "$out/wanted"
  local round=0 n base f files
  while :; do
    $NM -g --defined-only "$out"/*.o | awk 'NF==3 {print $3}' | sort -u > "$out/have"
    sort -u "$out/wanted" | comm -23 - "$out/blas.defs" | comm -23 - "$out/have" > "$out/missing"
    [ -s "$out/missing" ] || break
    round=$((round + 1))
    files=()
    while read -r n; do
      base=${n%_}
      f=""
      for f in "$lsrc/SRC/$base".{f,f90,F,F90} "$lsrc/INSTALL/$base.f" "$lsrc/BLAS/SRC/$base".{f,f90} ""; do
        [ -z "$f" ] || [ -f "$f" ] && break
      done
      if [ -z "$f" ]; then
        echo "no LAPACK source defines $n" >&2
        return 1
      fi
      files+=("$f")
    done < "$out/missing"
    echo "LAPACK, round $round: ${files[*]##*/}"
    # LAPACK's own build compiles its INSTALL routines (dlamch...) unoptimised.
    printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} sh -c '
      f=$1 flags=$2
      case $f in */INSTALL/*) flags="-O0 -frecursive" ;; esac
      b=$(basename "$f")
      exec $3 $flags -I"$4/mod" -J"$4/mod" -c "$f" -o "$4/${b%.*}.o"' _ {} "$fflags" "$FC" "$out"
    # What they call: Fortran names (lower case, a trailing underscore), not
    # the Fortran runtime's.
    $NM -u "$out"/*.o | awk '{print $NF}' | grep -E '^[a-z][a-z0-9_]*_$' >> "$out/wanted" || true
  done
}

build_openblas() {
  # One DLL: OpenBLAS's BLAS and CBLAS (OpenMP) for one processor family
  # (OPENBLAS_TARGET), in double precision only, with the LAPACK routines the
  # program and CHOLMOD call and those they call in turn, from Debian's
  # lapack source package (SRC_lapack), less those OpenBLAS has its own of
  # (dpotrf, dtrtrs...). No single precision, no complex, no LAPACKE.
  cp -a "$SRC/." src
  local vars=(CC="$CC" FC="$FC" HOSTCC=gcc AR="$AR" RANLIB="$RANLIB" BINARY=64
    TARGET="$OPENBLAS_TARGET" NUM_THREADS=64 USE_OPENMP=1 USE_THREAD=1 NO_LAPACKE=1 NO_AFFINITY=1
    NO_WARMUP=1 NO_SHARED=1 BUILD_SINGLE=0 BUILD_DOUBLE=1 BUILD_COMPLEX=0 BUILD_COMPLEX16=0
    NO_AVX2= OLDGCC= COMMON_OPT=-O2 FCOMMON_OPT="-O2 -frecursive -fopenmp" MAKE_NB_JOBS="$jobs")
  make -C src "${vars[@]}" -j "$jobs" libs
  local lib
  lib=$(ls src/libopenblas_*.a | head -n1)
  lapack_roots | lapack_closure "$SRC_lapack" "$lib" lapack
  mkdir -p "$PREFIX/bin" "$PREFIX/lib" "$PREFIX/include" "$PREFIX/lib/pkgconfig"
  # OpenBLAS still compiles a few complex LAPACK drivers (cgetrf, cpotrf...)
  # whose kernels a double-only build leaves out: the link names them, and
  # they leave the archive until nothing is undefined (two rounds here).
  cp "$lib" blas.a
  local round
  for round in 1 2 3 4 5 6 7 8; do
    if $FC -shared -o "$PREFIX/bin/libopenblas.dll" -Wl,--out-implib,"$PREFIX/lib/libopenblas.dll.a" \
        -Wl,--export-all-symbols -Wl,--whole-archive blas.a lapack/*.o -Wl,--no-whole-archive -fopenmp \
        2> link.err; then
      break
    fi
    grep -oE '\.a\([A-Za-z0-9_.]+\.obj\):[^ ]*: undefined reference' link.err \
      | sed -E 's/^\.a\(([^)]*)\).*/\1/' | sort -u > unresolved
    if [ ! -s unresolved ] || [ $round = 8 ]; then
      cat link.err >&2
      return 1
    fi
    echo "left out of the DLL (their kernels are not built): $(tr '\n' ' ' < unresolved)"
    xargs $AR d blas.a < unresolved
  done
  # Headers: CBLAS and OpenBLAS's own functions, and the declarations of
  # LAPACK's Fortran routines (lapack.h, without the LAPACKE library).
  # (written as OpenBLAS's own install writes them, from the configuration
  # the build left in config_last.h).
  {
    echo '#ifndef OPENBLAS_CONFIG_H'
    echo '#define OPENBLAS_CONFIG_H'
    awk 'NF {print $1, "OPENBLAS_"$2, $3}' src/config_last.h
    echo "#define OPENBLAS_VERSION \" OpenBLAS $(sed -n 's/^VERSION *= *//p' src/Makefile.rule) \""
    cat src/openblas_config_template.h
    echo '#endif /* OPENBLAS_CONFIG_H */'
  } > "$PREFIX/include/openblas_config.h"
  sed 's/common/openblas_config/g' src/cblas.h > "$PREFIX/include/cblas.h"
  cp "$SRC_lapack/LAPACKE/include/lapack.h" "$PREFIX/include/"
  cp "$SRC_lapack/LAPACKE/include/lapacke_mangling_with_flags.h.in" "$PREFIX/include/lapacke_mangling.h"
  printf '%s\n' "prefix=$PREFIX" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
    'Name: openblas' \
    "Description: OpenBLAS (OpenMP, $OPENBLAS_TARGET) with the LAPACK routines the program calls, as one DLL" \
    "Version: $VERSION" 'Libs: -L${libdir} -lopenblas' 'Cflags: -I${includedir}' \
    > "$PREFIX/lib/pkgconfig/openblas.pc"
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/openblas/copyright"
  install -D -m644 "$SRC_lapack/debian/copyright" "$PREFIX/share/doc/lapack/copyright"
}

build_suitesparse() {
  cmake -S "$recipes/suitesparse" -B b $(common_cmake) -DSUITESPARSE_SOURCE="$SRC" \
    -DLAPACK_SOURCE="$SRC_lapack"
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/suitesparse/copyright"
}

build_zlib() {
  # Debian's MinGW build of zlib: its static library and headers.
  local d=/usr/$host
  install -D -m644 "$d/lib/libz.a" "$PREFIX/lib/libz.a"
  install -D -m644 "$d/include/zlib.h" "$PREFIX/include/zlib.h"
  install -D -m644 "$d/include/zconf.h" "$PREFIX/include/zconf.h"
  install -D -m644 /usr/share/doc/libz-mingw-w64-dev/copyright "$PREFIX/share/doc/zlib/copyright"
}

build_libpng() {
  cmake -S "$SRC" -B b $(common_cmake) -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/libpng/copyright"
}

build_freetype() {
  # zlib for compressed fonts; no PNG bitmaps, HarfBuzz, bzip2 or Brotli
  # (colour emoji, shaping and WOFF2 are not drawn).
  cmake -S "$SRC" -B b $(common_cmake) -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/freetype/copyright"
}

build_libjpeg() {
  # Without SIMD (no assembler needed): JPEG only writes animation frames.
  # (Its CMake files take a relative library folder as relative to the
  # build folder: the absolute one.)
  cmake -S "$SRC" -B b $(common_cmake) -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
    -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$PREFIX/lib"
  cmake --build b -j "$jobs"
  cmake --install b
  rm -rf "$PREFIX/bin" "$PREFIX/share/man" "$PREFIX/share/doc/libjpeg-turbo"
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/libjpeg-turbo/copyright"
}

build_glfw() {
  cmake -S "$SRC" -B b $(common_cmake) -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/glfw/copyright"
}

build_stb() {
  # Headers only: ImGui compiles the two implementations it uses.
  mkdir -p "$PREFIX/include/stb"
  cp "$SRC"/stb_*.h "$PREFIX/include/stb/"
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/stb/copyright"
}

build_imgui() {
  cmake -S "$recipes/imgui" -B b $(common_cmake) -DIMGUI_SOURCE="$SRC" -DSTB_INCLUDE_DIR="$DEPS_PREFIX/include"
  cmake --build b -j "$jobs"
  cmake --install b
  mkdir -p "$PREFIX/lib/pkgconfig"
  cat > "$PREFIX/lib/pkgconfig/imgui.pc" <<PC
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui
Name: imgui
Description: Dear ImGui with its GLFW, OpenGL 3 and FreeType parts
Version: ${VERSION%%+*}
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}
PC
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/imgui/copyright"
}

build_fmt() {
  cmake -S "$SRC" -B b $(common_cmake) -DFMT_TEST=OFF -DFMT_DOC=OFF
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/fmt/copyright"
}

build_spdlog() {
  cmake -S "$SRC" -B b $(common_cmake) -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF \
    -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF -DSPDLOG_INSTALL=ON
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/spdlog/copyright"
}

build_eigen() {
  cmake -S "$SRC" -B b $(common_cmake) -DBUILD_TESTING=OFF -DEIGEN_BUILD_DOC=OFF -DEIGEN_BUILD_PKGCONFIG=ON
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/eigen/copyright"
}

build_json() {
  cmake -S "$SRC" -B b $(common_cmake) -DJSON_BuildTests=OFF -DJSON_Install=ON
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/nlohmann-json/copyright"
}

build_gtest() {
  cmake -S "$SRC" -B b $(common_cmake) -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/googletest/copyright"
}

build_benchmark() {
  # Its version comes from git, absent from the tarball: Debian's packaging
  # names it.
  cmake -S "$SRC" -B b $(common_cmake) -DGIT_VERSION="${VERSION%%-*}" \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
  cmake --build b -j "$jobs"
  cmake --install b
  install -D -m644 "$SRC/debian/copyright" "$PREFIX/share/doc/benchmark/copyright"
}

build_vulkan() {
  # The Vulkan headers of Debian's libvulkan-dev (its loader's source is not
  # on the archive), and an import library of vulkan-1.dll made from the
  # names that Wine's vulkan-1.dll exports: the program links it, any
  # vulkan-1.dll (the system's loader, or Wine's) serves it at run time.
  mkdir -p "$PREFIX/include" "$PREFIX/lib"
  cp -r /usr/include/vulkan "$PREFIX/include/"
  [ -d /usr/include/vk_video ] && cp -r /usr/include/vk_video "$PREFIX/include/"
  local dll
  dll=$(ls /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/vulkan-1.dll)
  gendef - "$dll" > vulkan-1.def 2>/dev/null
  $host-dlltool -d vulkan-1.def -D vulkan-1.dll -l "$PREFIX/lib/libvulkan-1.dll.a"
  install -D -m644 /usr/share/doc/libvulkan-dev/copyright "$PREFIX/share/doc/vulkan/copyright"
}

# ---- driver

# Builds one library unless its key is in the cache.
build_one() {
  local name=$1 key
  key=$(key_of "$name")
  local dest=$cache/lib/$key
  if [ -f "$dest/.corvane-built" ]; then return 0; fi
  local work=$cache/build/$name logf=$cache/logs/$name.log
  rm -rf "$work" "$dest.tmp"; mkdir -p "$work/deps"
  log "building $key (log: $logf)"
  local start=$SECONDS src=${SOURCE[$name]} srcdir=""
  if [[ $src == deb:* ]]; then
    srcdir=$work/source
    unpack "$(fetch_source "${src#deb:}")" "$srcdir"
  fi
  local also
  for also in ${ALSO[$name]:-}; do
    unpack "$(fetch_source "$also")" "$work/$also-source"
    export "SRC_${also//-/_}=$work/$also-source"
  done
  # shellcheck disable=SC2046
  merge_prefixes "$work/deps" $(all_deps "$name")
  # The recipe runs in a subshell of its own with errexit on (outside any
  # condition, where bash would ignore it).
  local version rc
  version=$(version_of "$name")
  # Its processor time goes to logs/<name>.time (bash's time: real, user, sys).
  set +e
  local TIMEFORMAT="$name real %R s, user %U s, sys %S s"
  { time (
    {
      set -e
      cd "$work"
      export SRC=$srcdir PREFIX=$dest.tmp DEPS_PREFIX=$work/deps VERSION=$version CORVANE_WINDOWS_PREFIX=$work/deps
      set -x
      "build_$name"
    } >"$logf" 2>&1
  ) ; } 2> "$cache/logs/$name.time"
  rc=$?
  set -e
  if [ $rc != 0 ]; then
    log "FAILED: $name (last lines of $logf follow)"
    tail -n 30 "$logf" >&2
    return 1
  fi
  echo "$key" > "$dest.tmp/.corvane-built"
  rm -rf "$dest"; mv "$dest.tmp" "$dest"
  rm -rf "$work"
  log "built $name in $((SECONDS - start)) s ($(cat "$cache/logs/$name.time"))"
}

# A lane stops at its first failure (errexit: build_one must not run in a
# condition, where bash would ignore errexit inside it).
build_lane() {
  local n
  for n in "$@"; do build_one "$n"; done
}

main() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || read -r -a wanted <<< "$ALL"
  # Sources and keys first (apt and the hashes run once, in order).
  local n order=()
  for n in "${wanted[@]}"; do
    [ -n "${SOURCE[$n]:-}" ] || { echo "unknown library: $n" >&2; exit 2; }
    order+=($(all_deps "$n") "$n")
  done
  read -r -a order <<< "$(printf '%s\n' "${order[@]}" | awk '!seen[$0]++' | tr '\n' ' ')"
  for n in "${order[@]}"; do key_of "$n" >/dev/null; done
  local a=() b=()
  for n in "${order[@]}"; do
    if [[ " $LANE_A " == *" $n "* ]]; then a+=("$n"); else b+=("$n"); fi
  done
  local pa=0 pb=0 rc=0
  ( build_lane "${a[@]}" ) & pa=$!
  ( build_lane "${b[@]}" ) & pb=$!
  wait $pa || rc=1
  wait $pb || rc=1
  [ $rc = 0 ] || exit 1
  # The merged prefix of the libraries asked for (by default all), made
  # again when one of their keys changed.
  local stamp
  stamp=$(for n in "${order[@]}"; do key_of "$n"; done)
  if [ ! -f "$cache/prefix/.corvane-set" ] || [ "$(cat "$cache/prefix/.corvane-set")" != "$stamp" ]; then
    merge_prefixes "$cache/prefix.new" "${order[@]}"
    echo "$stamp" > "$cache/prefix.new/.corvane-set"
    rm -rf "$cache/prefix"; mv "$cache/prefix.new" "$cache/prefix"
    log "prefix ready: $cache/prefix"
  fi
}

main "$@"
