# Helpers shared by every library, test and benchmark of the tree.

set(BRIVO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# A warning in Brivo's own sources fails the build, so that none comes back.
# Third-party code is compiled with its own flags and its headers are system
# headers.  A compiler newer than the project's may warn of new things: it
# can build with -DBRIVO_WERROR=OFF until they are mended.
option(BRIVO_WERROR "Treat warnings in Brivo's own sources as errors" ON)
if(BRIVO_WERROR)
  list(APPEND BRIVO_WARNINGS -Werror)
endif()

# brivo_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included from the repository root
# ("LibOrn/Memory/AutoPtr.h").
function(brivo_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# brivo_glob_sources(<var>): the .cpp files of the current folder (not of
# its tests/ folder), picked up again when files are added.
function(brivo_glob_sources var)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(${var} ${srcs} PARENT_SCOPE)
endfunction()

# brivo_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [DEFINITIONS ...] [GL]
#            [COST <seconds>] [SHARDS <n>]
#            [SANITIZE] [SANITIZE_LIBS ...] [SANITIZE_TESTS])
# A GoogleTest executable registered with CTest.  GL tests run under a
# virtual X server and carry the label "gl".  COST, the program's rough
# time on two idle cores, lets a run without timings of its own (a fresh
# build folder) start the longest programs first.  SHARDS n > 1 registers
# the program n times, <name>_shard1 .. <name>_shardn, each running every
# n-th test (GoogleTest's own sharding), so that its long tests run side by
# side; COST is then the whole program's.  The test sources are compiled
# once, into the object library <name>_objs, and linked into every variant.
# SANITIZE adds <name>_sanitized, whose library sources (the first of DEPS,
# and SANITIZE_LIBS if given) are compiled again under AddressSanitizer and
# UndefinedBehaviorSanitizer; SANITIZE_TESTS compiles the test sources under
# the sanitizers too, for header-only code that the tests instantiate.
function(brivo_test name)
  cmake_parse_arguments(A "GL;SANITIZE;SANITIZE_TESTS" "WORKING_DIRECTORY;COST;SHARDS"
    "SOURCES;DEPS;LABELS;ENV;DEFINITIONS;SANITIZE_LIBS" ${ARGN})
  _brivo_test_objects(${name}_objs SOURCES ${A_SOURCES} DEPS ${A_DEPS} DEFINITIONS ${A_DEFINITIONS})
  add_executable(${name} $<TARGET_OBJECTS:${name}_objs>)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(A_SHARDS AND A_SHARDS GREATER 1)
    set(cost "")
    if(A_COST)
      math(EXPR cost "${A_COST} / ${A_SHARDS}")
    endif()
    foreach(i RANGE 1 ${A_SHARDS})
      math(EXPR index "${i} - 1")
      _brivo_add_test(${name}_shard${i} TARGET ${name} GL ${A_GL} COST "${cost}" LABELS ${A_LABELS}
        ENV ${A_ENV} GTEST_TOTAL_SHARDS=${A_SHARDS} GTEST_SHARD_INDEX=${index}
        WORKING_DIRECTORY ${A_WORKING_DIRECTORY})
    endforeach()
  else()
    _brivo_add_test(${name} GL ${A_GL} COST "${A_COST}" LABELS ${A_LABELS} ENV ${A_ENV}
      WORKING_DIRECTORY ${A_WORKING_DIRECTORY})
  endif()
  if(A_SANITIZE AND BRIVO_SANITIZE)
    list(GET A_DEPS 0 lib)
    set(others ${A_DEPS})
    list(REMOVE_AT others 0)
    set(test_sources "")
    set(test_objects ${name}_objs)
    if(A_SANITIZE_TESTS)
      set(test_sources ${A_SOURCES})
      set(test_objects "")
    endif()
    brivo_sanitized_test(${name}_sanitized LIBRARY ${lib} ${A_SANITIZE_LIBS}
      SOURCES ${test_sources} OBJECTS ${test_objects} DEPS ${others}
      DEFINITIONS ${A_DEFINITIONS} ENV ${A_ENV} GL ${A_GL} WORKING_DIRECTORY ${A_WORKING_DIRECTORY})
  endif()
endfunction()

# The test sources of <name>, compiled with the usage requirements of their
# dependencies but linked to none of them, so that one set of objects serves
# the plain and the sanitized executable.
function(_brivo_test_objects name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  add_library(${name} OBJECT ${A_SOURCES})
  # Test code is compiled at -O1: half the compile time of -O2, while the
  # libraries under test keep their own optimisation.
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS} -O1)
  _brivo_usage_of(${name} ${A_DEPS} GTest::gtest)
  brivo_test_definitions(${name} BRIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEFINITIONS})
endfunction()

