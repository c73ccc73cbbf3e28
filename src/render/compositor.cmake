# vorlami_render_core: the GL context, the GPU compositor with its embedded shader, and the frame uniforms.

# The shader text is embedded at build time, so editing the GLSL file rebuilds the program.
set(vorlami_shader_glsl ${PROJECT_SOURCE_DIR}/assets/shaders/compositor.glsl)
set(vorlami_shader_cpp ${CMAKE_CURRENT_BINARY_DIR}/compositor_shader_text.cpp)
add_custom_command(
  OUTPUT ${vorlami_shader_cpp}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${vorlami_shader_glsl} -DOUTPUT=${vorlami_shader_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/shader_embed.cmake
  DEPENDS ${vorlami_shader_glsl} ${CMAKE_CURRENT_LIST_DIR}/shader_embed.cmake
  COMMENT "Embedding the compositor shader"
  VERBATIM)

vorlami_add_library(vorlami_render_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/gl_context.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compositor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_uniforms.cpp
    ${vorlami_shader_cpp}
  DEPS PkgConfig::EPOXY PkgConfig::EGL vorlami_model vorlami_motion vorlami_util vorlami_i18n)
