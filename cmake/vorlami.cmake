# Helpers shared by every module: one library per folder, one GoogleTest executable per test folder.

function(vorlami_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wshadow)
  if(VORLAMI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(VORLAMI_SANITIZE)
    # float-cast-overflow is not part of "undefined" in g++: a document's number turned into a count must be
    # clamped first, and the tests should catch the next place that forgets it.
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow
                                             -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined,float-cast-overflow)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined,float-cast-overflow)
  endif()
endfunction()

# vorlami_add_library(name SOURCES ... DEPS ...)
function(vorlami_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads fmt::fmt)
  vorlami_target_options(${name})
  if(VORLAMI_SANITIZE)
    target_compile_options(${name} PUBLIC -fsanitize=address,undefined,float-cast-overflow)
    target_link_options(${name} PUBLIC -fsanitize=address,undefined,float-cast-overflow)
  endif()
endfunction()

# vorlami_add_test(name LABELS ... SOURCES ... DEPS ...)
function(vorlami_add_test name)
  cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorlami_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  vorlami_target_options(${name})
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 120
                       DISCOVERY_MODE PRE_TEST)
endfunction()

# vorlami_add_bench(name SOURCES ... DEPS ...): a plain executable that prints its figures.
function(vorlami_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  vorlami_target_options(${name})
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(vorlami_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
