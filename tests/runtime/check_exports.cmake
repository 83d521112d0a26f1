# SPDX-License-Identifier: MIT
# Fails unless the library's dynamic symbol table defines exactly the
# functions of the C interface, each under its version node (KORVID2_0 for
# the classic calls and the names, KORVID2_0.1 for the native calls; and
# the nodes themselves), and besides only the internal C++ library
# (namespace korvid2, with the reader among it) under the private node
# KORVID2_PRIVATE; and unless its soname carries the ABI version, not the
# project's.
execute_process(COMMAND ${NM} -D --defined-only --demangle ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME[@@NODE]"; a demangled name may hold spaces.
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(name MATCHES "^(.*)@@KORVID2_PRIVATE$")
    set(private "${CMAKE_MATCH_1}")
    if(NOT private MATCHES "^((typeinfo|typeinfo name|vtable) for )?korvid2::")
      message(FATAL_ERROR "exported under KORVID2_PRIVATE, but not of the internal library: ${private}")
    endif()
    if(private MATCHES "^korvid2::ReadNetworkFile\\(char const\\*")
      set(reader_found ON)
    endif()
  else()
    list(APPEND names "${name}")
  endif()
endforeach()
if(NOT reader_found)
  message(FATAL_ERROR "korvid2::ReadNetworkFile(char const*, ...) is not exported under KORVID2_PRIVATE")
endif()
list(SORT names)
set(expected CLOSENET@@KORVID2_0 FIRENET@@KORVID2_0 KORVID2_0 KORVID2_0.1 KORVID2_0.2 KORVID2_PRIVATE OPENNET@@KORVID2_0
    korvid2_close@@KORVID2_0.1 korvid2_dos_name@@KORVID2_0 korvid2_flags@@KORVID2_0.1 korvid2_format@@KORVID2_0.1
    korvid2_host_path@@KORVID2_0 korvid2_input_name@@KORVID2_0.1 korvid2_inputs@@KORVID2_0.1
    korvid2_last_error@@KORVID2_0.1 korvid2_layer@@KORVID2_0.1 korvid2_layer_sources@@KORVID2_0.2
    korvid2_layers@@KORVID2_0.1
    korvid2_message@@KORVID2_0 korvid2_open@@KORVID2_0.1 korvid2_output_name@@KORVID2_0.1
    korvid2_outputs@@KORVID2_0.1 korvid2_run@@KORVID2_0.1 korvid2_run_float@@KORVID2_0.1)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
if(NOT headers MATCHES "SONAME +([^\n]+)")
  message(FATAL_ERROR "${LIBRARY} has no soname")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "${SONAME}")
  message(FATAL_ERROR "soname: ${CMAKE_MATCH_1}\nexpected: ${SONAME}")
endif()
