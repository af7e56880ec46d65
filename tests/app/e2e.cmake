# The pixel checks the end-to-end scripts source, on an image made by the test.
add_test(NAME app_e2e_pixels_library COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/pixels_test.sh)
set_tests_properties(app_e2e_pixels_library PROPERTIES LABELS e2e TIMEOUT 60
  ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")

# End-to-end runs of the real program.
if(TARGET corvane)
  add_test(NAME app_e2e_screenshot
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/screenshot.sh $<TARGET_FILE:corvane>)
  # Xvfb display numbers are taken one at a time.
  set_tests_properties(app_e2e_screenshot PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_notice COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/notice.sh $<TARGET_FILE:corvane>)
  set_tests_properties(app_e2e_notice PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_licenses_document COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/licenses_doc.sh $<TARGET_FILE:corvane>)
  set_tests_properties(app_e2e_licenses_document PROPERTIES LABELS e2e TIMEOUT 60
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_model_tab
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/model_tab.sh $<TARGET_FILE:corvane>)
  set_tests_properties(app_e2e_model_tab PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_left_panel_readouts
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/left_panel_readouts.sh $<TARGET_FILE:corvane>)
  set_tests_properties(app_e2e_left_panel_readouts PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_viewport
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/viewport_screenshot.sh $<TARGET_FILE:corvane>
            ${CMAKE_CURRENT_LIST_DIR}/data/states.corvane)
  set_tests_properties(app_e2e_viewport PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_inspector
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/inspector.sh $<TARGET_FILE:corvane>)
  set_tests_properties(app_e2e_inspector PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_overlays
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/overlays.sh $<TARGET_FILE:corvane> ${CMAKE_CURRENT_LIST_DIR}/data)
  set_tests_properties(app_e2e_overlays PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  # The OpenGL renderer on a real context: a small test program under Xvfb.
  add_executable(app_gl_renderer_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e/gl_renderer_e2e.cpp)
  target_include_directories(app_gl_renderer_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(app_gl_renderer_e2e PRIVATE corvane_app glfw OpenGL::GL GTest::gtest GTest::gtest_main)
  add_test(NAME app_e2e_gl_renderer
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/with_xvfb.sh $<TARGET_FILE:app_gl_renderer_e2e>)
  set_tests_properties(app_e2e_gl_renderer PROPERTIES LABELS e2e TIMEOUT 120 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  add_test(NAME app_e2e_startup_failure
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/startup_failure.sh $<TARGET_FILE:corvane>)
  set_tests_properties(app_e2e_startup_failure PROPERTIES LABELS e2e TIMEOUT 120
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")

  # Runs driven by the automation variables (they share automation_run.sh).
  foreach(run import_export study_page capture study_windows screens)
    add_test(NAME app_e2e_${run}
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/${run}.sh $<TARGET_FILE:corvane> ${CMAKE_CURRENT_LIST_DIR}/data)
    set_tests_properties(app_e2e_${run} PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK xvfb
      ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  endforeach()
  add_executable(write_lattice ${CMAKE_CURRENT_LIST_DIR}/e2e/write_lattice.cpp)
  target_include_directories(write_lattice PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(write_lattice PRIVATE corvane_core)
  add_test(NAME app_e2e_repaint_log
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/repaint_log.sh $<TARGET_FILE:corvane> $<TARGET_FILE:write_lattice>)
  set_tests_properties(app_e2e_repaint_log PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")

  # The Vulkan renderer, on Mesa's software driver (lavapipe) whatever GPU
  # the machine has.
  file(GLOB CORVANE_LAVAPIPE_ICD /usr/share/vulkan/icd.d/lvp_icd.*.json)
  if(CORVANE_LAVAPIPE_ICD)
    list(GET CORVANE_LAVAPIPE_ICD 0 CORVANE_LAVAPIPE_ICD)
  endif()

  # The solve-and-export run, again on Vulkan when lavapipe is there: the two
  # renderers draw the same picture.
  add_test(NAME app_e2e_solve_export
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/solve_export.sh $<TARGET_FILE:corvane> ${CMAKE_CURRENT_LIST_DIR}/data
            ${CORVANE_LAVAPIPE_ICD})
  set_tests_properties(app_e2e_solve_export PROPERTIES LABELS e2e TIMEOUT 300 RESOURCE_LOCK xvfb
    ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")

  if(CORVANE_LAVAPIPE_ICD)
    set(CORVANE_VULKAN_TEST_ENVIRONMENT "VK_ICD_FILENAMES=${CORVANE_LAVAPIPE_ICD};${CORVANE_TEST_ENVIRONMENT}")
    add_test(NAME app_e2e_screenshot_gpu
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/screenshot.sh $<TARGET_FILE:corvane>)
    set_tests_properties(app_e2e_screenshot_gpu PROPERTIES LABELS e2e TIMEOUT 180 RESOURCE_LOCK xvfb
      ENVIRONMENT "CORVANE_RENDERER=gpu;${CORVANE_VULKAN_TEST_ENVIRONMENT}")

    add_executable(app_e2e_gpu_scene ${CMAKE_CURRENT_LIST_DIR}/e2e/gpu_scene.cpp)
    target_link_libraries(app_e2e_gpu_scene PRIVATE corvane_app)
    add_test(NAME app_e2e_gpu_scene
      COMMAND timeout 60 bash ${CMAKE_CURRENT_LIST_DIR}/e2e/with_xvfb.sh $<TARGET_FILE:app_e2e_gpu_scene>)
    set_tests_properties(app_e2e_gpu_scene PROPERTIES LABELS e2e TIMEOUT 90 RESOURCE_LOCK xvfb
      ENVIRONMENT "${CORVANE_VULKAN_TEST_ENVIRONMENT}")

    add_test(NAME app_e2e_fallback
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/e2e/fallback.sh $<TARGET_FILE:corvane> ${CORVANE_LAVAPIPE_ICD})
    set_tests_properties(app_e2e_fallback PROPERTIES LABELS e2e TIMEOUT 240 RESOURCE_LOCK xvfb
      ENVIRONMENT "${CORVANE_TEST_ENVIRONMENT}")
  else()
    message(WARNING "Mesa's lavapipe Vulkan driver not found: the end-to-end runs on Vulkan are not registered "
                    "(tools/install-deps.sh installs mesa-vulkan-drivers)")
  endif()
endif()
