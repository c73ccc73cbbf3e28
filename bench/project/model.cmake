vorlami_add_bench(project_model_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_bench.cpp DEPS vorlami_model vorlami_util)
