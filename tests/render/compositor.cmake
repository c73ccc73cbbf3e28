# render_test: the GPU compositor on Mesa through headless EGL, and the frame uniforms.
vorlami_add_test(render_test LABELS render
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/compositor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_uniforms_test.cpp
  DEPS vorlami_render_core PkgConfig::EPOXY)
