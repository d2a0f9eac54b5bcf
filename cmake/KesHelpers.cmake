# kes_library(NAME DIR [DEPS ...] [PKG ...])
# One static library per subsystem: every .cpp in the folder (recursively) is
# part of it; headers are included as "subsystem/file.h" from src/.
function(kes_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kes_tests(SUBSYSTEM LIBS...)
# Every tests/<subsystem>/test_*.cpp becomes its own test executable, so one
# unfinished test file never blocks the others from building.
function(kes_tests subsystem)
  file(GLOB test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB support_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(src ${test_srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(target ${subsystem}_${stem})
    add_executable(${target} ${src} ${support_srcs})
    target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE
      KES_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      KES_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${subsystem})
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
