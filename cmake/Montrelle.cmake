# Shared flags, and the helpers every folder uses to declare its library,
# its tests, its benchmarks and its fuzz targets.

add_library(montrelle_flags INTERFACE)
target_compile_options(montrelle_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
  # The layouts reproduce single-precision arithmetic exactly; fused
  # multiply-adds would change the last bits of the cuts.
  -ffp-contract=off)
target_include_directories(montrelle_flags INTERFACE ${CMAKE_SOURCE_DIR}/src)
# CI builds with it: a warning left in stays in, and the next ones are lost
# among it.
if(MONTRELLE_WERROR)
  target_compile_options(montrelle_flags INTERFACE -Werror)
endif()

# lld links the test programs, heavy with debug information, several times
# faster than the default linker; linking is most of a small change's build.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MONTRELLE_HAVE_LLD)
if(MONTRELLE_HAVE_LLD)
  target_link_options(montrelle_flags INTERFACE -fuse-ld=lld)
endif()

# Compiled a few files at a time, a target's files share their headers'
# templates and inline code once instead of once a file: a test program
# compiles in less than half the time. A test program's files, which share
# the most, go sixteen at a time. File-local names must then differ
# between the files of a target. GCC's warning about a class of an unnamed
# namespace used from "another file" only sees the files brought together.
if(MONTRELLE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(montrelle_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

if(MONTRELLE_SANITIZE)
  target_compile_options(montrelle_flags INTERFACE
    -fsanitize=${MONTRELLE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(montrelle_flags INTERFACE -fsanitize=${MONTRELLE_SANITIZE})
endif()
if(MONTRELLE_FUZZ)
  target_compile_options(montrelle_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(montrelle_flags INTERFACE -fsanitize=address,undefined)
endif()

# montrelle_library(NAME [FOLDER <dir>] [EXCLUDE <dirs>...] LIBS <deps>...):
# every .cpp below the calling folder (or below FOLDER in it), less those
# below the EXCLUDE folders, makes the static library montrelle_<NAME>.
function(montrelle_library name)
  cmake_parse_arguments(ARG "" "FOLDER" "LIBS;EXCLUDE" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDER)
    set(root ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FOLDER})
  endif()
  # Headers are listed too, so that the meta-object compiler sees new ones.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
  endforeach()
  add_library(montrelle_${name} STATIC ${sources})
  target_link_libraries(montrelle_${name} PUBLIC montrelle_flags ${ARG_LIBS})
  set_target_properties(montrelle_${name} PROPERTIES AUTOMOC ON)
endfunction()

# The test programs' own code is not optimised: optimising it was most of
# the time spent compiling them, while the time they run is spent in the
# libraries under test, which keep the build's optimisation.
set(MONTRELLE_TEST_CODE_FLAGS -O0)

# montrelle_test(NAME [GUI] [EACH_CASE] LIBS <deps>... LABELS <labels>...
#                [ENVIRONMENT <VAR=value>...]):
# every .cpp in the calling folder (not its subfolders) makes one GoogleTest
# program; each of its suites is a CTest test named NAME/Suite (all its cases
# in one process), or with EACH_CASE each case is its own CTest test, for
# programs whose cases need a fresh process or are long enough to be worth
# spreading over the cores one by one. GUI programs run inside a Qt
# application object. Only programs with the label "tsan" are built in a
# ThreadSanitizer build: the threaded suites that don't drive Qt's GUI.
# ENVIRONMENT adds to what the programs run with (only when CTest runs them,
# not when it lists their suites).
function(montrelle_test name)
  cmake_parse_arguments(ARG "GUI;EACH_CASE" "" "LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(MONTRELLE_SANITIZE STREQUAL "thread" AND NOT "tsan" IN_LIST ARG_LABELS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  set_target_properties(${name}_tests PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
  if(ARG_GUI)
    set(test_main montrelle_gui_test_main)
  else()
    set(test_main GTest::gtest_main)
  endif()
  target_link_libraries(${name}_tests PRIVATE montrelle_flags ${ARG_LIBS} montrelle_test_support GTest::gmock ${test_main})
  target_compile_definitions(${name}_tests PRIVATE
    MONTRELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MONTRELLE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(${name}_tests PRIVATE ${MONTRELLE_TEST_CODE_FLAGS})
  # GoogleTest's headers cost more to parse than most test files: they are
  # parsed once for all programs (tests/support).
  target_precompile_headers(${name}_tests REUSE_FROM montrelle_test_headers)
  set_property(GLOBAL APPEND PROPERTY MONTRELLE_TEST_PROGRAMS ${name}_tests)
  set(environment QT_QPA_PLATFORM=offscreen ${ARG_ENVIRONMENT})
  if(ARG_EACH_CASE)
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES LABELS ${name}
                 ENVIRONMENT "${environment}")
    return()
  endif()
  # Like gtest_discover_tests in PRE_TEST mode: the suites are listed when
  # CTest starts and the program is newer than the last listing.
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT "\
set(PROGRAM [==[$<TARGET_FILE:${name}_tests>]==])
set(NAME [==[${name}]==])
set(SUITES_FILE [==[${suites_file}]==])
set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_SOURCE_DIR}]==])
set(LABELS [==[${name}]==])
set(ENVIRONMENT [==[${environment}]==])
if(NOT EXISTS \"\${PROGRAM}\")
  add_test([==[${name}_tests_NOT_BUILT]==] [==[${name}_tests_NOT_BUILT]==])
elseif(NOT EXISTS \"\${SUITES_FILE}\" OR \"\${PROGRAM}\" IS_NEWER_THAN \"\${SUITES_FILE}\")
  include([==[${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake]==])
endif()
if(EXISTS \"\${PROGRAM}\")
  include(\"\${SUITES_FILE}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# montrelle_fuzzer(NAME SOURCE LIBS <deps>...): one libFuzzer program.
function(montrelle_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_link_libraries(fuzz_${name} PRIVATE montrelle_flags ${ARG_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY MONTRELLE_FUZZERS fuzz_${name})
endfunction()

# montrelle_bench(NAME SOURCES... LIBS <deps>...): one Google Benchmark program.
function(montrelle_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE montrelle_flags ${ARG_LIBS} montrelle_test_support benchmark::benchmark)
  # Helpers the benchmarks share, included as "common/…".
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()

# Adds every subfolder of the calling folder that has a CMakeLists.txt: test
# suites with needs of their own (a display, servers) live there.
function(montrelle_test_subfolders)
  file(GLOB suites CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(suite IN LISTS suites)
    get_filename_component(dir ${suite} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# montrelle_tests and montrelle_fuzzers build the test programs or the fuzz
# targets and only the libraries they link, for builds that need nothing else
# (the ThreadSanitizer and fuzzing builds in CI).
function(montrelle_aggregate_targets)
  get_property(tests GLOBAL PROPERTY MONTRELLE_TEST_PROGRAMS)
  add_custom_target(montrelle_tests)
  if(tests)
    add_dependencies(montrelle_tests ${tests})
  endif()
  get_property(fuzzers GLOBAL PROPERTY MONTRELLE_FUZZERS)
  add_custom_target(montrelle_fuzzers)
  if(fuzzers)
    add_dependencies(montrelle_fuzzers ${fuzzers})
  endif()
endfunction()
