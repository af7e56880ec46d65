# Browser checks of the calculation report and the study page: a small
# program writes both pages, headless Chromium (driven by playwright-core
# from tools/npm) loads them.
if(TARGET corvane_report)
  add_executable(report_pages ${CMAKE_CURRENT_LIST_DIR}/e2e/write_pages.cpp)
  target_link_libraries(report_pages PRIVATE corvane_report)
  find_program(CORVANE_NODE node)
  find_program(CORVANE_CHROMIUM chromium)
  if(CORVANE_NODE AND CORVANE_CHROMIUM)
    add_test(NAME report_e2e_pages
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/pages.sh $<TARGET_FILE:report_pages>
              ${CMAKE_SOURCE_DIR}/tools/npm/node_modules)
    set_tests_properties(report_e2e_pages PROPERTIES LABELS e2e TIMEOUT 600
      ENVIRONMENT "CORVANE_CHROMIUM=${CORVANE_CHROMIUM};${CORVANE_TEST_ENVIRONMENT}")
  else()
    message(WARNING "node or chromium not found: the browser checks of the report pages are not registered "
                    "(tools/install-deps.sh installs them)")
  endif()
endif()
