vorlami_add_test(project_model_test LABELS project
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/json_write_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_read_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_documents_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/look_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/caption_style_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/model_ops_test.cpp
  DEPS vorlami_model)
