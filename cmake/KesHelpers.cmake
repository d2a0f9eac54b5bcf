# A sub-folder with a CMakeLists.txt of its own is a library of its own (a back
# end such as render/gl); the library of the folder above leaves it out.
function(kes_sources out dir pattern)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/${pattern})
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  foreach(list ${own_lists})
    get_filename_component(sub ${list} DIRECTORY)
    list(FILTER all EXCLUDE REGEX "^${sub}/")
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# kes_library(NAME [DEPS ...])
# One static library per subsystem: every .cpp in the folder and its
# sub-folders is part of it; headers are included as "subsystem/dir/file.h"
# from src/.
function(kes_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  kes_sources(cpp ${CMAKE_CURRENT_SOURCE_DIR} "*.cpp")
  kes_sources(c ${CMAKE_CURRENT_SOURCE_DIR} "*.c")
  add_library(${name} STATIC ${cpp} ${c})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kes_test_support(NAME [DEPS ...]): the support/ folder beside the calling
# CMakeLists.txt as a static library that test, benchmark and fuzz programs
# link. Headers are included as "<subsystem>/support/file.h" from tests/.
function(kes_test_support name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_definitions(${name} PUBLIC
    KES_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    KES_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# kes_tests(SUBSYSTEM [LOCK_DIR DIR LOCK_NAME NAME] LIBS...)
# Every test_*.cpp under the calling folder (sub-folders included, except
# support/ and those with a CMakeLists.txt of their own) becomes its own test
# program, so one unfinished test file never blocks the others from building.
# LOCK_DIR and LOCK_NAME give the tests of one sub-folder a CTest resource lock.
function(kes_tests subsystem)
  if(NOT KES_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LOCK_DIR;LOCK_NAME" "" ${ARGN})
  kes_sources(test_srcs ${CMAKE_CURRENT_SOURCE_DIR} "test_*.cpp")
  list(FILTER test_srcs EXCLUDE REGEX "/support/")
  foreach(src ${test_srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${subsystem}_${stem})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_UNPARSED_ARGUMENTS} kes_test_support
                          GTest::gtest GTest::gtest_main GTest::gmock)
    set(props LABELS ${subsystem})
    if(ARG_LOCK_DIR AND src MATCHES "^${CMAKE_CURRENT_SOURCE_DIR}/${ARG_LOCK_DIR}/")
      list(APPEND props RESOURCE_LOCK ${ARG_LOCK_NAME})
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()

# kes_benchmarks(SUBSYSTEM LIBS...): every bench/<subsystem>/bench_*.cpp.
function(kes_benchmarks subsystem)
  file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(src ${bench_srcs})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${subsystem}_${stem} ${src})
    target_link_libraries(${subsystem}_${stem} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()

# kes_fuzzers(SUBSYSTEM LIBS...): every fuzz/<subsystem>/fuzz_*.cpp becomes a
# libFuzzer program (configure with CC=clang CXX=clang++ -DKES_FUZZ=ON).
function(kes_fuzzers subsystem)
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  foreach(src ${fuzz_srcs})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${subsystem}_${stem} ${src})
    target_compile_options(${subsystem}_${stem} PRIVATE -fsanitize=fuzzer)
    target_link_options(${subsystem}_${stem} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${subsystem}_${stem} PRIVATE ${ARGN})
  endforeach()
endfunction()

# kes_test_sanitizer_options(FILE): the sanitizer runtime reads its
# suppressions from the program itself, so FILE is compiled into every test
# program of the calling folder rather than into a support library, which
# the linker may leave out.
function(kes_test_sanitizer_options file)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${file})
    endif()
  endforeach()
endfunction()
