# What the two licence documents (ThirdPartyLicenses.cmake for Linux,
# ThirdPartyLicensesWindows.cmake for Windows) share: after the caller's
# introduction, the contents, one section per copyright file, one per npm
# component, then the full text of every common licence those texts refer
# to, once each.
#
#   corvane_write_licence_document(<out> <introduction>)
#
# reads from its caller:
#   copyrights        the copyright files, in the order of their sections
#   heading_<key>     the title of a copyright file's section (<key>: the
#                     file's path made a C identifier)
#   source_<key>      a line naming where its text comes from (optional)
#   shared_<key>      the shared libraries its section covers (may be empty)
#   static_<key>      the components compiled in that it covers (may be empty)
#   NPM_FILES         components from the npm registry, each "Title|/path/LICENSE"
#
# The document is written only when it changed, so nothing that embeds it is
# rebuilt for nothing.

function(corvane_write_licence_document out doc)
  set(rule "================================================================================")

  string(APPEND doc "Contents\n\n")
  foreach(copyright IN LISTS copyrights)
    string(MAKE_C_IDENTIFIER "${copyright}" key)
    string(APPEND doc "  ${heading_${key}}\n")
  endforeach()
  foreach(entry IN LISTS NPM_FILES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 title)
    string(APPEND doc "  ${title}\n")
  endforeach()
  string(APPEND doc "\n")

  set(common "")
  foreach(copyright IN LISTS copyrights)
    string(MAKE_C_IDENTIFIER "${copyright}" key)
    string(APPEND doc "${rule}\n${heading_${key}}\n")
    if(shared_${key})
      list(JOIN "shared_${key}" ", " libs)
      string(APPEND doc "Shared libraries loaded by Corvane: ${libs}\n")
    endif()
    if(static_${key})
      list(JOIN "static_${key}" ", " comps)
      string(APPEND doc "Compiled into Corvane: ${comps}\n")
    endif()
    if(DEFINED "source_${key}")
      string(APPEND doc "${source_${key}}\n")
    endif()
    string(APPEND doc "${rule}\n\n")
    file(READ "${copyright}" text)
    string(APPEND doc "${text}")
    if(NOT text MATCHES "\n$")
      string(APPEND doc "\n")
    endif()
    string(APPEND doc "\n")
    # Licences the text refers to.
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9][A-Za-z0-9.+-]*" refs "${text}")
    foreach(ref IN LISTS refs)
      string(REGEX REPLACE "[.]+$" "" ref "${ref}")
      if(EXISTS "${ref}" AND NOT IS_DIRECTORY "${ref}" AND NOT ref IN_LIST common)
        list(APPEND common "${ref}")
      endif()
    endforeach()
  endforeach()

  foreach(entry IN LISTS NPM_FILES)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 title)
    list(GET parts 1 path)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Licence file missing: ${path} (run tools/install-deps.sh)")
    endif()
    file(READ "${path}" text)
    get_filename_component(file_name "${path}" NAME)
    string(APPEND doc "${rule}\n${title}\nSource: the file ${file_name} of the npm package\n${rule}\n\n${text}")
    if(NOT text MATCHES "\n$")
      string(APPEND doc "\n")
    endif()
    string(APPEND doc "\n")
  endforeach()

  # Each text once: "GPL" and "LGPL" are links to the latest versions.
  list(SORT common)
  set(common_real "")
  foreach(path IN LISTS common)
    file(REAL_PATH "${path}" real)
    string(MAKE_C_IDENTIFIER "${real}" key)
    if(NOT real IN_LIST common_real)
      list(APPEND common_real "${real}")
      set("names_${key}" "")
    endif()
    list(APPEND "names_${key}" "${path}")
  endforeach()
  foreach(real IN LISTS common_real)
    string(MAKE_C_IDENTIFIER "${real}" key)
    list(JOIN "names_${key}" ", " names)
    file(READ "${real}" text)
    string(APPEND doc "${rule}\nFull text of ${names}\n${rule}\n\n${text}")
    if(NOT text MATCHES "\n$")
      string(APPEND doc "\n")
    endif()
    string(APPEND doc "\n")
  endforeach()

  file(WRITE "${out}.new" "${doc}")
  file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.new")
endfunction()
