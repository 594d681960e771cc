# GoogleTest, cross-compiled; every test executable runs under Wine through ctest.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Folder of scripts that tests call on the Linux side (servers, fixtures).
set(TOVANEL_TEST_SCRIPTS ${CMAKE_SOURCE_DIR}/tests/scripts)

# The Wine prefix that window tests copy, made once per build tree (and again when Wine
# or the script changes): tests/scripts/wine_template.sh.
add_test(NAME wine_template COMMAND bash ${TOVANEL_TEST_SCRIPTS}/wine_template.sh ${CMAKE_BINARY_DIR})
set_tests_properties(wine_template PROPERTIES FIXTURES_SETUP wine_template TIMEOUT 300)

# tovanel_own_desktop(TEST): the test runs on a display, in a Wine prefix (a copy of the
# template) and with a wineserver of its own (tests/scripts/own_desktop.sh), so that
# window tests run side by side without sharing focus, the foreground window, the
# windows they enumerate, the registry or the user's folders.
function(tovanel_own_desktop test)
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED wine_template)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TOVANEL_OWN_DESKTOP=1" "TOVANEL_TEST_NAME=${test}")
endfunction()

# tovanel_add_test(NAME src... [DESKTOP] [LABELS l...] [FIXTURES f...] [TIMEOUT s])
# One GoogleTest executable, run as one ctest test under Wine. DESKTOP: the test reads
# windows on the display (message boxes, the launcher's window), so it has a desktop of
# its own (tovanel_own_desktop).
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
    tovanel_own_desktop(${name})
  endif()
endfunction()

# tovanel_test_part(TEST PART FILTER): the cases FILTER (a GoogleTest filter) of TEST's
# program run as a test of their own, TEST_PART, with TEST's fixtures, environment and
# desktop, and TEST runs the rest: a slow case then runs beside the others instead of
# after them. TEST must have been made by tovanel_add_test.
function(tovanel_test_part test part filter)
  set(name ${test}_${part})
  add_test(NAME ${name} COMMAND bash ${TOVANEL_TEST_SCRIPTS}/run_under_wine.sh $<TARGET_FILE:${test}>)
  foreach(property TIMEOUT LABELS FIXTURES_REQUIRED ENVIRONMENT)
    get_test_property(${test} ${property} value)
    if(value)
      set_tests_properties(${name} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${filter}" "TOVANEL_TEST_NAME=${name}")
  get_test_property(${test} ENVIRONMENT environment)
  string(FIND "${environment}" "GTEST_FILTER=" filtered)
  if(filtered EQUAL -1)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${filter}")
  else()
    string(REGEX REPLACE "GTEST_FILTER=-([^;]*)" "GTEST_FILTER=-\\1:${filter}" environment "${environment}")
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${environment}")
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
