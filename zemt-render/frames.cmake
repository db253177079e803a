# The renderer's GLSL programs, embedded into the library at build time.
set(ZEMT_RENDER_SHADERS common world sky post lum overlay wire)
set(zemt_render_shader_files "")
foreach(name ${ZEMT_RENDER_SHADERS})
  list(APPEND zemt_render_shader_files ${CMAKE_CURRENT_SOURCE_DIR}/shaders/${name}.glsl)
endforeach()
set(zemt_render_shader_cpp ${PROJECT_BINARY_DIR}/generated/zemt-render/shader_texts.cpp)
string(REPLACE ";" "\\;" zemt_render_shader_names "${ZEMT_RENDER_SHADERS}")
add_custom_command(OUTPUT ${zemt_render_shader_cpp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated/zemt-render
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_CURRENT_SOURCE_DIR}/shaders -DOUT=${zemt_render_shader_cpp}
          -DNAMES=${zemt_render_shader_names} -P ${CMAKE_CURRENT_SOURCE_DIR}/shaders/embed.cmake
  DEPENDS ${zemt_render_shader_files} ${CMAKE_CURRENT_SOURCE_DIR}/shaders/embed.cmake
  COMMENT "Embedding the renderer's shaders" VERBATIM)
set_source_files_properties(${zemt_render_shader_cpp} PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
target_sources(zemt-render PRIVATE ${zemt_render_shader_cpp})
target_link_libraries(zemt_render_render_tests PRIVATE PNG::PNG)
