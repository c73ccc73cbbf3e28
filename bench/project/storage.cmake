vorlami_add_bench(project_storage_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_model_bench.cpp DEPS vorlami_project)
