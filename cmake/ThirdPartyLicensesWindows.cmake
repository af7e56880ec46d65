# Writes the licence document of the Windows program (third_party_licenses.txt)
# from what its link really holds: run as a script (cmake -P) on an
# executable linked like the program, with -DCONFIG=file, a CMake file that
# sets:
#
#   EXE             the linked Windows executable
#   OBJDUMP         the MinGW objdump that reads its imports
#   DLL_DIRS        the folders the shipped DLLs come from
#   DLL_COMPONENTS  what each shipped DLL holds, each "name.dll|Title|file";
#                   a DLL may hold several components (one entry each)
#   STATIC_FILES    components compiled into the executable, each "Title|file"
#   NPM_FILES       components from the npm registry, each "Title|/path/LICENSE"
#   OUT, VERSION    the document to write, the program's version
#
# A "file" is a copyright file (the debian/copyright of the Debian source
# package a library was cross-built from, kept by tools/windows/deps.sh in
# its prefix) or any file of an installed Debian package (the MinGW runtime,
# the fonts), traced to that package's copyright file. Every DLL the
# executable needs from DLL_DIRS must be described: a DLL the document does
# not name stops the build. The licences the copyright texts refer to in
# /usr/share/common-licenses are appended in full, once each.

cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED CONFIG)
  message(FATAL_ERROR "ThirdPartyLicensesWindows.cmake: CONFIG is not set")
endif()
include("${CONFIG}")
include("${CMAKE_CURRENT_LIST_DIR}/WindowsDlls.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/ThirdPartyLicensesDocument.cmake")
foreach(var EXE OUT VERSION OBJDUMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ThirdPartyLicensesWindows.cmake: ${var} is not set")
  endif()
endforeach()

# The copyright file of a component's file.
function(copyright_of path out_var)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Component file missing: ${path}")
  endif()
  if(path MATCHES "/copyright$")
    file(REAL_PATH "${path}" real)
    set(${out_var} "${real}" PARENT_SCOPE)
    return()
  endif()
  file(REAL_PATH "${path}" real)
  execute_process(COMMAND dpkg-query -S "${real}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT owner MATCHES "^([^ :,]+)")
    message(FATAL_ERROR "No Debian package owns ${path}")
  endif()
  set(copyright "/usr/share/doc/${CMAKE_MATCH_1}/copyright")
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "The copyright file of ${CMAKE_MATCH_1} is missing: ${copyright}")
  endif()
  file(REAL_PATH "${copyright}" real)
  set(${out_var} "${real}" PARENT_SCOPE)
endfunction()

# ---- the DLLs the program needs, each described
corvane_windows_dlls("${EXE}" "${OBJDUMP}" "${DLL_DIRS}" dll_paths)
set(items "")  # "kind|title|copyright"
set(dll_names "")
foreach(path IN LISTS dll_paths)
  get_filename_component(name "${path}" NAME)
  list(APPEND dll_names "${name}")
  set(described OFF)
  foreach(entry IN LISTS DLL_COMPONENTS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 dll)
    if(dll STREQUAL name)
      list(GET parts 1 title)
      list(GET parts 2 file)
      if(file STREQUAL "")
        set(file "${path}")
      endif()
      copyright_of("${file}" copyright)
      list(APPEND items "shared|${name}: ${title}|${copyright}")
      set(described ON)
    endif()
  endforeach()
  if(NOT described)
    message(FATAL_ERROR "The program needs ${path}, which the licence document does not describe "
                        "(add it to DLL_COMPONENTS in src/app/CMakeLists.txt)")
  endif()
endforeach()
foreach(entry IN LISTS STATIC_FILES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 title)
  list(GET parts 1 file)
  copyright_of("${file}" copyright)
  list(APPEND items "static|${title}|${copyright}")
endforeach()

# ---- group by copyright file
set(copyrights "")
foreach(item IN LISTS items)
  string(REPLACE "|" ";" parts "${item}")
  list(GET parts 0 kind)
  list(GET parts 1 title)
  list(GET parts 2 copyright)
  string(MAKE_C_IDENTIFIER "${copyright}" key)
  if(NOT copyright IN_LIST copyrights)
    list(APPEND copyrights "${copyright}")
    set("shared_${key}" "")
    set("static_${key}" "")
  endif()
  if(NOT title IN_LIST "${kind}_${key}")
    list(APPEND "${kind}_${key}" "${title}")
  endif()
endforeach()

# The name of a copyright file's package: the folder under share/doc.
function(package_of copyright out_var)
  get_filename_component(dir "${copyright}" DIRECTORY)
  get_filename_component(name "${dir}" NAME)
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

# ---- the document
set(doc "Corvane ${VERSION} for Windows x86-64 — third-party components and their licences\n")
string(APPEND doc "Corvane ${VERSION} pour Windows x86-64 — composants tiers et leurs licences\n\n")
string(APPEND doc "This document lists every component compiled into corvane.exe or shipped beside it as a DLL,\n")
string(APPEND doc "with the copyright and licence text of the Debian package or Debian source package it was\n")
string(APPEND doc "built from, followed by the full text of every common licence those texts refer to. The\n")
string(APPEND doc "components under a copyleft licence (LGPL/GPL) are DLLs beside corvane.exe, which can be\n")
string(APPEND doc "replaced by other builds of the same libraries: ${dll_names}.\n\n")
string(APPEND doc "Ce document liste chaque composant compilé dans corvane.exe ou livré à côté de lui sous forme\n")
string(APPEND doc "de DLL, avec le texte de droits d'auteur et de licence du paquet Debian ou du paquet source\n")
string(APPEND doc "Debian à partir duquel il a été construit, puis le texte intégral de chaque licence commune à\n")
string(APPEND doc "laquelle ces textes renvoient. Les composants sous licence à réciprocité (LGPL/GPL) sont des\n")
string(APPEND doc "DLL à côté de corvane.exe, remplaçables par d'autres constructions des mêmes bibliothèques.\n\n")
string(REPLACE ";" ", " doc "${doc}")

foreach(copyright IN LISTS copyrights)
  string(MAKE_C_IDENTIFIER "${copyright}" key)
  package_of("${copyright}" "heading_${key}")
endforeach()
corvane_write_licence_document("${OUT}" "${doc}")
