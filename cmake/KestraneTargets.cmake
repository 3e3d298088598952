# Compiler settings shared by every target, and helpers that keep each area's CMakeLists.txt short.

include(${CMAKE_CURRENT_LIST_DIR}/Ccache.cmake)

add_library(kestrane_options INTERFACE)
# Position-independent code (the libraries, for libkestrane) would otherwise let any exported function be
# replaced at load time, and the compiler could inline none of them into their callers.
target_compile_options(kestrane_options INTERFACE -Wall -Wextra -fno-semantic-interposition)
# GCC collects its own garbage from 128 MB of heap on; our unity batches and sanitized files allocate one to
# three gigabytes each, and collecting from 1 GB on instead compiles a test batch in a tenth to a sixth less
# CPU time (about 0.6 GB more at its peak). The same machine code comes out.
target_compile_options(kestrane_options INTERFACE
  $<$<OR:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<COMPILE_LANG_AND_ID:C,GNU>>:--param=ggc-min-heapsize=1048576>)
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
  # Targets marked KESTRANE_COMPILE_ONLY (the benchmarks, see kestrane_benchmark) compile their own files without.
  set(sanitized $<NOT:$<BOOL:$<TARGET_PROPERTY:KESTRANE_COMPILE_ONLY>>>)
  target_compile_options(kestrane_options INTERFACE $<${sanitized}:-fsanitize=address,undefined>
    $<${sanitized}:-fno-omit-frame-pointer> $<${sanitized}:-fno-sanitize-recover=undefined>)
  target_link_options(kestrane_options INTERFACE -fsanitize=address,undefined)
endif()
if(KESTRANE_TSAN)
  target_compile_options(kestrane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kestrane_options INTERFACE -fsanitize=thread)
endif()

# The ThreadSanitizer run builds only the tests labelled "concurrency".
add_custom_target(concurrency-tests)
# Every benchmark program: the sanitized tree builds them apart from its tests (see kestrane_benchmark).
add_custom_target(compile-benchmarks)

# Whether one of the targets compiles its users with _REENTRANT defined (some pkg-config modules ask for -pthread
# or -D_REENTRANT): the shared Qt headers were precompiled without it, so GCC would refuse them.
function(kestrane_reentrant_flag_in result)
  set(found FALSE)
  foreach(dependency IN LISTS ARGN)
    if(TARGET ${dependency})
      get_target_property(options ${dependency} INTERFACE_COMPILE_OPTIONS)
      if("-pthread" IN_LIST options OR "-D_REENTRANT" IN_LIST options)
        set(found TRUE)
      endif()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# kestrane_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [NO_UNITY] [QT])
