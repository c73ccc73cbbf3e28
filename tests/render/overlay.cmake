# Overlay bitmaps, cursor atlas, fonts, pictures and wallpapers; the composited frames need Mesa's EGL.
vorlami_add_test(overlay_test LABELS render
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/overlay_svg_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_cursor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/images_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_bitmaps_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_composite_test.cpp
  DEPS vorlami_render_overlay PkgConfig::GDKPIXBUF)
