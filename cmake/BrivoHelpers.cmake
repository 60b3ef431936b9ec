# Helpers shared by every library, test and benchmark of the tree.

set(BRIVO_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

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

# brivo_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [GL] [SANITIZE])
# A GoogleTest executable registered with CTest.  GL tests run under a
# virtual X server and carry the label "gl".  SANITIZE builds a second copy
# of the executable, and of its sources, with AddressSanitizer and
# UndefinedBehaviorSanitizer.
function(brivo_test name)
  cmake_parse_arguments(A "GL;SANITIZE" "WORKING_DIRECTORY" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  if(A_SANITIZE)
    list(GET A_DEPS 0 lib)
    set(others ${A_DEPS})
    list(REMOVE_AT others 0)
    brivo_sanitized_test(${name}_sanitized LIBRARY ${lib} SOURCES ${A_SOURCES} DEPS ${others} ENV ${A_ENV})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE BRIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  set(labels ${A_LABELS})
  if(A_GL)
    list(APPEND labels gl)
    find_program(XVFB_RUN xvfb-run REQUIRED)
    add_test(NAME ${name} COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24 -noreset" $<TARGET_FILE:${name}>)
    # xvfb-run -a picks its display number racily: one virtual X server at a
    # time.  -noreset keeps the server up between clients, so a test that starts
    # GL child processes one after another never meets a server resetting.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(wd ${A_WORKING_DIRECTORY})
  if(NOT wd)
    set(wd ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Tests never touch the real home folder.
  set(env "HOME=${CMAKE_BINARY_DIR}/test-home" ${A_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" WORKING_DIRECTORY "${wd}"
    ENVIRONMENT "${env}")
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-home)
endfunction()

# brivo_sanitized_test(<name> LIBRARY <lib> SOURCES ... [DEPS ...] [ENV ...])
# The given tests with the sources of library <lib> compiled into them under
# AddressSanitizer and UndefinedBehaviorSanitizer (the neighbouring libraries
# stay as they are).  Label "sanitize".  Off when BRIVO_SANITIZE is off.
function(brivo_sanitized_test name)
  cmake_parse_arguments(A "" "LIBRARY" "SOURCES;DEPS;ENV" ${ARGN})
  if(NOT BRIVO_SANITIZE)
    return()
  endif()
  get_target_property(lib_sources ${A_LIBRARY} SOURCES)
  get_target_property(lib_dir ${A_LIBRARY} SOURCE_DIR)
  get_target_property(lib_deps ${A_LIBRARY} LINK_LIBRARIES)
  if(NOT lib_deps)
    set(lib_deps "")
  endif()
  set(abs_sources "")
  foreach(src IN LISTS lib_sources)
    if(IS_ABSOLUTE "${src}")
      list(APPEND abs_sources "${src}")
    else()
      list(APPEND abs_sources "${lib_dir}/${src}")
    endif()
  endforeach()
  brivo_test(${name} SOURCES ${A_SOURCES} ${abs_sources} DEPS ${lib_deps} ${A_DEPS} LABELS sanitize
    ENV "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" ${A_ENV})
  get_target_property(lib_defs ${A_LIBRARY} COMPILE_DEFINITIONS)
  if(lib_defs)
    target_compile_definitions(${name} PRIVATE ${lib_defs})
  endif()
  add_dependencies(${name} ${A_LIBRARY})
  set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(${name} PRIVATE ${flags})
  target_link_options(${name} PRIVATE ${flags})
endfunction()

# brivo_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark
# executable; built, never run by CTest.
function(brivo_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${BRIVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE BRIVO_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
include(BrivoShaders)
