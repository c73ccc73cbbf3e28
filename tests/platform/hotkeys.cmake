# System-wide hot keys on a private Xvfb, pressed through XTest (the X session helper lives in tests/ui).
vorlami_add_test(hotkeys_test LABELS platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkeys_test.cpp ${PROJECT_SOURCE_DIR}/tests/ui/x_session.cpp
  DEPS vorlami_platform PkgConfig::XCB PkgConfig::XCBXTEST)
