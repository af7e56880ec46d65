# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (POSIX
# threads), on the libraries that tools/windows/deps.sh builds into its
# cache (CORVANE_WINDOWS_PREFIX, by default the cache's merged prefix).
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64-x86_64.cmake
#
# Test programs run under Wine through tools/windows/wine-run.sh, the
# CMAKE_CROSSCOMPILING_EMULATOR set here.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVANE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW}-g++-posix)
set(CMAKE_Fortran_COMPILER ${CORVANE_MINGW}-gfortran-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW}-windres)
set(CMAKE_AR ${CORVANE_MINGW}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${CORVANE_MINGW}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

# The dependency prefix: a cache variable, else the environment (the
# dependency script exports it while it builds the libraries themselves),
# else the cache folder's default place.
if(NOT CORVANE_WINDOWS_PREFIX)
  if(DEFINED ENV{CORVANE_WINDOWS_PREFIX})
    set(CORVANE_WINDOWS_PREFIX "$ENV{CORVANE_WINDOWS_PREFIX}")
  elseif(DEFINED ENV{CORVANE_WINDOWS_DEPS})
    set(CORVANE_WINDOWS_PREFIX "$ENV{CORVANE_WINDOWS_DEPS}/prefix")
  else()
    set(CORVANE_WINDOWS_PREFIX "$ENV{HOME}/.cache/corvane/windows-deps/prefix")
  endif()
endif()
set(CORVANE_WINDOWS_PREFIX "${CORVANE_WINDOWS_PREFIX}" CACHE PATH "Prefix of the cross-built libraries")
# try_compile projects read this file again: hand the prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANE_WINDOWS_PREFIX)

# The cross-built libraries first (static ones, where the MinGW runtime's
# folder has import libraries too, as for zlib), then the MinGW runtime.
# Programs (code generators, shader compilers) are the build machine's own.
set(CMAKE_FIND_ROOT_PATH ${CORVANE_WINDOWS_PREFIX} /usr/${CORVANE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${CORVANE_WINDOWS_PREFIX}/lib/pkgconfig:${CORVANE_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows programs run under Wine, each test in the same prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/windows/wine-run.sh)