# brivo_test_definitions(<target> <definitions...>): compile definitions of a
# test or benchmark.  A string-valued one (NAME="value": a folder or program
# of this clone) becomes a constant of a small generated source, and NAME a
# macro naming that constant (`const char[]`, so std::string(NAME) and
# `const char *` uses work, literal concatenation does not): the test
# objects are then the same in every clone, and a second clone compiles
# them from the compiler cache.  Other definitions are passed as they are.
function(brivo_test_definitions target)
  set(plain "")
  set(decls "")
  set(defs "")
  foreach(d IN LISTS ARGN)
    if(d MATCHES "^([A-Za-z_][A-Za-z_0-9]*)=\"(.*)\"$")
      string(APPEND decls "extern const char value_of_${CMAKE_MATCH_1}[];\n")
      string(APPEND defs "const char value_of_${CMAKE_MATCH_1}[] = \"${CMAKE_MATCH_2}\";\n")
      list(APPEND plain ${CMAKE_MATCH_1}=brivo_test_paths::value_of_${CMAKE_MATCH_1})
    else()
      list(APPEND plain ${d})
    endif()
  endforeach()
  if(decls)
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
    file(GENERATE OUTPUT ${base}.h CONTENT
      "#pragma once\n// Generated: the folders and programs the tests of ${target} use.\nnamespace brivo_test_paths {\n${decls}}\n")
    file(GENERATE OUTPUT ${base}.cpp CONTENT
      "#include \"${target}_paths.h\"\nnamespace brivo_test_paths {\n${defs}}\n")
    set_source_files_properties(${base}.cpp PROPERTIES GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON)
    target_sources(${target} PRIVATE ${base}.cpp)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-include${base}.h>)
  endif()
  target_compile_definitions(${target} PRIVATE ${plain})
endfunction()

# Gives <target> the include folders and definitions of <deps> (with their
# own dependencies') without linking them; built after them, so that their
# generated headers exist.  Done once every folder is configured, since a
# test may use a library of a folder that comes later (a service).
function(_brivo_usage_of target)
  # The call's arguments are read when it runs: they are written out now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _brivo_usage_of_now [[${target}]] ${ARGN})")
endfunction()

function(_brivo_usage_of_now target)
  foreach(dep IN LISTS ARGN)
    if(TARGET ${dep})
      # Third-party headers (luabind) stay system headers, as they are to a
      # target that links the library: their warnings are not ours.
      target_include_directories(${target} SYSTEM PRIVATE
        $<TARGET_PROPERTY:${dep},INTERFACE_SYSTEM_INCLUDE_DIRECTORIES>)
      target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_INCLUDE_DIRECTORIES>)
      target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${dep},INTERFACE_COMPILE_DEFINITIONS>)
      get_target_property(imported ${dep} IMPORTED)
      if(NOT imported)
        get_target_property(aliased ${dep} ALIASED_TARGET)
        if(aliased)
          add_dependencies(${target} ${aliased})
        else()
          add_dependencies(${target} ${dep})
        endif()
      endif()
    endif()
  endforeach()
endfunction()

# One virtual X server for every GL test of a run: the fixture "xvfb" starts
# it before the first GL test and stops it after the last, and GL tests run
# side by side on it (llvmpipe renders in each test's own process).
set(BRIVO_XVFB_DIR ${CMAKE_BINARY_DIR}/xvfb)
if(NOT TEST brivo_xvfb_start)
  find_program(XVFB Xvfb REQUIRED)
  add_test(NAME brivo_xvfb_start COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/xvfb/start.sh ${BRIVO_XVFB_DIR})
  add_test(NAME brivo_xvfb_stop COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/xvfb/stop.sh ${BRIVO_XVFB_DIR})
  set_tests_properties(brivo_xvfb_start PROPERTIES FIXTURES_SETUP xvfb LABELS gl)
  set_tests_properties(brivo_xvfb_stop PROPERTIES FIXTURES_CLEANUP xvfb LABELS gl)
endif()

# brivo_add_gl_test(<name> <command> [args...]): a test that needs the
# virtual X server (label "gl").  Further properties are the caller's.
function(brivo_add_gl_test name)
  add_test(NAME ${name} COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/xvfb/run.sh ${BRIVO_XVFB_DIR} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED xvfb LABELS gl)
endfunction()

