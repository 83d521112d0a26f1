# SPDX-License-Identifier: MIT
# Installs the build tree into a fresh prefix and checks the demo's layout
# there: the program in its own directory with its networks beside it, a
# relative link to it in the binary directory, the runtime library found
# through the program's run path, and both kinds of sample network opening
# through the installed runtime.
#
# Last, a small outside project finds the runtime with find_package(Korvid2)
# in the prefix, builds against it and runs the same networks; so does the
# probe's source built with nothing but what pkg-config says. The install
# components split the tree into what programs need to run and what
# building against the runtime needs.
#
# cmake -DBUILD_DIR=... -DPREFIX=... -DLIBDIR=lib -DBINDIR=bin -DDATADIR=share
#       -DPROBE=... -DCONSUMER_DIR=... -DC_COMPILER=... -DC_FLAGS=...
#       -DPKG_CONFIG=... [-DTOOL_MAN_PAGE=ON] [-DPYTHON=... -DPYTHON_DIR=...]
#       -P check_install.cmake
foreach(var BUILD_DIR PREFIX LIBDIR BINDIR DATADIR PROBE CONSUMER_DIR C_COMPILER PKG_CONFIG)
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
if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}" OR IS_SYMLINK "${program}")
  fail("${program} is missing or a link; the program itself belongs there")
endif()

# A relative link `link` that resolves to the file `target`.
function(check_relative_link link target)
  if(NOT IS_SYMLINK "${link}")
    fail("${link} is not a symbolic link")
  endif()
  file(READ_SYMLINK "${link}" link_target)
  if(IS_ABSOLUTE "${link_target}")
    fail("${link} points to the absolute path ${link_target}; the tree could not move")
  endif()
  file(REAL_PATH "${link}" resolved)
  file(REAL_PATH "${target}" real_target)
  if(NOT resolved STREQUAL real_target OR IS_DIRECTORY "${real_target}" OR NOT EXISTS "${real_target}")
    fail("${link} resolves to ${resolved}, not to the file ${real_target}")
  endif()
endfunction()

check_relative_link("${PREFIX}/${BINDIR}/vantordemo" "${program}")
file(REAL_PATH "${program}" real_program)
# The demo's networks are data under share/, seen beside the program.
foreach(network netfile5.def netfile6.def netfile7.def netfile8.def)
  check_relative_link("${demo_dir}/${network}" "${PREFIX}/${DATADIR}/vantor/${network}")
endforeach()

# The desktop entry, its icon and description, the manual pages, the
# licence. The tool's page is there when help2man made it (TOOL_MAN_PAGE).
set(data_files
  applications/org.vantor.Demo.desktop metainfo/org.vantor.Demo.metainfo.xml
  icons/hicolor/scalable/apps/org.vantor.Demo.svg icons/hicolor/16x16/apps/org.vantor.Demo.png
  icons/hicolor/256x256/apps/org.vantor.Demo.png
  man/man1/vantordemo.1 man/man3/korvid2.3 doc/vantor/LICENSE doc/vantor/README.md)
if(TOOL_MAN_PAGE)
  list(APPEND data_files man/man1/korvid2.1)
endif()
foreach(file IN LISTS data_files)
  if(NOT EXISTS "${PREFIX}/${DATADIR}/${file}")
    fail("missing in the installed tree: ${PREFIX}/${DATADIR}/${file}")
  endif()
endforeach()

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
file(REAL_PATH "${PREFIX}" real_prefix)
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

# pkg-config: the probe's source built with the flags korvid2.pc gives, and
# run against the installed library.
set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${LIBDIR}/pkgconfig")
execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs korvid2
                RESULT_VARIABLE pc_result OUTPUT_VARIABLE pc_flags ERROR_VARIABLE pc_error
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_result EQUAL 0)
  fail("pkg-config --cflags --libs korvid2 failed in ${PREFIX}:\n${pc_error}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra_flags UNIX_COMMAND "${C_FLAGS}")
get_filename_component(probe_source "${CONSUMER_DIR}/../runtime_probe.c" ABSOLUTE)
set(pc_probe "${PREFIX}-pc-probe")
execute_process(COMMAND "${C_COMPILER}" ${extra_flags} -o "${pc_probe}" "${probe_source}" ${pc_flags} -ldl
                RESULT_VARIABLE built OUTPUT_VARIABLE build_log ERROR_VARIABLE build_log)
if(NOT built EQUAL 0)
  fail("the probe does not build with `pkg-config --cflags --libs korvid2` (${pc_flags}):\n${build_log}")
endif()
run_on_installed_runtime("the probe built with pkg-config" "${pc_probe}" "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}")
file(REMOVE "${pc_probe}")

# The Python package, when it is built (PYTHON, PYTHON_DIR): imported from
# the installed tree, it fires a network through the installed library.
if(PYTHON)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env --unset=KORVID2_DRIVE_C "PYTHONPATH=${PREFIX}/${PYTHON_DIR}"
            "${PYTHON}" -c [=[
import korvid2
with korvid2.open(r"c:\temp\tvantor\netfile1.def") as net:
    print(net.fire(range(1, 11))[0])
print("package", korvid2.__file__)
for line in open("/proc/self/maps"):
    if "libkorvid2.so" in line:
        print("library", line.split()[-1])
        break
]=]
    RESULT_VARIABLE ran OUTPUT_VARIABLE python_log ERROR_VARIABLE python_log)
  if(NOT ran EQUAL 0 OR NOT python_log MATCHES "^5\\.5\n")
    fail("the installed Python package did not run netfile1.def:\n${python_log}")
  endif()
  foreach(what package library)
    if(NOT python_log MATCHES "${what} ([^\n]+)")
      fail("the Python check did not name its ${what}:\n${python_log}")
    endif()
    file(REAL_PATH "${CMAKE_MATCH_1}" found)
    cmake_path(IS_PREFIX real_prefix "${found}" NORMALIZE inside)
    if(NOT inside)
      fail("Python used the ${what} ${found}, not the installed one in ${real_prefix}")
    endif()
  endforeach()
endif()

# The components: programs run from "runtime" alone; the header, the
# library's link name and the build files come with "development".
set(runtime_only "${PREFIX}-runtime")
file(REMOVE_RECURSE "${runtime_only}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${runtime_only}" --component runtime
                RESULT_VARIABLE installed OUTPUT_VARIABLE install_log ERROR_VARIABLE install_log)
if(NOT installed EQUAL 0)
  fail("cmake --install --component runtime failed:\n${install_log}")
endif()
set(development_files include/korvid2.h ${LIBDIR}/libkorvid2.so ${LIBDIR}/pkgconfig/korvid2.pc
    ${LIBDIR}/cmake/Korvid2/Korvid2Config.cmake)
foreach(file IN LISTS development_files)
  if(EXISTS "${runtime_only}/${file}")
    fail("${file} is in the runtime component")
  endif()
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("${file} is missing from the full install")
  endif()
endforeach()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=KORVID2_DRIVE_C "${runtime_only}/${BINDIR}/korvid2"
          run "c:\\temp\\tvantor\\netfile1.def" 1 2 3 4 5 6 7 8 9 10
  RESULT_VARIABLE ran OUTPUT_VARIABLE run_output ERROR_VARIABLE run_output)
if(NOT ran EQUAL 0 OR NOT run_output STREQUAL "5.5\n")
  fail("the tool from the runtime component alone gave (${ran}):\n${run_output}")
endif()
file(REMOVE_RECURSE "${runtime_only}")

message(STATUS "installed layout in ${PREFIX} is complete:\n${probe_log}")
