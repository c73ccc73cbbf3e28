vorlami_add_test(project_storage_test LABELS project
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/project_folder_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folders_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  DEPS vorlami_project)
