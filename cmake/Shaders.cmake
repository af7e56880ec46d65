# Compiles one GLSL stage to SPIR-V at build time. The GLSL's main becomes the
# entry point `entry` of the module; the stage follows the file's extension
# (.vert, .frag). OUT_VAR receives the path of the .spv file, to embed with
# corvane_embed (the target that embeds it builds it).
function(corvane_compile_shader out_var source entry)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(ext ${source} LAST_EXT)
  string(SUBSTRING "${ext}" 1 -1 stage)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  set(spv ${dir}/${name}.${stage}.${entry}.spv)
  add_custom_command(OUTPUT ${spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${GLSLANG_VALIDATOR} -V -e ${entry} --source-entrypoint main -o ${spv} ${source}
    DEPENDS ${source}
    COMMENT "SPIR-V of ${name}.${stage} (entry ${entry})"
    VERBATIM)
  set(${out_var} ${spv} PARENT_SCOPE)
endfunction()
