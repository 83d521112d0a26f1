# SPDX-License-Identifier: MIT
# Configures an outside project that adds ours with add_subdirectory() and
# checks what it gets: no tests, no install rules, and none of our warning
# flags on its own targets, even with VANTOR_WARNINGS_AS_ERRORS on.
#   cmake -DSOURCE_DIR=... -DOUTER_DIR=... -DBUILD=... -DC_COMPILER=... -DCXX_COMPILER=... -P check_subproject.cmake
function(fail text)
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${BUILD}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${OUTER_DIR}" -B "${BUILD}" -G Ninja
          "-DVANTOR_SOURCE_DIR=${SOURCE_DIR}" -DVANTOR_BUILD_GUI=OFF -DVANTOR_WARNINGS_AS_ERRORS=ON
          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
          "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  RESULT_VARIABLE configured OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT configured EQUAL 0)
  fail("the outside project did not configure:\n${log}")
endif()

# Tests our project defined would be in a CTestTestfile.cmake of its build
# tree, whether or not the outer project enables testing.
file(GLOB_RECURSE test_files "${BUILD}/vantor/*CTestTestfile.cmake")
foreach(test_file IN LISTS test_files)
  file(STRINGS "${test_file}" tests REGEX "^add_test")
  if(tests)
    fail("a subproject build defines tests (${test_file})")
  endif()
endforeach()
if(EXISTS "${BUILD}/vantor/tests")
  fail("a subproject build configures the tests folder")
endif()

file(GLOB_RECURSE install_scripts "${BUILD}/vantor/*cmake_install.cmake")
foreach(script IN LISTS install_scripts)
  file(STRINGS "${script}" rules REGEX "file\\(INSTALL")
  if(rules)
    fail("a subproject build installs files (${script}):\n${rules}")
  endif()
endforeach()

# The compile commands of the outer project's file and of one of ours.
file(READ "${BUILD}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(outer_command "")
set(runtime_command "")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  string(JSON command GET "${commands}" ${i} command)
  if(file MATCHES "/user\\.c$")
    set(outer_command "${command}")
  elseif(file MATCHES "/runtime/src/formats/reader\\.cpp$")
    set(runtime_command "${command}")
  endif()
endforeach()
if(NOT runtime_command MATCHES " -Werror" OR NOT runtime_command MATCHES " -Wextra")
  fail("our own targets lack their warning flags: ${runtime_command}")
endif()
if(outer_command STREQUAL "" OR outer_command MATCHES " -W(error|all|extra)")
  fail("the outside project's target gets our warning flags: ${outer_command}")
endif()
file(REMOVE_RECURSE "${BUILD}")
message(STATUS "a subproject build has no tests, no install rules and keeps its warnings to itself")
