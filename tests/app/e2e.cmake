set(CORVANE_APP_E2E ${CMAKE_CURRENT_LIST_DIR}/e2e)

# corvane_app_e2e(NAME TIMEOUT [XVFB] [ENVIRONMENT VAR=value…] COMMAND word…):
# one end-to-end test, labelled e2e, with the test environment unless another
# is given. XVFB: it starts an Xvfb server, and display numbers are taken one
# at a time. TIMEOUT only stops a run that hangs: it lies far above what the
# run takes on a busy machine.
function(corvane_app_e2e name timeout)
  cmake_parse_arguments(E "XVFB" "" "ENVIRONMENT;COMMAND" ${ARGN})
  if(NOT E_ENVIRONMENT)
    set(E_ENVIRONMENT ${CORVANE_TEST_ENVIRONMENT})
  endif()
  add_test(NAME ${name} COMMAND ${E_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT ${timeout} ENVIRONMENT "${E_ENVIRONMENT}")
  if(E_XVFB)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
  endif()
endfunction()

# The pixel checks the end-to-end scripts source, on an image made by the test.
corvane_app_e2e(app_e2e_pixels_library 300 COMMAND bash ${CORVANE_APP_E2E}/pixels_test.sh)

# End-to-end runs of the real program.
if(TARGET corvane)
  set(CORVANE_APP_EXE $<TARGET_FILE:corvane>)
  set(CORVANE_APP_DATA ${CMAKE_CURRENT_LIST_DIR}/data)
  corvane_app_e2e(app_e2e_screenshot 600 XVFB COMMAND bash ${CORVANE_APP_E2E}/screenshot.sh ${CORVANE_APP_EXE})
  corvane_app_e2e(app_e2e_notice 600 XVFB COMMAND bash ${CORVANE_APP_E2E}/notice.sh ${CORVANE_APP_EXE})
  corvane_app_e2e(app_e2e_licenses_document 300 COMMAND bash ${CORVANE_APP_E2E}/licenses_doc.sh ${CORVANE_APP_EXE})
  corvane_app_e2e(app_e2e_model_tab 600 XVFB COMMAND bash ${CORVANE_APP_E2E}/model_tab.sh ${CORVANE_APP_EXE})
  corvane_app_e2e(app_e2e_left_panel_readouts 600 XVFB COMMAND bash ${CORVANE_APP_E2E}/left_panel_readouts.sh ${CORVANE_APP_EXE})
  corvane_app_e2e(app_e2e_viewport 600 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/viewport_screenshot.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA}/states.corvane)
  corvane_app_e2e(app_e2e_inspector 600 XVFB COMMAND bash ${CORVANE_APP_E2E}/inspector.sh ${CORVANE_APP_EXE})
  corvane_app_e2e(app_e2e_overlays 600 XVFB COMMAND bash ${CORVANE_APP_E2E}/overlays.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA})
  # The OpenGL renderer on a real context: a small test program under Xvfb.
  add_executable(app_gl_renderer_e2e ${CORVANE_APP_E2E}/gl_renderer_e2e.cpp)
  target_include_directories(app_gl_renderer_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(app_gl_renderer_e2e PRIVATE corvane_app glfw OpenGL::GL GTest::gtest GTest::gtest_main)
  corvane_app_e2e(app_e2e_gl_renderer 600 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/with_xvfb.sh $<TARGET_FILE:app_gl_renderer_e2e>)
  corvane_app_e2e(app_e2e_startup_failure 600 COMMAND bash ${CORVANE_APP_E2E}/startup_failure.sh ${CORVANE_APP_EXE})
  # A window failing before and after its first painted frame.
  add_executable(app_e2e_shell_failure ${CORVANE_APP_E2E}/shell_failure.cpp)
  target_link_libraries(app_e2e_shell_failure PRIVATE corvane_app)
  corvane_app_e2e(app_e2e_shell_failure 300 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/with_xvfb.sh $<TARGET_FILE:app_e2e_shell_failure>)

  # Runs driven by the automation variables (they share automation_run.sh).
  foreach(run import_export study_page capture study_windows screens)
    corvane_app_e2e(app_e2e_${run} 1200 XVFB COMMAND bash ${CORVANE_APP_E2E}/${run}.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA})
  endforeach()
  add_executable(write_lattice ${CORVANE_APP_E2E}/write_lattice.cpp)
  target_include_directories(write_lattice PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(write_lattice PRIVATE corvane_core)
  corvane_app_e2e(app_e2e_repaint_log 1800 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/repaint_log.sh ${CORVANE_APP_EXE} $<TARGET_FILE:write_lattice>)

  # The Vulkan renderer, on Mesa's software driver (lavapipe) whatever GPU
  # the machine has.
  file(GLOB CORVANE_LAVAPIPE_ICD /usr/share/vulkan/icd.d/lvp_icd.*.json)
  if(CORVANE_LAVAPIPE_ICD)
    list(GET CORVANE_LAVAPIPE_ICD 0 CORVANE_LAVAPIPE_ICD)
  endif()

  # The solve-and-export run, again on Vulkan when lavapipe is there: the two
  # renderers draw the same picture.
  corvane_app_e2e(app_e2e_solve_export 1200 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/solve_export.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA} ${CORVANE_LAVAPIPE_ICD})

  if(CORVANE_LAVAPIPE_ICD)
    set(CORVANE_VULKAN_TEST_ENVIRONMENT "VK_ICD_FILENAMES=${CORVANE_LAVAPIPE_ICD};${CORVANE_TEST_ENVIRONMENT}")
    corvane_app_e2e(app_e2e_screenshot_gpu 600 XVFB ENVIRONMENT CORVANE_RENDERER=gpu ${CORVANE_VULKAN_TEST_ENVIRONMENT}
      COMMAND bash ${CORVANE_APP_E2E}/screenshot.sh ${CORVANE_APP_EXE})

    add_executable(app_e2e_gpu_scene ${CORVANE_APP_E2E}/gpu_scene.cpp)
    target_link_libraries(app_e2e_gpu_scene PRIVATE corvane_app)
    corvane_app_e2e(app_e2e_gpu_scene 600 XVFB ENVIRONMENT ${CORVANE_VULKAN_TEST_ENVIRONMENT}
      COMMAND timeout 500 bash ${CORVANE_APP_E2E}/with_xvfb.sh $<TARGET_FILE:app_e2e_gpu_scene>)
    # The same scene when the device refuses memory for its buffers: nothing
    # drawn from them, the view told, the scene drawn once memory is back.
    corvane_app_e2e(app_e2e_gpu_scene_memory 600 XVFB ENVIRONMENT ${CORVANE_VULKAN_TEST_ENVIRONMENT}
      COMMAND timeout 500 bash ${CORVANE_APP_E2E}/with_xvfb.sh $<TARGET_FILE:app_e2e_gpu_scene> --memory-refused)

    # Animations on Vulkan: frames moved in the vertex stage against the rebuilt scenes.
    add_executable(app_e2e_gpu_motion ${CORVANE_APP_E2E}/gpu_motion.cpp)
    target_link_libraries(app_e2e_gpu_motion PRIVATE corvane_app)
    corvane_app_e2e(app_e2e_gpu_motion 600 XVFB ENVIRONMENT ${CORVANE_VULKAN_TEST_ENVIRONMENT}
      COMMAND timeout 500 bash ${CORVANE_APP_E2E}/with_xvfb.sh $<TARGET_FILE:app_e2e_gpu_motion>)

    corvane_app_e2e(app_e2e_fallback 900 XVFB COMMAND bash ${CORVANE_APP_E2E}/fallback.sh ${CORVANE_APP_EXE} ${CORVANE_LAVAPIPE_ICD})
  else()
    message(WARNING "Mesa's lavapipe Vulkan driver not found: the end-to-end runs on Vulkan are not registered "
                    "(tools/install-deps.sh installs mesa-vulkan-drivers)")
  endif()
