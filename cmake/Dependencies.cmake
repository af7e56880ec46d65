# Every third-party library the project uses, found once for all folders.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(nlohmann_json REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)

# OpenBLAS (the OpenMP build is selected by the install script) and LAPACKE.
pkg_check_modules(OPENBLAS REQUIRED IMPORTED_TARGET openblas)
pkg_check_modules(LAPACKE REQUIRED IMPORTED_TARGET lapacke)

# SuiteSparse ships neither pkg-config nor CMake files on Debian 12.
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
add_library(corvane_cholmod INTERFACE IMPORTED)
target_include_directories(corvane_cholmod INTERFACE ${CHOLMOD_INCLUDE_DIR})
target_link_libraries(corvane_cholmod INTERFACE ${CHOLMOD_LIBRARY} ${SUITESPARSECONFIG_LIBRARY})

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
  find_package(Freetype REQUIRED)
  # The Vulkan renderer: the loader and its headers, and the GLSL to SPIR-V
  # compiler of its shaders.
  find_package(Vulkan REQUIRED)
  find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  # libimgui.a must come before FreeType, GLFW and GL on the link line.
  target_link_libraries(PkgConfig::IMGUI INTERFACE Freetype::Freetype glfw OpenGL::GL)
endif()
