# SPDX-License-Identifier: MIT
# Compiler warnings, set on each target of ours and PRIVATE, so that a
# project using ours as a subproject gets neither our flags nor -Werror.
#
#   vantor_target_warnings(<target>)
#
# Every target that compiles code calls it; vantor_check_target_warnings()
# at the end of the top-level CMakeLists.txt names any target that does not.
#
# scripts/test.sh builds the release preset with warnings as errors, since
# an optimised build warns of more. GCC 12 there takes a string literal
# added to a std::string ("," + text) for a copy that may overlap itself
# (-Wrestrict, "accessing 9223372036854775810 or more bytes"): append
# instead (text.append(",").append(more)).

function(vantor_target_warnings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    message(FATAL_ERROR "vantor_target_warnings(${target}): an interface library compiles nothing")
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${VANTOR_WARNINGS_AS_ERRORS}>:-Werror>)
  set_target_properties(${target} PROPERTIES VANTOR_WARNINGS_SET ON)
endfunction()

# The compiling targets defined in `dir` and the directories below it.
function(_vantor_compiled_targets dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    # Qt's generated resource objects are Qt's code, not ours.
    get_target_property(qt_resources ${target} _qt_resource_name)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$"
       AND NOT qt_resources)
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _vantor_compiled_targets(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vantor_check_target_warnings)
  _vantor_compiled_targets(${PROJECT_SOURCE_DIR} targets)
  set(missing)
  foreach(target IN LISTS targets)
    get_target_property(set ${target} VANTOR_WARNINGS_SET)
    if(NOT set)
      list(APPEND missing ${target})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "These targets do not call vantor_target_warnings(<target>) "
                        "(cmake/VantorWarnings.cmake): ${names}")
  endif()
endfunction()
