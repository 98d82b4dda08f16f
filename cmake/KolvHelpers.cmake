# Helpers every folder uses to declare its programs and tests.
#
# kolv_add_program(<name> SOURCES <files...> [LINK <libraries...>])
#   One executable per program, named exactly as the program, placed in
#   <build>/bin.  LINK names the project libraries it stands on (kolv_core,
#   kolv_core_gsf, kolv_gsf, family libraries) and any outside library.
#   The two forms of the core library define the same symbols, so a program
#   that would link both, named or carried by a linked library, is a
#   configuration error.
#
# kolv_add_test(<name> SOURCES <files...> [LINK <libraries...>]
#               [PROGRAMS <programs...>] [MEMORY_LIMITS])
#   A GoogleTest executable registered with CTest, test by test.  PROGRAMS
#   lists the built programs its command-line tests run, so they are built
#   first; the tests find them through KOLV_BIN_DIR.  MEMORY_LIMITS marks an
#   executable with runs under address-space limits, which only a build
#   without sanitizers can make (their shadow memory lies beyond any such
#   limit): its tests carry the CTest label "memory_limits", and the target
#   memory_limit_tests builds every such executable, so a release tree can
#   build and run just these (scripts/test does).
#
# kolv_add_tier_runs(<test executable> [FILTER <gtest filter>])
#   Runs the tests of an executable that compares fast forms with their
#   plain forms once more under each narrower setting of the fast switch
#   (KOLV_FAST=plain, sse2, avx2), one CTest test per tier labelled
#   "fast_tiers", so every tier is exercised whatever the machine's widest.
#   FILTER limits the re-runs to the comparing tests.

# Every library a link line brings in: the ones named and, through the
# interface link libraries of project targets, the ones they carry.
function(_kolv_carried_libraries out)
  set(queue ${ARGN})
  set(found "")
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST found)
      continue()
    endif()
    list(APPEND found ${item})
    if(TARGET ${item})
      get_target_property(carried ${item} INTERFACE_LINK_LIBRARIES)
      if(carried)
        list(APPEND queue ${carried})
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_kolv_check_core_forms target)
  _kolv_carried_libraries(libs ${ARGN})
  if("kolv_core" IN_LIST libs AND "kolv_core_gsf" IN_LIST libs)
    message(FATAL_ERROR
      "${target} links both kolv_core and kolv_core_gsf; a program takes one core form")
  endif()
endfunction()

function(kolv_add_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LINK" ${ARGN})
  if(NOT P_SOURCES)
    message(FATAL_ERROR "kolv_add_program(${name}): no SOURCES")
  endif()
  _kolv_check_core_forms(${name} ${P_LINK})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LINK})
  set_property(GLOBAL APPEND PROPERTY KOLV_PROGRAMS ${name})
endfunction()

function(kolv_add_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "MEMORY_LIMITS" "" "SOURCES;LINK;PROGRAMS" ${ARGN})
  _kolv_check_core_forms(${name} ${T_LINK})
  add_executable(${name} ${T_SOURCES})
  # Test executables stay out of bin/, which holds the programs only.
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LINK} kolv_testing GTest::gtest_main)
  if(T_PROGRAMS)
    add_dependencies(${name} ${T_PROGRAMS})
  endif()
  set(labels "")
  if(T_MEMORY_LIMITS)
    set(labels memory_limits)
    if(NOT TARGET memory_limit_tests)
      add_custom_target(memory_limit_tests)
    endif()
    add_dependencies(memory_limit_tests ${name})
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "KOLV_BIN_DIR=${CMAKE_BINARY_DIR}/bin" LABELS "${labels}")
endfunction()

function(kolv_add_tier_runs name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "FILTER" "" ${ARGN})
  if(NOT T_FILTER)
    set(T_FILTER "*")
  endif()
  foreach(tier plain sse2 avx2)
    add_test(NAME ${name}.tier_${tier}
             COMMAND ${name} --gtest_filter=${T_FILTER} --gtest_brief=1)
    set_tests_properties(${name}.tier_${tier} PROPERTIES
      LABELS fast_tiers
      ENVIRONMENT "KOLV_BIN_DIR=${CMAKE_BINARY_DIR}/bin;KOLV_FAST=${tier}")
  endforeach()
endfunction()
