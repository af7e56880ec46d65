# Every third-party library the project uses, found once for all folders.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)

# The Windows build (cmake/MinGW-w64-x86_64.cmake) finds the same libraries,
# cross-built by tools/windows/deps.sh; where they differ it says so below.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CORVANE_WINDOWS ON)
else()
  set(CORVANE_WINDOWS OFF)
endif()

# OpenBLAS (the OpenMP build is selected by the install script) and LAPACK's
# declarations of its Fortran routines (lapack.h: LAPACKE's on Debian; on
# Windows LAPACK is inside the OpenBLAS DLL and lapack.h stands alone).
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
add_library(corvane_lapack INTERFACE IMPORTED)
if(CORVANE_WINDOWS)
  find_path(LAPACK_INCLUDE_DIR lapack.h REQUIRED)
  target_include_directories(corvane_lapack INTERFACE ${LAPACK_INCLUDE_DIR})
  target_link_libraries(corvane_lapack INTERFACE PkgConfig::OPENBLAS)
else()
  pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)
  target_link_libraries(corvane_lapack INTERFACE PkgConfig::LAPACKE)
endif()

# SuiteSparse ships neither pkg-config nor CMake files on Debian 12. On
# Windows its six libraries are one DLL, libcholmod.dll.
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
if(CORVANE_WINDOWS)
  set(SUITESPARSECONFIG_LIBRARY "")
else()
  find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
endif()
add_library(corvane_cholmod INTERFACE IMPORTED)
target_include_directories(corvane_cholmod INTERFACE ${CHOLMOD_INCLUDE_DIR})
target_link_libraries(corvane_cholmod INTERFACE ${CHOLMOD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY})

if(CORVANE_WINDOWS)
  # The C++ and GCC support libraries are compiled in. The DLLs the program
  # still needs come from these folders: the cross-built libraries, GCC's
  # runtime (OpenMP, Fortran, quad precision), the MinGW-w64 runtime (POSIX
  # threads); cmake/WindowsDlls.cmake finds which.
  add_link_options(-static-libgcc -static-libstdc++)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE CORVANE_LIBGCC
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(CORVANE_GCC_RUNTIME_DIR "${CORVANE_LIBGCC}" DIRECTORY)
  set(CORVANE_WINDOWS_DLL_DIRS ${CORVANE_WINDOWS_PREFIX}/bin ${CORVANE_GCC_RUNTIME_DIR} /usr/${CORVANE_MINGW}/lib)
  find_program(CORVANE_OBJDUMP ${CORVANE_MINGW}-objdump REQUIRED)
endif()

if(CORVANE_BENCH)
  find_package(benchmark CONFIG REQUIRED)
endif()

# The image writers of io/ (and the framework's PNG reader).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

# Interface libraries: only needed by the folders that draw.
if(EXISTS ${CMAKE_SOURCE_DIR}/src/framework/CMakeLists.txt OR EXISTS ${CMAKE_SOURCE_DIR}/src/app/CMakeLists.txt)
  find_package(glfw3 REQUIRED)
  find_package(OpenGL REQUIRED)
  if(NOT CORVANE_WINDOWS)
    # Xlib itself: the shell watches the display connection.
    find_package(X11 REQUIRED)
  endif()
  find_package(Freetype REQUIRED)
  # The Vulkan renderer: the headers (the loader library is opened at run
  # time, not linked), and the GLSL to SPIR-V compiler of its shaders.
  find_path(VULKAN_INCLUDE_DIR vulkan/vulkan.h REQUIRED)
  add_library(corvane_vulkan_headers INTERFACE IMPORTED)
  target_include_directories(corvane_vulkan_headers INTERFACE ${VULKAN_INCLUDE_DIR})
  find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
  if(CORVANE_WINDOWS)
    # The static FreeType reads compressed fonts through zlib.
    find_package(ZLIB REQUIRED)
    target_link_libraries(Freetype::Freetype INTERFACE ZLIB::ZLIB)
  endif()
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  # libimgui.a must come before FreeType, GLFW and GL on the link line.
  target_link_libraries(PkgConfig::IMGUI INTERFACE Freetype::Freetype glfw OpenGL::GL)
endif()