# Registers test <name>, executable TARGET (default <name>), with CTest:
# under a virtual X server with GL, with HOME in the build tree's test-home
# (tests never touch the real home); COST as brivo_test's.
function(_brivo_add_test name)
  cmake_parse_arguments(A "" "GL;WORKING_DIRECTORY;TARGET;COST" "LABELS;ENV" ${ARGN})
  set(target ${name})
  if(A_TARGET)
    set(target ${A_TARGET})
  endif()
  set(labels ${A_LABELS})
  if(A_GL)
    list(APPEND labels gl)
    brivo_add_gl_test(${name} $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${name} COMMAND ${target})
  endif()
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
  set(wd ${A_WORKING_DIRECTORY})
  if(NOT wd)
    set(wd ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(env "HOME=${CMAKE_BINARY_DIR}/test-home" ${A_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" WORKING_DIRECTORY "${wd}"
    ENVIRONMENT "${env}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-home)
endfunction()

# brivo_sanitized_test(<name> LIBRARY <lib> [<lib2> ...] [SOURCES ...] [OBJECTS <objlib>]
#                      [DEPS ...] [DEFINITIONS ...] [ENV ...] [GL <bool>])
# Tests (compiled SOURCES under the sanitizers, or the plain objects of an
# earlier brivo_test) linked with the sources of the given libraries compiled
# under AddressSanitizer and UndefinedBehaviorSanitizer; the neighbouring
# libraries stay as they are.  Label "sanitize".  Off when BRIVO_SANITIZE is
# off.  Worth its cost for code that reads outside input (files, scripts).
function(brivo_sanitized_test name)
  cmake_parse_arguments(A "" "GL;WORKING_DIRECTORY" "LIBRARY;SOURCES;OBJECTS;DEPS;ENV;DEFINITIONS" ${ARGN})
  if(NOT BRIVO_SANITIZE)
    return()
  endif()
  set(abs_sources "")
  set(lib_deps "")
  set(lib_defs "")
  foreach(lib IN LISTS A_LIBRARY)
    get_target_property(lib_sources ${lib} SOURCES)
    get_target_property(lib_dir ${lib} SOURCE_DIR)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    get_target_property(defs ${lib} COMPILE_DEFINITIONS)
    foreach(src IN LISTS lib_sources)
      if(IS_ABSOLUTE "${src}")
        list(APPEND abs_sources "${src}")
      else()
        list(APPEND abs_sources "${lib_dir}/${src}")
      endif()
    endforeach()
    if(deps)
      list(APPEND lib_deps ${deps})
    endif()
    if(defs)
      list(APPEND lib_defs ${defs})
    endif()
  endforeach()
  # The sanitized libraries replace their plain copies among the dependencies.
  list(REMOVE_ITEM lib_deps ${A_LIBRARY})
  set(objects "")
  if(A_OBJECTS)
    set(objects $<TARGET_OBJECTS:${A_OBJECTS}>)
  endif()
  add_executable(${name} ${A_SOURCES} ${abs_sources} ${objects})
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${lib_deps} ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE ${lib_defs})
  # Test objects bring their constants with them.
  if(A_SOURCES)
    brivo_test_definitions(${name} BRIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEFINITIONS})
  endif()
  foreach(lib IN LISTS A_LIBRARY)
    add_dependencies(${name} ${lib})
  endforeach()
  # -O1 keeps the sanitizers' reports exact at a fraction of -O2's compile
  # time; -g1 keeps file and line in the stack traces.
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(${name} PRIVATE ${flags} -O1 -g1)
  target_link_options(${name} PRIVATE ${flags})
  _brivo_add_test(${name} GL "${A_GL}" LABELS sanitize ENV
    "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" ${A_ENV}
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}")
endfunction()

# brivo_benchmark(<name> SOURCES ... [DEPS ...] [DEFINITIONS ...]): a Google
# Benchmark executable; built, never run by CTest.
function(brivo_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;DEFINITIONS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  brivo_test_definitions(${name} BRIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ${A_DEFINITIONS})
endfunction()
# brivo_copy_resources(<target> <source folder> <destination folder>): a
# target, built by default, that copies every file below the source folder
# (sub-folders kept) to the destination, where the program looks for it.
function(brivo_copy_resources target src dst)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${src}/*)
  # A file renamed or removed in the sources leaves the copy: the program
  # lists these folders, so the stale copy would still be offered.
  file(GLOB_RECURSE present ${dst}/*)
  foreach(f IN LISTS present)
    file(RELATIVE_PATH rel ${dst} ${f})
    if(NOT EXISTS ${src}/${rel})
      file(REMOVE ${f})
    endif()
  endforeach()
  set(copied)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH rel ${src} ${f})
    add_custom_command(OUTPUT ${dst}/${rel}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${dst}/${rel}
      DEPENDS ${f} VERBATIM)
    list(APPEND copied ${dst}/${rel})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${copied})
endfunction()

include(BrivoShaders)

# Scripts' font() without a path reads "<program folder>/../assets/
# Cousine-Regular.ttf".  Test programs live one folder deeper than the
# program: brivo_test_font(target) gives the programs of the calling test
# folder the same font beside them.
function(brivo_test_font target)
  set(font /usr/share/fonts/truetype/croscore/Cousine-Regular.ttf)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/../assets/Cousine-Regular.ttf)
  if(NOT EXISTS ${font})
    return()
  endif()
  string(MD5 key "${copy}")
  if(NOT TARGET brivo_test_font_${key})
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${font} ${copy}
      DEPENDS ${font} VERBATIM)
    add_custom_target(brivo_test_font_${key} DEPENDS ${copy})
  endif()
  add_dependencies(${target} brivo_test_font_${key})
endfunction()