# A static library whose public headers live under <folder>/include; QT: it is built on Qt.
function(kestrane_library name)
  cmake_parse_arguments(ARG "NO_UNITY;QT" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  # The engine's libraries also go whole into the shared libkestrane (engine/sdk). Programs stay as they
  # are: the test programs' precompiled header is used only by compiles with the same code model.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # A library's sources share most of their headers and template instances; compiled in batches they are
  # parsed and instantiated once per batch instead of once per file. Names at file scope must therefore be
  # unique within a library, anonymous namespaces included.
  if(KESTRANE_UNITY AND NOT ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KESTRANE_UNITY_BATCH_SIZE})
  endif()
  kestrane_reentrant_flag_in(reentrant ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  if(ARG_QT AND NOT reentrant)
    target_precompile_headers(${name} REUSE_FROM kestrane_qt_pch)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC kestrane_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Every test program includes GoogleTest and GoogleMock; compiling those headers once saves most of the test
# build. JSON stays out: in it, it made every test's compile slower (an engine test took 7.0 s instead of 5.2,
# a content agent test that uses JSON throughout 22.4 s instead of 20.3).
set(KESTRANE_TEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
add_library(kestrane_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_carrier.cpp)
target_link_libraries(kestrane_test_pch PRIVATE kestrane_options GTest::gtest GTest::gmock)
target_precompile_headers(kestrane_test_pch PRIVATE ${KESTRANE_TEST_PCH_HEADERS})
# The areas built on Qt parse a few hundred of QtCore's headers in every file: their libraries and their tests
# load them precompiled instead. Qt asks its users for position-independent code, and a precompiled header
# serves only compiles made with the same setting, hence a second set for the tests of those areas.
find_package(Qt6 REQUIRED COMPONENTS Core)
set(KESTRANE_QT_PCH_HEADERS <QByteArray> <QCoreApplication> <QObject> <QPointer> <QString> <QStringList> <QTimer>
  <QUrl>)
add_library(kestrane_qt_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_carrier.cpp)
set_target_properties(kestrane_qt_pch PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kestrane_qt_pch PRIVATE kestrane_options Qt6::Core kestrane_json)
target_precompile_headers(kestrane_qt_pch PRIVATE ${KESTRANE_QT_PCH_HEADERS} <kestrane/json/Json.hpp>)
add_library(kestrane_test_pch_pic OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch_carrier.cpp)
set_target_properties(kestrane_test_pch_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kestrane_test_pch_pic PRIVATE kestrane_options GTest::gtest GTest::gmock Qt6::Core)
target_precompile_headers(kestrane_test_pch_pic PRIVATE ${KESTRANE_TEST_PCH_HEADERS} ${KESTRANE_QT_PCH_HEADERS})

# kestrane_tests(<name> SOURCES <files...> [DEPS <targets...>] [LABEL <label>] [REALTIME_AUDIO [ALONE]] [QT])
# A GoogleTest executable registered with CTest; the label "concurrency" marks tests for the ThreadSanitizer run.
# REALTIME_AUDIO marks tests that stream through a sound server in real time and measure what arrives: they
# run one at a time, since several at once on a small machine starve each other's audio callbacks. ALONE: the
# real-time tests that also need the machine to themselves, no test of any kind beside them: a neural voice
# under the sanitizers takes most of a core for each block and falls behind the stream when other tests run.
# QT marks tests that link Qt, which compile as position-independent code. ONE_PROCESS: the program's cases
# run as one test, in one process, unless they are real-time audio or concurrency tests; otherwise each case is
# a test of its own in a fresh process.
function(kestrane_tests name)
  cmake_parse_arguments(ARG "REALTIME_AUDIO;ALONE;QT;ONE_PROCESS" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestrane_options kestrane_testing kestrane_json ${ARG_DEPS} GTest::gtest GTest::gmock
                        GTest::gtest_main)
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_precompile_headers(${name} REUSE_FROM kestrane_test_pch_pic)
  else()
    target_precompile_headers(${name} REUSE_FROM kestrane_test_pch)
  endif()
  set(scheduling)
  if(ARG_REALTIME_AUDIO)
    # One at a time they make a chain of several minutes: started first (CTest runs the costliest first), it
    # runs beside the rest of the suite instead of after it.
    set(scheduling RESOURCE_LOCK realtime-audio COST 1000)
    if(ARG_ALONE)
      list(APPEND scheduling RUN_SERIAL TRUE)
    endif()
  endif()
  if(ARG_ONE_PROCESS AND NOT ARG_REALTIME_AUDIO AND NOT ARG_LABEL STREQUAL "concurrency")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}")
  else()
    # One label per test program: discovered tests cannot carry a list of labels. The tests are listed right
    # after linking, beside the other build steps: listed before the run, the 250 sanitized programs kept
    # CTest on one core for two and a half minutes. Listing a sanitized program's tests on a loaded machine
    # can take longer than CMake's default 5 s.
    gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABEL}"
                         ${scheduling})
  endif()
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
  # The sanitized tree compiles the benchmarks only so that they cannot rot unseen; nobody runs them there, so
  # their own files are compiled the cheapest way, and not with its tests: `make test` builds them
  # (compile-benchmarks) in the idle scheduling class while the tests run, on CPU time the tests leave.
  if(KESTRANE_SANITIZE)
    set_target_properties(${name} PROPERTIES KESTRANE_COMPILE_ONLY ON EXCLUDE_FROM_ALL ON)
    target_compile_options(${name} PRIVATE -O0 -g0)
  endif()
  add_dependencies(compile-benchmarks ${name})
  # Helpers every benchmark may share (SampleMedian.hpp).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/benchmarks)
  set_property(GLOBAL APPEND PROPERTY KESTRANE_BENCHMARK_TARGETS ${name})
endfunction()

