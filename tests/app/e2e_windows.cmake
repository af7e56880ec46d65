# The Windows build's end-to-end runs, under Wine on a private Xvfb. Each
# TIMEOUT only stops a run that hangs: it lies far above what the run takes
# on a busy machine, where every Wine start takes seconds.
set(CORVANE_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/windows/wine-run.sh)
if(TARGET corvane)
  add_test(NAME app_e2e_windows_screenshot
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/windows_run.sh ${CORVANE_WINE_RUN} $<TARGET_FILE:corvane>
            ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(app_e2e_windows_screenshot PROPERTIES LABELS e2e TIMEOUT 900 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
endif()

# Project files exchanged with the Linux build: needs a Linux build folder
# (CORVANE_LINUX_BUILD) holding its project_roundtrip.
set(CORVANE_LINUX_BUILD "" CACHE PATH "A Linux build folder of the same source, for the project exchange test")
if(TARGET project_roundtrip)
  if(CORVANE_LINUX_BUILD)
    add_test(NAME app_e2e_windows_exchange
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/exchange.sh ${CORVANE_LINUX_BUILD}/tests/project_roundtrip
              ${CORVANE_WINE_RUN} $<TARGET_FILE:project_roundtrip> ${CMAKE_CURRENT_LIST_DIR}/data)
    set_tests_properties(app_e2e_windows_exchange PROPERTIES LABELS e2e TIMEOUT 900
      ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  else()
    message(STATUS "No CORVANE_LINUX_BUILD: the project exchange test with the Linux build is not registered")
  endif()
endif()
