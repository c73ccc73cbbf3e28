# Documents shaped like the fuzz-found ones, through loading and everything that derives sizes from them.
vorlami_add_test(project_hostile_test LABELS project
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hostile_documents_test.cpp
  DEPS vorlami_audio vorlami_motion vorlami_project PkgConfig::SNDFILE)