# kestrane_area(<name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>]
#               [REALTIME_AUDIO_TESTS <stems...>] [ALONE_TESTS <stems...>] [NO_UNITY] [QT]
#               [ONE_PROCESS_TESTS | ONE_PROGRAM_TESTS [OWN_PROGRAM_TESTS <stems...>]])
# The library of one folder of the layout: every src/**/*.cpp, public headers under include/. Every
# tests/*_test.cpp becomes a test program of its own, so that one broken test file does not hold back the
# others; files named *concurrency*_test.cpp also run under ThreadSanitizer; the test files named in
# REALTIME_AUDIO_TESTS (without .cpp) are REALTIME_AUDIO tests, those in ALONE_TESTS REALTIME_AUDIO and ALONE.
# QT: the area is built on Qt, and so are its tests. ONE_PROCESS_TESTS: the area's tests compute in memory and need no fresh process, so its test files,
# but for the concurrency and real-time audio ones, make one program <name>_tests that runs its cases in one
# process: a sanitized process takes 40 to 100 ms to start and to check for leaks at its end, which the
# engine's fifteen hundred cases paid one by one, and each program was a link of its own. Its files are
# compiled in unity batches, which instantiate the GoogleTest, GoogleMock and standard templates once per
# batch instead of once per file: each file keeps its file-scope names in a namespace named after the file,
# and the test suites' names are unique within the area. The area's programs link the counting allocation
# functions (AllocationCounter.hpp), which several of its files use. ONE_PROGRAM_TESTS: the same one program in unity
# batches, for areas whose cases need a fresh process each (they start programs, sound servers or displays,
# or change process-wide state): each case is still a test of its own, run in its own process. The test files
# named in OWN_PROGRAM_TESTS (without .cpp) keep a program of their own, as those of the other areas do.
# <name>_test_programs lists the area's test programs for the caller.
function(kestrane_area name)
  cmake_parse_arguments(ARG "NO_UNITY;QT;ONE_PROCESS_TESTS;ONE_PROGRAM_TESTS" ""
                        "DEPS;PRIVATE_DEPS;TEST_DEPS;REALTIME_AUDIO_TESTS;ALONE_TESTS;OWN_PROGRAM_TESTS" ${ARGN})
  set(unity_choice)
  if(ARG_NO_UNITY)
    set(unity_choice NO_UNITY)
  endif()
  set(qt_choice)
  if(ARG_QT)
    set(qt_choice QT)
  endif()
  set(process_choice)
  set(counting_allocations)
  if(ARG_ONE_PROCESS_TESTS)
    set(process_choice ONE_PROCESS)
    set(counting_allocations kestrane_testing_allocations)
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    kestrane_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS} ${unity_choice}
                     ${qt_choice})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE kestrane_options ${ARG_DEPS})
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  set(programs)
  set(one_program_sources)
  foreach(test_source IN LISTS test_sources)
    get_filename_component(stem ${test_source} NAME_WE)
    set(label ${name})
    if(stem MATCHES "concurrency")
      set(label concurrency)
    endif()
    set(realtime)
    if(stem IN_LIST ARG_REALTIME_AUDIO_TESTS)
      set(realtime REALTIME_AUDIO)
    elseif(stem IN_LIST ARG_ALONE_TESTS)
      set(realtime REALTIME_AUDIO ALONE)
    endif()
    if((ARG_ONE_PROCESS_TESTS OR ARG_ONE_PROGRAM_TESTS) AND label STREQUAL name AND NOT realtime
       AND NOT stem IN_LIST ARG_OWN_PROGRAM_TESTS)
      list(APPEND one_program_sources ${test_source})
      continue()
    endif()
    kestrane_tests(${name}_${stem} SOURCES ${test_source} DEPS ${name} ${ARG_TEST_DEPS} ${counting_allocations}
                   LABEL ${label} ${realtime} ${qt_choice} ${process_choice})
    target_include_directories(${name}_${stem} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    list(APPEND programs ${name}_${stem})
  endforeach()
  if(one_program_sources)
    kestrane_tests(${name}_tests SOURCES ${one_program_sources}
                   DEPS ${name} ${ARG_TEST_DEPS} ${counting_allocations} LABEL ${name} ${qt_choice} ${process_choice})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    if(KESTRANE_UNITY)
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    list(APPEND programs ${name}_tests)
  endif()
  set(${name}_test_programs ${programs} PARENT_SCOPE)
endfunction()
