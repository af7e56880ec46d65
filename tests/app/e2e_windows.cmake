# The Windows build's end-to-end runs, under Wine on a private Xvfb.
if(TARGET corvane)
  set(CORVANE_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/windows/wine-run.sh)
  add_test(NAME app_e2e_windows_screenshot
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/windows_run.sh ${CORVANE_WINE_RUN} $<TARGET_FILE:corvane>
            ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(app_e2e_windows_screenshot PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
endif()
