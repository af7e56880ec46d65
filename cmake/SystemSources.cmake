# One implementation per operating system. Code that calls the system lives
# in files named for it: name_linux.cpp and name_win32.cpp (tests too:
# name_linux_test.cpp, name_win32_test.cpp), beside the portable name.cpp
# when there is one. The build keeps the files of the system it targets and
# drops the others; no source file asks which system it is built for.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CORVANE_SYSTEM win32)
  set(CORVANE_OTHER_SYSTEMS linux)
else()
  set(CORVANE_SYSTEM linux)
  set(CORVANE_OTHER_SYSTEMS win32)
endif()

# corvane_system_sources(VAR): drops from the list VAR the files of the
# other systems.
function(corvane_system_sources var)
  set(kept ${${var}})
  foreach(other ${CORVANE_OTHER_SYSTEMS})
    list(FILTER kept EXCLUDE REGEX "_${other}(_[a-z0-9_]+)?\\.(cpp|h)$")
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
