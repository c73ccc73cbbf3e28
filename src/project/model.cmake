# The saved model: records, JSON mapping, looks and caption styles.
vorlami_add_library(vorlami_model
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/caption_style.cpp
  DEPS vorlami_util vorlami_i18n nlohmann_json::nlohmann_json)
