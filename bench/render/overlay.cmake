vorlami_add_bench(overlay_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_bench.cpp DEPS vorlami_render_overlay)