endif()

# Real X input (a 1 ms click, the window's close button) read back from the
# X server's pixels: a small X client stands in for the window manager.
if(TARGET corvane)
  find_package(X11 REQUIRED)
  add_executable(x11_tool ${CORVANE_APP_E2E}/x11_tool.cpp)
  target_link_libraries(x11_tool PRIVATE X11::X11)
  corvane_app_e2e(app_e2e_window_input 900 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/window_input.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA} $<TARGET_FILE:x11_tool>
            ${CORVANE_LAVAPIPE_ICD})
  # The display connection lost after the first frame: the unsaved changes
  # go to a recovery project and the box names it.
  corvane_app_e2e(app_e2e_display_lost 900 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/display_lost.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA} $<TARGET_FILE:x11_tool>)
  # The automated report of a model whose scene is uploaded beside the
  # frames, the real pointer resting on it: each picture of its own scene,
  # none with the read-out under the pointer; on OpenGL and Vulkan.
  # Memory refused around an animation export, then back: the window is
  # drawn whole again by itself, and the next GIF is an idle machine's; on
  # OpenGL and Vulkan.
  add_library(refuse_memory SHARED ${CORVANE_APP_E2E}/refuse_memory.c)
  target_link_libraries(refuse_memory PRIVATE Threads::Threads)
  corvane_app_e2e(app_e2e_memory_shortage 900 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/memory_shortage.sh ${CORVANE_APP_EXE} $<TARGET_FILE:write_lattice>
            $<TARGET_FILE:x11_tool> $<TARGET_FILE:refuse_memory> ${CORVANE_LAVAPIPE_ICD})
  # Memory refused for seconds around an animation export, the opening of a
  # project and an automated capture: a few frames tried, told once, the
  # window whole again by itself, the capture stopped in its own words; on
  # OpenGL and Vulkan.
  corvane_app_e2e(app_e2e_memory_waits 1800 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/memory_waits.sh ${CORVANE_APP_EXE} $<TARGET_FILE:write_lattice>
            $<TARGET_FILE:x11_tool> $<TARGET_FILE:refuse_memory> ${CORVANE_LAVAPIPE_ICD})
  corvane_app_e2e(app_e2e_capture_upload 900 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/capture_upload.sh ${CORVANE_APP_EXE} $<TARGET_FILE:write_lattice>
            $<TARGET_FILE:x11_tool> ${CORVANE_LAVAPIPE_ICD})
  # Told to stop (SIGTERM, SIGHUP, SIGINT) after the first frame: the unsaved
  # changes go to a recovery project, no box, the process ends by the signal;
  # also with a file dialog open, while an animation is encoded, and (with
  # lavapipe) when the window is the copy relaunched on Vulkan.
  corvane_app_e2e(app_e2e_session_stop 1200 XVFB
    COMMAND bash ${CORVANE_APP_E2E}/session_stop.sh ${CORVANE_APP_EXE} ${CORVANE_APP_DATA} $<TARGET_FILE:x11_tool>
            ${CORVANE_LAVAPIPE_ICD})
endif()
