# The resources of the Windows program: the application icon (the window
# class and Explorer take it, under the name GLFW looks for), the version
# and the manifest. The icon file is made at build time from the program's
# icon images (16 and 48 pixels drawn by tools/make_icon.py beside the
# 32 and 256 pixel images of src/app/resources).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(corvane_windows_resources target)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/windows_resources)
  set(resources ${CMAKE_SOURCE_DIR}/src/app/resources)
  set(tools ${CMAKE_SOURCE_DIR}/tools)
  add_custom_command(OUTPUT ${out}/corvane.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
    COMMAND Python3::Interpreter ${tools}/make_icon.py ${out}/corvane-icon-16.png 16
    COMMAND Python3::Interpreter ${tools}/make_icon.py ${out}/corvane-icon-48.png 48
    COMMAND Python3::Interpreter ${tools}/make_ico.py ${out}/corvane.ico
            ${out}/corvane-icon-16.png ${resources}/corvane-icon-32.png ${out}/corvane-icon-48.png
            ${resources}/corvane-icon.png
    DEPENDS ${tools}/make_icon.py ${tools}/make_ico.py ${tools}/png_rgba.py
            ${resources}/corvane-icon-32.png ${resources}/corvane-icon.png
    COMMENT "Windows icon from the application's icon images"
    VERBATIM)
  set(CORVANE_ICON_FILE ${out}/corvane.ico)
  set(CORVANE_MANIFEST_FILE ${out}/corvane.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/corvane.manifest.in ${CORVANE_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/corvane.rc.in ${out}/corvane.rc @ONLY)
  set_source_files_properties(${out}/corvane.rc PROPERTIES OBJECT_DEPENDS "${out}/corvane.ico;${CORVANE_MANIFEST_FILE}")
  target_sources(${target} PRIVATE ${out}/corvane.rc)
endfunction()
