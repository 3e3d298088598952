# Compiler settings shared by every target, and helpers that keep each area's CMakeLists.txt short.

include(${CMAKE_CURRENT_LIST_DIR}/Ccache.cmake)

add_library(kestrane_options INTERFACE)
# Position-independent code (the libraries, for libkestrane) would otherwise let any exported function be
# replaced at load time, and the compiler could inline none of them into their callers.
target_compile_options(kestrane_options INTERFACE -Wall -Wextra -fno-semantic-interposition)
# Linking a hundred test programs, three builds over, is a good part of a cold build: mold does it in a
# fraction of the time of the default linker.
find_program(MOLD_PROGRAM mold)
if(MOLD_PROGRAM)
  target_link_options(kestrane_options INTERFACE -fuse-ld=mold)
endif()
if(KESTRANE_NATIVE)
  target_compile_options(kestrane_options INTERFACE -march=native)
endif()
if(KESTRANE_SANITIZE)
  target_compile_options(kestrane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kestrane_options INTERFACE -fsanitize=address,undefined)
endif()
if(KESTRANE_TSAN)
  target_compile_options(kestrane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kestrane_options INTERFACE -fsanitize=thread)
endif()

# The ThreadSanitizer run builds only the tests labelled "concurrency".
add_custom_target(concurrency-tests)

# kestrane_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [NO_UNITY])
# A static library whose public headers live under <folder>/include.
function(kestrane_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # The engine's libraries also go whole into the shared libkestrane (engine/sdk). Programs stay as they
  # are: the test programs' precompiled header is used only by compiles with the same code model.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # A library's sources share most of their headers and template instances; compiled in batches they are
  # parsed and instantiated once per batch instead of once per file. Names at file scope must therefore be
  # unique within a library, anonymous namespaces included.
  if(KESTRANE_UNITY AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 12)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC kestrane_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Every test program includes GoogleTest and GoogleMock; compiling those headers once saves most of the
# test build.
add_library(kestrane_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(kestrane_test_pch PRIVATE kestrane_options GTest::gtest GTest::gmock)
target_precompile_headers(kestrane_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
# Qt asks its users for position-independent code, and a precompiled header serves only compiles made
# with the same setting: the tests of areas built on Qt use this one.
add_library(kestrane_test_pch_pic OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
set_target_properties(kestrane_test_pch_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kestrane_test_pch_pic PRIVATE kestrane_options GTest::gtest GTest::gmock)
target_precompile_headers(kestrane_test_pch_pic PRIVATE <gtest/gtest.h> <gmock/gmock.h>)

# kestrane_tests(<name> SOURCES <files...> [DEPS <targets...>] [LABEL <label>] [REALTIME_AUDIO] [QT])
# A GoogleTest executable registered with CTest; the label "concurrency" marks tests for the ThreadSanitizer run.
# REALTIME_AUDIO marks tests that stream through a sound server in real time and measure what arrives: they
# run one at a time, since several at once on a small machine starve each other's audio callbacks.
# QT marks tests that link Qt, which compile as position-independent code.
function(kestrane_tests name)
  cmake_parse_arguments(ARG "REALTIME_AUDIO;QT" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrane_options kestrane_testing ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${name} REUSE_FROM kestrane_test_pch_pic)
  else()
    target_precompile_headers(${name} REUSE_FROM kestrane_test_pch)
  endif()
  set(lock)
  if(ARG_REALTIME_AUDIO)
    set(lock RESOURCE_LOCK realtime-audio)
  endif()
  # One label per test program: discovered tests cannot carry a list of labels. The tests are listed right
  # after linking, beside the other build steps: listed before the run, the 250 sanitized programs kept
  # CTest on one core for two and a half minutes. Listing a sanitized program's tests on a loaded machine
  # can take longer than CMake's default 5 s.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABEL}" ${lock})
  if(ARG_LABEL STREQUAL "concurrency")
    add_dependencies(concurrency-tests ${name})
  endif()
endfunction()

# kestrane_benchmark(<name> SOURCES <files...> [DEPS <targets...>])
# A Google Benchmark executable; `make bench` runs every one of them.
function(kestrane_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrane_options ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  # Helpers every benchmark may share (SampleMedian.hpp).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/benchmarks)
  set_property(GLOBAL APPEND PROPERTY KESTRANE_BENCHMARK_TARGETS ${name})
endfunction()

# kestrane_area(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>]
#               [REALTIME_AUDIO_TESTS <stems...>] [NO_UNITY] [QT])
# The library of one folder of the layout: every src/**/*.cpp, public headers under include/. Every
# tests/*_test.cpp becomes a test program of its own (so a test may replace global operators, and one
# broken test file does not hold back the others); files named *concurrency*_test.cpp also run under
# ThreadSanitizer; the test files named in REALTIME_AUDIO_TESTS (without .cpp) are REALTIME_AUDIO tests. QT: the
# area is built on Qt, and so are its tests.
function(kestrane_area name)
  cmake_parse_arguments(ARG "NO_UNITY;QT" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;REALTIME_AUDIO_TESTS" ${ARGN})
  set(unity_choice)
  if(ARG_NO_UNITY)
    set(unity_choice NO_UNITY)
  endif()
  set(qt_choice)
  if(ARG_QT)
    set(qt_choice QT)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    kestrane_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS} ${unity_choice})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE kestrane_options ${ARG_DEPS})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(test_source IN LISTS test_sources)
    get_filename_component(stem ${test_source} NAME_WE)
    set(label ${name})
    if(stem MATCHES "concurrency")
      set(label concurrency)
    endif()
    set(realtime)
    if(stem IN_LIST ARG_REALTIME_AUDIO_TESTS)
      set(realtime REALTIME_AUDIO)
    endif()
    kestrane_tests(${name}_${stem} SOURCES ${test_source} DEPS ${name} ${ARG_TEST_DEPS} LABEL ${label} ${realtime}
                   ${qt_choice})
    target_include_directories(${name}_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endforeach()
endfunction()
