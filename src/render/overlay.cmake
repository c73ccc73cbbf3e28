# Overlay bitmaps (window frame, typed-key bubble, subtitles, cursor atlas), their fonts, and the background and
# logo pictures with the built-in wallpapers.

# Inter, from the fonts-inter package, is linked into the program so that the overlays look the same everywhere.
set(_inter_dirs /usr/share/fonts/opentype/inter /usr/share/fonts/truetype/inter)
foreach(_weight Regular Medium SemiBold)
  string(TOUPPER ${_weight} _upper)
  find_file(VORLAMI_INTER_${_upper} Inter-${_weight}.otf PATHS ${_inter_dirs} NO_DEFAULT_PATH)
  if(NOT VORLAMI_INTER_${_upper})
    message(FATAL_ERROR "Inter-${_weight}.otf not found: install the fonts-inter package (scripts/setup.sh)")
  endif()
endforeach()

# The nine built-in wallpapers are drawn at build time by our own generator (always optimised: it computes
# 33 million pixels) and linked into the program as JPEG data.
add_executable(vorlami_make_wallpapers ${PROJECT_SOURCE_DIR}/assets/wallpapers/make_wallpapers.cpp)
target_compile_options(vorlami_make_wallpapers PRIVATE -O2 -Wall -Wextra)
if(VORLAMI_WERROR)
  target_compile_options(vorlami_make_wallpapers PRIVATE -Werror)
endif()
target_link_libraries(vorlami_make_wallpapers PRIVATE PkgConfig::GDKPIXBUF Threads::Threads)
set(VORLAMI_WALLPAPER_DIR ${CMAKE_CURRENT_BINARY_DIR}/wallpapers)
set(_wallpapers)
foreach(_i RANGE 8)
  list(APPEND _wallpapers ${VORLAMI_WALLPAPER_DIR}/wallpaper-${_i}.jpg)
endforeach()
add_custom_command(
  OUTPUT ${_wallpapers}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORLAMI_WALLPAPER_DIR}
  COMMAND vorlami_make_wallpapers ${VORLAMI_WALLPAPER_DIR}
  DEPENDS vorlami_make_wallpapers
  COMMENT "Drawing the built-in wallpapers"
  VERBATIM)

configure_file(${CMAKE_CURRENT_LIST_DIR}/overlay_assets.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/overlay_assets.cpp @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/overlay_assets.cpp PROPERTIES
  OBJECT_DEPENDS "${_wallpapers};${VORLAMI_INTER_REGULAR};${VORLAMI_INTER_MEDIUM};${VORLAMI_INTER_SEMIBOLD}")

vorlami_add_library(vorlami_render_overlay
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/svg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay.cpp
    ${CMAKE_CURRENT_BINARY_DIR}/overlay_assets.cpp
  DEPS vorlami_render_core vorlami_model vorlami_motion vorlami_util PkgConfig::RSVG PkgConfig::CAIRO PkgConfig::PANGOCAIRO PkgConfig::FONTCONFIG
       PkgConfig::GDKPIXBUF PkgConfig::GLIB)
