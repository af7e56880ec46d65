# The Windows package: corvane-<version>-windows-x86_64.zip with corvane.exe
# (without its debugging information), the DLLs it needs beyond the
# system's, third_party_licenses.txt and a short read-me.
#
# Included from the top CMakeLists.txt in a Windows build: the target
# windows_zip. Run as a script (cmake -P) it stages and packs, with EXE,
# LICENSES, README_IN, VERSION, OBJDUMP, STRIP, DLL_DIRS and OUT_DIR set.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  include("${CMAKE_CURRENT_LIST_DIR}/WindowsDlls.cmake")
  set(name corvane-${VERSION}-windows-x86_64)
  set(stage "${OUT_DIR}/${name}")
  file(REMOVE_RECURSE "${stage}")
  file(MAKE_DIRECTORY "${stage}")
  execute_process(COMMAND ${STRIP} --strip-debug -o "${stage}/corvane.exe" "${EXE}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ${EXE}")
  endif()
  corvane_windows_dlls("${EXE}" "${OBJDUMP}" "${DLL_DIRS}" dlls)
  foreach(dll IN LISTS dlls)
    get_filename_component(dll_name "${dll}" NAME)
    execute_process(COMMAND ${STRIP} --strip-debug -o "${stage}/${dll_name}" "${dll}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${STRIP} failed on ${dll}")
    endif()
  endforeach()
  file(COPY_FILE "${LICENSES}" "${stage}/third_party_licenses.txt")
  list(TRANSFORM dlls REPLACE ".*/" "")
  list(JOIN dlls ", " DLL_LIST)
  configure_file("${README_IN}" "${stage}/README.txt" @ONLY NEWLINE_STYLE CRLF)
  file(REMOVE "${OUT_DIR}/${name}.zip")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${name}.zip" --format=zip "${name}"
    WORKING_DIRECTORY "${OUT_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "packing ${name}.zip failed")
  endif()
  file(SIZE "${OUT_DIR}/${name}.zip" size)
  message(STATUS "${OUT_DIR}/${name}.zip: ${size} bytes, ${DLL_LIST}")
  return()
endif()

find_program(CORVANE_STRIP ${CORVANE_MINGW}-strip REQUIRED)
set(CORVANE_ZIP ${CMAKE_BINARY_DIR}/corvane-${PROJECT_VERSION}-windows-x86_64.zip)
add_custom_command(OUTPUT ${CORVANE_ZIP}
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:corvane> -DLICENSES=${CMAKE_BINARY_DIR}/src/app/third_party_licenses.txt
          -DREADME_IN=${CMAKE_SOURCE_DIR}/tools/windows/README.txt.in -DVERSION=${PROJECT_VERSION}
          -DOBJDUMP=${CORVANE_OBJDUMP} -DSTRIP=${CORVANE_STRIP} "-DDLL_DIRS=${CORVANE_WINDOWS_DLL_DIRS}"
          -DOUT_DIR=${CMAKE_BINARY_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/WindowsPackage.cmake
  DEPENDS corvane ${CMAKE_BINARY_DIR}/src/app/third_party_licenses.txt ${CMAKE_SOURCE_DIR}/tools/windows/README.txt.in
          ${CMAKE_SOURCE_DIR}/cmake/WindowsPackage.cmake ${CMAKE_SOURCE_DIR}/cmake/WindowsDlls.cmake
  COMMENT "Packing corvane-${PROJECT_VERSION}-windows-x86_64.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${CORVANE_ZIP})
