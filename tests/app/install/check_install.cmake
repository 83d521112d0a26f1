# Installs the build tree into a fresh prefix and checks the demo's layout
# there: the program in its own directory with its networks beside it, a
# relative link to it in the binary directory, the runtime library found
# through the program's run path, and both kinds of sample network opening
# through the installed runtime.
#
# Last, a small outside project finds the runtime with find_package(Korvid2)
# in the prefix, builds against it and runs the same networks.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=lib -DBINDIR=bin -DPROBE=...
#       -DCONSUMER_DIR=... -DC_COMPILER=... -DC_FLAGS=... -P check_install.cmake
foreach(var BUILD_DIR PREFIX LIBDIR BINDIR PROBE CONSUMER_DIR C_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_VARIABLE install_log ERROR_VARIABLE install_log)
if(NOT installed EQUAL 0)
  fail("cmake --install failed:\n${install_log}")
endif()

set(demo_dir "${PREFIX}/${LIBDIR}/vantor")
set(program "${demo_dir}/vantordemo")
foreach(file vantordemo netfile5.def netfile6.def netfile7.def netfile8.def)
  if(NOT EXISTS "${demo_dir}/${file}" OR IS_DIRECTORY "${demo_dir}/${file}")
    fail("missing in the installed tree: ${demo_dir}/${file}")
  endif()
endforeach()
if(IS_SYMLINK "${program}")
  fail("${program} is a link; the program itself belongs there")
endif()

set(link "${PREFIX}/${BINDIR}/vantordemo")
if(NOT IS_SYMLINK "${link}")
  fail("${link} is not a symbolic link")
endif()
file(READ_SYMLINK "${link}" link_target)
if(IS_ABSOLUTE "${link_target}")
  fail("${link} points to the absolute path ${link_target}; the tree could not move")
endif()
file(REAL_PATH "${link}" resolved)
file(REAL_PATH "${program}" real_program)
if(NOT resolved STREQUAL real_program)
  fail("${link} resolves to ${resolved}, not to ${real_program}")
endif()

# Drive C's sample networks come with the runtime.
file(GLOB_RECURSE drive_c_networks "${PREFIX}/*.def")
list(FILTER drive_c_networks INCLUDE REGEX "/drive_c/temp/tvantor/netfile1\\.def$")
if(NOT drive_c_networks)
  fail("no netfile1.def anywhere in the installed tree ${PREFIX}")
endif()

# The program finds the installed runtime library through its own run path.
execute_process(COMMAND ldd "${program}" RESULT_VARIABLE ldd_result OUTPUT_VARIABLE ldd_log ERROR_VARIABLE ldd_log)
if(NOT ldd_result EQUAL 0)
  fail("ldd ${program} failed:\n${ldd_log}")
endif()
file(REAL_PATH "${PREFIX}/${LIBDIR}" real_libdir)
if(NOT ldd_log MATCHES "libkorvid2\\.so[^\n]*=> ([^ \n]+)")
  fail("${program} does not find libkorvid2.so:\n${ldd_log}")
endif()
file(REAL_PATH "${CMAKE_MATCH_1}" found_library)
cmake_path(IS_PREFIX real_libdir "${found_library}" NORMALIZE inside)
if(NOT inside)
  fail("${program} loads ${found_library}, not the installed library in ${real_libdir}")
endif()

# The names the demo opens: a bare name takes the real program's directory
# (on drive Z:, the host root), the stored one lies on drive C.
string(REPLACE "/" "\\" bare_name_path "Z:${real_program}")
string(REGEX REPLACE "vantordemo$" "netfile5.def" bare_name_path "${bare_name_path}")
set(stored_name "c:\\temp\\tvantor\\netfile1.def")

# Runs a program built against the runtime on both names, with only the
# installed library to find (env: extra VAR=value settings), and checks that
# it opened and fired them through that library. Leaves its output in `log`.
function(run_on_installed_runtime who program env)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=KORVID2_DRIVE_C --unset=KORVID2_DRIVE_Z ${env}
            "${program}" "${bare_name_path}" "${stored_name}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    fail("${who} could not run the sample networks through the installed runtime:\n${output}")
  endif()
  if(NOT output MATCHES "library ([^\n]+)")
    fail("${who} did not name its library:\n${output}")
  endif()
  file(REAL_PATH "${CMAKE_MATCH_1}" library)
  cmake_path(IS_PREFIX real_libdir "${library}" NORMALIZE inside)
  if(NOT inside)
    fail("${who} ran with ${library}, not with the installed library")
  endif()
  set(log "${output}" PARENT_SCOPE)
endfunction()

run_on_installed_runtime("the probe" "${PROBE}" "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}")
set(probe_log "${log}")

# The CMake package: configure, build and run an outside project against it.
set(consumer_build "${PREFIX}-consumer")
file(REMOVE_RECURSE "${consumer_build}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${CONSUMER_DIR}" -B "${consumer_build}" "-DCMAKE_PREFIX_PATH=${PREFIX}"
          "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${C_FLAGS}"
  RESULT_VARIABLE configured OUTPUT_VARIABLE consumer_log ERROR_VARIABLE consumer_log)
if(configured EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${consumer_build}"
                  RESULT_VARIABLE configured OUTPUT_VARIABLE consumer_log ERROR_VARIABLE consumer_log)
endif()
if(NOT configured EQUAL 0)
  fail("an outside project could not build against find_package(Korvid2):\n${consumer_log}")
endif()
run_on_installed_runtime("the outside project" "${consumer_build}/consumer" "")
file(REMOVE_RECURSE "${consumer_build}")

message(STATUS "installed layout in ${PREFIX} is complete:\n${probe_log}")
