# Storage around the saved model: project folders, the time model, folders/recents/trash, settings file.
vorlami_add_library(vorlami_project
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/project_folder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/time_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/folders.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  DEPS vorlami_model vorlami_util vorlami_i18n)
