# compositor_bench: frames per second of composite + read-back at 1920 x 1080 with a busy look.
vorlami_add_bench(compositor_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_bench.cpp
  DEPS vorlami_render_core PkgConfig::GDKPIXBUF)
