# GoogleTest, cross-compiled; every test executable runs under Wine through ctest.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Folder of scripts that tests call on the Linux side (servers, fixtures).
set(TOVANEL_TEST_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/scripts)

# tovanel_add_test(NAME src... [DESKTOP] [LABELS l...] [FIXTURES f...] [TIMEOUT s])
# One GoogleTest executable, run as one ctest test under Wine. DESKTOP: the test reads
# windows on the shared display (message boxes), so it runs alone on it.
function(tovanel_add_test name)
  cmake_parse_arguments(T "DESKTOP" "TIMEOUT" "LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE tovanel_core test_helpers GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${TOVANEL_WARNINGS})
  target_link_options(${name} PRIVATE ${TOVANEL_STATIC_LINK})
  add_test(NAME ${name} COMMAND bash ${TOVANEL_TEST_SCRIPTS}/run_under_wine.sh $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "TOVANEL_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOVANEL_BINARY_DIR=${CMAKE_BINARY_DIR};TOVANEL_TEST_TIMEOUT=${T_TIMEOUT}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()

# tovanel_add_benchmark(NAME src...): a program that prints figures; never run by ctest.
function(tovanel_add_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tovanel_core test_helpers)
  target_compile_options(${name} PRIVATE ${TOVANEL_WARNINGS})
  target_link_options(${name} PRIVATE ${TOVANEL_STATIC_LINK})
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name})
endfunction()
