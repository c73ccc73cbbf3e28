# Helpers shared by every module: one library per folder, one GoogleTest executable per test folder.

# Warnings and, with VORLAMI_SANITIZE, the sanitizers. Every library, test and benchmark target comes
# through here, so the flags are set once per target and nothing needs to pass them on.
function(vorlami_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wshadow)
  # -pthread everywhere (some pkg-config modules add it or -D_REENTRANT, others not), so that every target
  # compiles with the same predefined macros and can share a precompiled header.
  target_compile_options(${target} PRIVATE -pthread)
  target_link_options(${target} PRIVATE -pthread)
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

# Precompiled headers. Under the sanitizers most of a file's compile time is code generation, but parsing the
# standard library, fmt and GoogleTest again in every file is still a sixth of it. One precompiled header for
# the libraries and one for the tests, each built once by a target of its own and reused by every library or
# test (they share flags and predefined macros, which GCC checks: -Winvalid-pch makes a mismatch an error).
# Off by default under ccache, which does not cache files compiled with a precompiled header unless told to.
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(vorlami_pch_default OFF)
else()
  set(vorlami_pch_default ON)
endif()
option(VORLAMI_PCH "Precompile the standard, fmt and GoogleTest headers" ${vorlami_pch_default})
set(vorlami_pch_std <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <expected>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view> <system_error>
    <thread> <utility> <variant> <vector>)
if(VORLAMI_PCH)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pch/anchor.cpp CONTENT "")
  add_library(vorlami_pch_src STATIC ${PROJECT_BINARY_DIR}/pch/anchor.cpp)
  target_link_libraries(vorlami_pch_src PRIVATE Threads::Threads fmt::fmt)
  target_precompile_headers(vorlami_pch_src PRIVATE ${vorlami_pch_std} <fmt/format.h>)
  vorlami_target_options(vorlami_pch_src)
  add_library(vorlami_pch_tests STATIC ${PROJECT_BINARY_DIR}/pch/anchor.cpp)
  target_link_libraries(vorlami_pch_tests PRIVATE Threads::Threads fmt::fmt GTest::gtest GTest::gmock)
  target_precompile_headers(vorlami_pch_tests PRIVATE ${vorlami_pch_std} <fmt/format.h> <gtest/gtest.h>
                            <gmock/gmock.h>)
  vorlami_target_options(vorlami_pch_tests)
endif()

# vorlami_add_library(name SOURCES ... DEPS ...)
function(vorlami_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads fmt::fmt)
  vorlami_target_options(${name})
  if(VORLAMI_PCH)
    target_precompile_headers(${name} REUSE_FROM vorlami_pch_src)
  endif()
endfunction()

# The cache folder each test process copies into its own at start (tests/support/cache_seed.cpp fills it).
set(VORLAMI_TEST_CACHE_SEED ${PROJECT_BINARY_DIR}/test-cache)

# vorlami_add_test(name LABELS ... SOURCES ... DEPS ... [PROCESSORS n])
# PROCESSORS: the cores each test keeps busy (a real window under the sanitizers, drawn by llvmpipe's threads),
# so that ctest -j does not start more of them at once than the machine can draw in time.
function(vorlami_add_test name)
  cmake_parse_arguments(ARG "" "PROCESSORS" "LABELS;SOURCES;DEPS" ${ARGN})
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vorlami_test_support ${ARG_DEPS} GTest::gtest GTest::gmock)
  vorlami_target_options(${name})
  if(VORLAMI_PCH)
    target_precompile_headers(${name} REUSE_FROM vorlami_pch_tests)
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
                       PROPERTIES LABELS "${ARG_LABELS}" PROCESSORS ${ARG_PROCESSORS}
                                  ENVIRONMENT VORLAMI_TEST_CACHE_SEED=${VORLAMI_TEST_CACHE_SEED}
                                  FIXTURES_REQUIRED vorlami_test_cache
                       DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
endfunction()

# vorlami_add_bench(name SOURCES ... DEPS ...): a plain executable that prints its figures.
function(vorlami_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  vorlami_target_options(${name})
endfunction()
