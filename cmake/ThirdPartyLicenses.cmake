# Writes the licence document of the program (third_party_licenses.txt) from
# what a link of the program really holds: run as a script (cmake -P) on an
# executable linked like the program, with -DCONFIG=file, a CMake file that
# sets:
#
#   EXE           the linked executable whose shared libraries are listed (ldd)
#   OUT           the document to write
#   STATIC_FILES  files of components compiled into the executable (static
#                 libraries, headers of header-only libraries, fonts), each
#                 "Title|/path/of/a/file/of/its/Debian/package"
#   OPENED_LIBRARIES  shared libraries the program opens itself at run time
#                 (not on its link line), each "file name|/path/of/the/library"
#   NPM_FILES     components from the npm registry, each "Title|/path/LICENSE"
#   VERSION       the program's version
#
# Every shared library the executable loads (its dynamic dependencies, direct
# and indirect) and every static component is traced to the Debian package
# that installed it; the package's copyright file is copied in, once per
# distinct file. The licences a copyright file refers to in
# /usr/share/common-licenses are appended in full, once each.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED CONFIG)
  message(FATAL_ERROR "ThirdPartyLicenses.cmake: CONFIG is not set")
endif()
include("${CONFIG}")
include("${CMAKE_CURRENT_LIST_DIR}/ThirdPartyLicensesDocument.cmake")
foreach(var EXE OUT VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ThirdPartyLicenses.cmake: ${var} is not set")
  endif()
endforeach()

# ---- the shared libraries the executable loads
execute_process(COMMAND ldd "${EXE}" OUTPUT_VARIABLE ldd_out ERROR_VARIABLE ldd_err RESULT_VARIABLE ldd_rc)
if(NOT ldd_rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${EXE}: ${ldd_err}")
endif()
string(REPLACE "\n" ";" ldd_lines "${ldd_out}")
set(lib_names "")
set(lib_paths "")
foreach(line IN LISTS ldd_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^linux-vdso")
    continue()
  endif()
  if(line MATCHES "not found")
    message(FATAL_ERROR "The executable needs a library that is not installed: ${line}")
  endif()
  if(line MATCHES "^([^ ]+) => ([^ ]+) \\(")
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^(/[^ ]+) \\(")
    set(path "${CMAKE_MATCH_1}")
    get_filename_component(name "${path}" NAME)
  else()
    continue()
  endif()
  list(APPEND lib_names "${name}")
  list(APPEND lib_paths "${path}")
endforeach()
list(LENGTH lib_paths lib_count)
if(lib_count EQUAL 0)
  message(FATAL_ERROR "ldd listed no library for ${EXE}")
endif()

# The paths under which dpkg may know a file: the file itself, where its
# symbolic links lead (alternatives), each also with /lib and /usr/lib swapped
# (merged /usr).
function(candidate_paths path out_var)
  file(REAL_PATH "${path}" real)
  set(result "")
  foreach(p "${real}" "${path}")
    list(APPEND result "${p}")
    if(p MATCHES "^/usr(/lib.*)$")
      list(APPEND result "${CMAKE_MATCH_1}")
    elseif(p MATCHES "^(/lib.*)$")
      list(APPEND result "/usr${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# ---- every file to trace: shared libraries, then the static components
set(items "")  # "kind|title|path"
math(EXPR last "${lib_count} - 1")
foreach(i RANGE ${last})
  list(GET lib_names ${i} name)
  list(GET lib_paths ${i} path)
  list(APPEND items "shared|${name}|${path}")
endforeach()
foreach(entry IN LISTS OPENED_LIBRARIES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Library missing: ${path}")
  endif()
  list(APPEND items "shared|${name}|${path}")
endforeach()
foreach(entry IN LISTS STATIC_FILES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 title)
  list(GET parts 1 path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Component file missing: ${path}")
  endif()
  list(APPEND items "static|${title}|${path}")
endforeach()

set(all_candidates "")
foreach(item IN LISTS items)
  string(REPLACE "|" ";" parts "${item}")
  list(GET parts 2 path)
  candidate_paths("${path}" cands)
  list(APPEND all_candidates ${cands})
endforeach()
list(REMOVE_DUPLICATES all_candidates)

# One dpkg query for all of them; paths it does not know are reported on
# its error output and skipped.
execute_process(COMMAND dpkg-query -S ${all_candidates} OUTPUT_VARIABLE owners ERROR_QUIET RESULT_VARIABLE dpkg_rc)
if(owners STREQUAL "")
  message(FATAL_ERROR "dpkg-query knows none of the program's libraries (rc ${dpkg_rc}): is this Debian?")
endif()
string(REPLACE "\n" ";" owner_lines "${owners}")
foreach(line IN LISTS owner_lines)
  # "pkg[:arch][, pkg2[:arch]]: /path"
  if(line MATCHES "^([^ :,]+)(:[a-z0-9_-]+)?(, [^:]+(:[a-z0-9_-]+)?)*: (/.*)$")
    set("owner_of_${CMAKE_MATCH_5}" "${CMAKE_MATCH_1}")
  endif()
endforeach()

# ---- group by copyright file
set(copyrights "")  # real paths of the distinct copyright files, in first-seen order
foreach(item IN LISTS items)
  string(REPLACE "|" ";" parts "${item}")
  list(GET parts 0 kind)
  list(GET parts 1 title)
  list(GET parts 2 path)
  candidate_paths("${path}" cands)
  set(pkg "")
  foreach(c IN LISTS cands)
    if(DEFINED "owner_of_${c}")
      set(pkg "${owner_of_${c}}")
      break()
    endif()
  endforeach()
  if(pkg STREQUAL "")
    message(FATAL_ERROR "No Debian package owns ${path} (${title})")
  endif()
  set(copyright "/usr/share/doc/${pkg}/copyright")
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "The copyright file of ${pkg} is missing: ${copyright}")
  endif()
  file(REAL_PATH "${copyright}" real)
  string(MAKE_C_IDENTIFIER "${real}" key)
  if(NOT real IN_LIST copyrights)
    list(APPEND copyrights "${real}")
    set("packages_${key}" "")
    set("shared_${key}" "")
    set("static_${key}" "")
  endif()
  if(NOT pkg IN_LIST "packages_${key}")
    list(APPEND "packages_${key}" "${pkg}")
  endif()
  if(NOT title IN_LIST "${kind}_${key}")
    list(APPEND "${kind}_${key}" "${title}")
  endif()
endforeach()

# ---- the document
set(doc "Corvane ${VERSION} — third-party components and their licences\n")
string(APPEND doc "Corvane ${VERSION} — composants tiers et leurs licences\n\n")
string(APPEND doc "This document lists every component compiled into Corvane or loaded by it as a shared\n")
string(APPEND doc "library, with the copyright and licence text its Debian package provides, followed by the\n")
string(APPEND doc "full text of every common licence those texts refer to. The libraries under a copyleft\n")
string(APPEND doc "licence (LGPL/GPL) are Debian's, linked dynamically.\n\n")
string(APPEND doc "Ce document liste chaque composant compilé dans Corvane ou chargé par lui comme bibliothèque\n")
string(APPEND doc "partagée, avec le texte de droits d'auteur et de licence de son paquet Debian, puis le texte\n")
string(APPEND doc "intégral de chaque licence commune à laquelle ces textes renvoient. Les bibliothèques sous\n")
string(APPEND doc "licence à réciprocité (LGPL/GPL) sont celles de Debian, liées dynamiquement.\n\n")

foreach(real IN LISTS copyrights)
  string(MAKE_C_IDENTIFIER "${real}" key)
  list(JOIN "packages_${key}" ", " pkgs)
  set("heading_${key}" "Debian package ${pkgs}")
  set("source_${key}" "Source: ${real}")
endforeach()
corvane_write_licence_document("${OUT}" "${doc}")
