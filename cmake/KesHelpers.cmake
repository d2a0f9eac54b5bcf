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

# Libraries and test programs compile their files in batches of this many (a
# unity build): the headers their files share are then read once a batch, not
# once a file, which about halved the processor time of a cold library build.
option(KES_UNITY "Compile the files of libraries and test programs in batches" ON)
set(KES_UNITY_BATCH 8 CACHE STRING "Files in one batch of a unity build")

# kes_library(NAME [DEPS ...] [ALONE FILE...])
# One static library per subsystem: every .cpp in the folder and its
# sub-folders is part of it; headers are included as "subsystem/dir/file.h"
# from src/. ALONE names files (relative to the folder) compiled on their own,
# outside the batches: those whose file-local names or macros would meet
# another file's in one batch.
function(kes_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE" ${ARGN})
  kes_sources(cpp ${CMAKE_CURRENT_SOURCE_DIR} "*.cpp")
  kes_sources(c ${CMAKE_CURRENT_SOURCE_DIR} "*.c")
  add_library(${name} STATIC ${cpp} ${c})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(cpp)
    kes_skip_std_pch(${c})
    kes_use_std_pch(${name})
  endif()
  if(KES_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KES_UNITY_BATCH})
    foreach(file ${ARG_ALONE})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${file})
        message(FATAL_ERROR "kes_library(${name}): ALONE names ${file}, which is not in ${CMAKE_CURRENT_SOURCE_DIR}")
      endif()
    endforeach()
    list(TRANSFORM ARG_ALONE PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    if(ARG_ALONE)
      set_source_files_properties(${ARG_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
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
  kes_use_std_pch(${name})
endfunction()

# What makes a test file a program of its own: its own main, sanitizer
# defaults (they would hold for every test of a shared program) or a global
# GoogleTest environment (it would set up around every test of the program;
# the audio tests' OpenAL driver environment is one).
set(KES_TEST_ALONE_REGEX
    "int main\\(|__asan_default_options|__lsan_default_options|__lsan_default_suppressions|__ubsan_default_options|__tsan_default_|AddGlobalTestEnvironment|AddOpenALDriverEnvironment"
    CACHE INTERNAL "")

# kes_test_group(PROGRAM STEM...): the named test files of the calling folder
# (stems such as test_window_device) form the program PROGRAM instead of the
# folder's program, for files that need sources, suppressions or libraries the
# others must not get. Call it before kes_tests.
function(kes_test_group program)
  set_property(DIRECTORY APPEND PROPERTY KES_TEST_GROUPS ${program})
  set_property(DIRECTORY PROPERTY KES_TEST_GROUP_${program} ${ARGN})
endfunction()

# The test files' precompiled header: GoogleTest and the standard headers that
# most of them include, parsed once instead of in every file (about 1.5 s of
# processor time per file in the sanitizer build). ccache keeps it and the
# files that use it only when told to accept precompiled headers.
option(KES_TEST_PCH "Precompile GoogleTest and common standard headers for the tests" ON)
function(kes_use_test_pch target)
  if(NOT KES_TEST_PCH)
    return()
  endif()
  if(NOT TARGET kes_test_pch)
    add_library(kes_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
    # The flags every test file has (the foundation brings SDL's _REENTRANT); a
    # macro defined otherwise than here would make GCC pass the header over.
    target_link_libraries(kes_test_pch PRIVATE kes_test_support GTest::gtest GTest::gmock)
    target_precompile_headers(kes_test_pch PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio> <cstdlib>
      <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <random> <set> <sstream> <string>
      <thread> <unordered_map> <utility> <vector>)
    kes_pch_launcher(kes_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM kes_test_pch)
  kes_pch_launcher(${target})
endfunction()

# The standard headers that most library, benchmark and fuzz files include,
# precompiled once and shared by every such target (about a third of the
# processor time of a typical library file in the sanitizer build). Every unit
# gets _REENTRANT from SDL's flags; GCC passes over a header built with other
# macros that it depends on, so the header's own target has it too. C files
# and files that change the language (a -f option of their own) keep to plain
# includes: see kes_skip_std_pch.
option(KES_PCH "Precompile common standard headers for libraries, benchmarks and fuzz targets" ON)
function(kes_use_std_pch target)
  if(NOT KES_PCH)
    return()
  endif()
  if(NOT TARGET kes_std_pch)
    add_library(kes_std_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/std_pch.cpp)
    target_compile_definitions(kes_std_pch PRIVATE _REENTRANT)
    target_precompile_headers(kes_std_pch PRIVATE
      <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
      <functional> <limits> <map> <memory> <mutex> <set> <string> <string_view> <unordered_map>
      <unordered_set> <utility> <vector>)
    kes_pch_launcher(kes_std_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM kes_std_pch)
  kes_pch_launcher(${target})
endfunction()

# kes_skip_std_pch(SRC...): sources compiled without the shared header.
function(kes_skip_std_pch)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(kes_pch_launcher target)
  if(CCACHE_PROGRAM)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;${CCACHE_PROGRAM}")
  endif()
endfunction()

# kes_unit(NAME SRC LIBS): the unit of one file in a shared program, an object
# library that keeps the file's own name, so
# target_sources, target_compile_definitions, target_link_libraries and
# add_dependencies on "<subsystem>_<stem>" still reach that one file.
function(kes_unit name src libs)
  add_library(${name} OBJECT ${src})
  target_link_libraries(${name} PRIVATE ${libs})
endfunction()

# Links the units into their program; what a unit links (also what is added to
# it later) is linked by the program.
function(kes_link_units program)
  foreach(unit ${ARGN})
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:${unit}>)
    target_link_libraries(${program} PRIVATE $<TARGET_PROPERTY:${unit},LINK_LIBRARIES>)
    add_dependencies(${program} ${unit})
  endforeach()
endfunction()

# kes_tests(SUBSYSTEM [LOCK_DIR DIR LOCK_NAME NAME [LOCK_SERIAL]] [COST SECONDS] LIBS... [ALONE STEM...])
# The test_*.cpp files under the calling folder (sub-folders included, except
# support/ and those with a CMakeLists.txt of their own) are linked into one
# GoogleTest program per folder, <folder>_tests (tests/render/gl gives
# render_gl_tests), so that the folder links once. A file can be a unit of
# its own named <subsystem>_<stem> (see kes_unit and KES_UNITY below). CTest still runs every test as a
# process of its own (gtest_discover_tests), labelled with the subsystem.
# The files under LOCK_DIR form <folder>_<dir>_tests, whose tests hold the
# CTest resource lock LOCK_NAME (with LOCK_SERIAL they also run with no other
# test beside them); files matching KES_TEST_ALONE_REGEX stay a
# program of their own, named <subsystem>_<stem>; kes_test_group picks others.
# COST gives every test of the folder a CTest cost, so that slow whole-process
# tests start first (others take theirs from tests/ctest_costs.txt).
# With KES_UNITY a program's files compile in batches (<program>_batches),
# except the units the folder's CMakeLists.txt names and the ALONE stems
# (files whose file-local names meet another file's in one batch).
function(kes_tests subsystem)
  if(NOT KES_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "LOCK_SERIAL" "LOCK_DIR;LOCK_NAME;COST" "ALONE" ${ARGN})
  set(libs ${ARG_UNPARSED_ARGUMENTS} kes_test_support GTest::gtest GTest::gmock)
  kes_sources(test_srcs ${CMAKE_CURRENT_SOURCE_DIR} "test_*.cpp")
  list(FILTER test_srcs EXCLUDE REGEX "/support/")
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" folder "${folder}")
  get_property(groups DIRECTORY PROPERTY KES_TEST_GROUPS)
  # A unit that the folder's list names (for its own sources, definitions,
  # libraries or dependencies) stays a target of its own; so do the ALONE
  # stems. The others of a program compile in batches.
  file(READ ${CMAKE_CURRENT_LIST_FILE} list_text)
  foreach(stem ${ARG_ALONE})
    file(GLOB_RECURSE found ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
    if(NOT found)
      message(FATAL_ERROR "kes_tests(${subsystem}): ALONE names ${stem}, which has no ${stem}.cpp here")
    endif()
  endforeach()
  set(programs "")
  foreach(src ${test_srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(unit ${subsystem}_${stem})
    set(locked OFF)
    if(ARG_LOCK_DIR AND src MATCHES "^${CMAKE_CURRENT_SOURCE_DIR}/${ARG_LOCK_DIR}/")
      set(locked ON)
    endif()
    file(READ ${src} text)
    if(text MATCHES "${KES_TEST_ALONE_REGEX}")
      add_executable(${unit} ${src})
      target_link_libraries(${unit} PRIVATE ${libs} GTest::gtest_main)
      kes_use_test_pch(${unit})
      set(program ${unit})
    else()
      set(program "")
      foreach(group ${groups})
        get_property(stems DIRECTORY PROPERTY KES_TEST_GROUP_${group})
        if(stem IN_LIST stems)
          set(program ${group})
        endif()
      endforeach()
      if(NOT program)
        if(locked)
          string(REPLACE "/" "_" lock_folder "${ARG_LOCK_DIR}")
          set(program ${folder}_${lock_folder}_tests)
        else()
          set(program ${folder}_tests)
        endif()
      endif()
      if(NOT TARGET ${program})
        add_executable(${program})
        target_link_libraries(${program} PRIVATE ${libs} GTest::gtest_main)
      endif()
      kes_in_batch(batched ${unit} ${stem} "${list_text}" ${ARG_ALONE})
      if(batched)
        list(APPEND batch_${program} ${src})
      else()
        kes_unit(${unit} ${src} "${libs}")
        kes_use_test_pch(${unit})
        kes_link_units(${program} ${unit})
      endif()
    endif()
    # What scripts/test-selection.py reads to find a test's program before
    # anything is built.
    set_property(GLOBAL APPEND PROPERTY KES_TEST_SOURCES "${program}|${subsystem}|${src}")
    if(NOT program IN_LIST programs)
      list(APPEND programs ${program})
      set(locked_${program} OFF)
    endif()
    if(locked)
      set(locked_${program} ON)
    endif()
  endforeach()
  foreach(program ${programs})
    if(batch_${program})
      add_library(${program}_batches OBJECT ${batch_${program}})
      target_link_libraries(${program}_batches PRIVATE ${libs})
      set_target_properties(${program}_batches PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KES_UNITY_BATCH})
      kes_use_test_pch(${program}_batches)
      kes_link_units(${program} ${program}_batches)
    endif()
    set(props LABELS ${subsystem})
    if(ARG_COST)
      list(APPEND props COST ${ARG_COST})
    endif()
    if(locked_${program})
      list(APPEND props RESOURCE_LOCK ${ARG_LOCK_NAME})
      # Tests that measure what a real-time output wrote run with nothing
      # beside them: a loaded machine starves the output and stretches it.
      if(ARG_LOCK_SERIAL)
        list(APPEND props RUN_SERIAL TRUE)
      endif()
    endif()
    gtest_discover_tests(${program} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endforeach()
endfunction()

# kes_write_test_sources(): BUILD/test-sources.txt, one line per test file of
# the programs kes_tests made: the program's file, its label and the source,
# separated by tabs. A run of a few tests finds from it which programs hold
# them, so that only those are built (scripts/test-selection.py).
function(kes_write_test_sources)
  get_property(rows GLOBAL PROPERTY KES_TEST_SOURCES)
  set(content "")
  foreach(row ${rows})
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 program)
    list(GET fields 1 label)
    list(GET fields 2 src)
    string(APPEND content "$<TARGET_FILE:${program}>\t${label}\t${src}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/test-sources.txt CONTENT "${content}")
endfunction()

# kes_benchmarks(SUBSYSTEM LIBS... [ALONE STEM...]): the
# bench/<subsystem>/bench_*.cpp files are linked into one program,
# <subsystem>_benchmarks (pick benchmarks with --benchmark_filter). With
# KES_UNITY they compile in batches (<program>_batches), except the units the
# folder's CMakeLists.txt names (<subsystem>_<stem>, for their own sources,
# definitions or libraries) and the ALONE stems, which stay units of their own.
function(kes_benchmarks subsystem)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  file(GLOB bench_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  if(NOT bench_srcs)
    return()
  endif()
  kes_check_alone(kes_benchmarks ${subsystem} "${ARG_ALONE}")
  set(program ${subsystem}_benchmarks)
  set(libs ${ARG_UNPARSED_ARGUMENTS} benchmark::benchmark)
  add_executable(${program})
  target_link_libraries(${program} PRIVATE ${libs} benchmark::benchmark_main)
  file(READ ${CMAKE_CURRENT_LIST_FILE} list_text)
  set(batch "")
  foreach(src ${bench_srcs})
    get_filename_component(stem ${src} NAME_WE)
    set(unit ${subsystem}_${stem})
    kes_in_batch(batched ${unit} ${stem} "${list_text}" ${ARG_ALONE})
    if(batched)
      list(APPEND batch ${src})
    else()
      kes_unit(${unit} ${src} "${libs}")
      kes_use_std_pch(${unit})
      kes_link_units(${program} ${unit})
    endif()
  endforeach()
  if(batch)
    add_library(${program}_batches OBJECT ${batch})
    target_link_libraries(${program}_batches PRIVATE ${libs})
    set_target_properties(${program}_batches PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KES_UNITY_BATCH})
    kes_use_std_pch(${program}_batches)
    kes_link_units(${program} ${program}_batches)
  endif()
endfunction()

# Sets OUT to whether the file of UNIT compiles in its program's batches: with
# KES_UNITY, unless the folder's list text (LIST_TEXT) names the unit, which
# then stays a target of its own, or STEM is in the ALONE list that follows.
function(kes_in_batch out unit stem list_text)
  string(REGEX MATCH "[^a-z0-9_]${unit}[^a-z0-9_]" named "${list_text}")
  if(KES_UNITY AND NOT named AND NOT stem IN_LIST ARGN)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# ALONE names a stem of a file in the calling folder.
function(kes_check_alone helper subsystem stems)
  foreach(stem ${stems})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${stem}.cpp)
      message(FATAL_ERROR "${helper}(${subsystem}): ALONE names ${stem}, which has no ${stem}.cpp here")
    endif()
  endforeach()
endfunction()

# kes_fuzzers(SUBSYSTEM LIBS... [ALONE STEM...]): every
# fuzz/<subsystem>/fuzz_*.cpp becomes a libFuzzer program (configure with
# CC=clang CXX=clang++ -DKES_FUZZ=ON).
# Without KES_FUZZ the test build links them into one replay program per
# folder, <subsystem>_fuzz_replay (NAME [FILE...]: the target NAME, fuzz_x,
# on each file, or on a few fixed inputs), so that they keep building, and a
# CTest test per target runs it on the fixed inputs (with the folder's
# lsan.supp, if any). Each file's entry points are renamed after its stem.
# With KES_UNITY the files compile in batches of generated sources that do
# that renaming around each file, except the units the folder's
# CMakeLists.txt names (<subsystem>_<stem>) and the ALONE stems, which stay
# units of their own.
function(kes_fuzzers subsystem)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  set(libs ${ARG_UNPARSED_ARGUMENTS})
  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_*.cpp)
  if(KES_FUZZ)
    foreach(src ${fuzz_srcs})
      get_filename_component(stem ${src} NAME_WE)
      add_executable(${subsystem}_${stem} ${src})
      target_compile_options(${subsystem}_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_options(${subsystem}_${stem} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${subsystem}_${stem} PRIVATE ${libs})
    endforeach()
    return()
  endif()
  if(NOT KES_TESTS OR NOT fuzz_srcs)
    return()
  endif()
  kes_check_alone(kes_fuzzers ${subsystem} "${ARG_ALONE}")
  set(program ${subsystem}_fuzz_replay)
  file(READ ${CMAKE_CURRENT_LIST_FILE} list_text)
  set(declarations "")
  set(entries "")
  set(stems "")
  set(units "")
  set(batch "")
  foreach(src ${fuzz_srcs})
    get_filename_component(stem ${src} NAME_WE)
    list(APPEND stems ${stem})
    set(unit ${subsystem}_${stem})
    kes_in_batch(batched ${unit} ${stem} "${list_text}" ${ARG_ALONE})
    if(batched)
      list(APPEND batch ${src})
    else()
      kes_unit(${unit} ${src} "${libs}")
      kes_use_std_pch(${unit})
      target_compile_definitions(${unit} PRIVATE LLVMFuzzerTestOneInput=KesFuzzOne_${stem}
                                                 LLVMFuzzerInitialize=KesFuzzInit_${stem})
      list(APPEND units ${unit})
    endif()
    string(APPEND declarations "extern \"C\" int KesFuzzOne_${stem}(const uint8_t*, size_t);\n"
                               "extern \"C\" __attribute__((weak)) int KesFuzzInit_${stem}(int*, char***);\n")
    string(APPEND entries "    {\"${stem}\", KesFuzzOne_${stem}, KesFuzzInit_${stem}},\n")
  endforeach()
  # A batch is a generated source that includes its files one after another,
  # each with its entry points renamed as a unit's definitions would.
  set(batch_srcs "")
  set(members 0)
  set(content "")
  foreach(src ${batch} END)
    if(members EQUAL KES_UNITY_BATCH OR (src STREQUAL "END" AND members GREATER 0))
      list(LENGTH batch_srcs index)
      set(out ${CMAKE_CURRENT_BINARY_DIR}/batches/fuzz_batch_${index}.cpp)
      file(CONFIGURE OUTPUT ${out} CONTENT "// Generated by kes_fuzzers.\n${content}")
      list(APPEND batch_srcs ${out})
      set(members 0)
      set(content "")
    endif()
    if(NOT src STREQUAL "END")
      get_filename_component(stem ${src} NAME_WE)
      string(APPEND content "#define LLVMFuzzerTestOneInput KesFuzzOne_${stem}\n"
                            "#define LLVMFuzzerInitialize KesFuzzInit_${stem}\n"
                            "#include \"${src}\"\n"
                            "#undef LLVMFuzzerTestOneInput\n"
                            "#undef LLVMFuzzerInitialize\n")
      math(EXPR members "${members} + 1")
    endif()
  endforeach()
  if(batch_srcs)
    add_library(${program}_batches OBJECT ${batch_srcs})
    target_link_libraries(${program}_batches PRIVATE ${libs})
    kes_use_std_pch(${program}_batches)
    list(APPEND units ${program}_batches)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/fuzz_replay.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/${program}.cpp @ONLY)
  add_executable(${program} ${CMAKE_CURRENT_BINARY_DIR}/${program}.cpp)
  target_link_libraries(${program} PRIVATE ${libs})
  kes_link_units(${program} ${units})
  foreach(stem ${stems})
    set(tests FuzzReplay.${subsystem}_${stem})
    add_test(NAME FuzzReplay.${subsystem}_${stem} COMMAND ${program} ${stem})
    # The inputs that once stopped the target run again, so that its fault
    # fails here when it comes back.
    file(GLOB kept CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/data/fuzz/${subsystem}_${stem}/*)
    if(kept)
      add_test(NAME FuzzReplay.${subsystem}_${stem}.kept COMMAND ${program} ${stem} ${kept})
      list(APPEND tests FuzzReplay.${subsystem}_${stem}.kept)
    endif()
    set_tests_properties(${tests} PROPERTIES LABELS "${subsystem};fuzz")
    # A suppression may name a function, which needs the stacks symbolised
    # (the test command leaves them as addresses).
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp)
      set_tests_properties(${tests} PROPERTIES
                           ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan.supp:symbolize=1")
    endif()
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

# kes_add_to_every_executable(DIR SOURCE): SOURCE becomes a source of every
# executable defined in DIR and the folders below it. Call it after the last
# add_subdirectory.
function(kes_add_to_every_executable dir source)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${source})
      # Its own unit, without the target's precompiled header.
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON
                                  SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kes_add_to_every_executable(${subdir} ${source})
  endforeach()
endfunction()
