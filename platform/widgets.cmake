# SPDX-License-Identifier: MIT
# vantor_platform: form resources, controls, the file-open dialog and the
# application object, over Qt 6 Widgets.
add_library(vantor_platform STATIC
  src/widgets/resource_lexer.cpp
  src/widgets/resource_syntax.cpp
  src/widgets/form_resource_reader.cpp
  src/widgets/font.cpp
  src/widgets/control.cpp
  src/widgets/form.cpp
  src/widgets/panel.cpp
  src/widgets/label.cpp
  src/widgets/edit.cpp
  src/widgets/button.cpp
  src/widgets/combo_box.cpp
  src/widgets/open_dialog.cpp
  src/widgets/event_dispatch.cpp
  src/widgets/application.cpp
  src/widgets/platform_classes.cpp
)
add_library(Vantor::platform ALIAS vantor_platform)
vantor_target_warnings(vantor_platform)
target_include_directories(vantor_platform PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vantor_platform PUBLIC Vantor::platform_base Qt6::Widgets)

# Embeds form resources into a target as Qt resources, where
# FindFormResource finds them by the class of their top object:
#   vantor_embed_forms(<target> FORMS a.form [b.form ...])
function(vantor_embed_forms target)
  cmake_parse_arguments(ARG "" "" "FORMS" ${ARGN})
  if(NOT ARG_FORMS)
    message(FATAL_ERROR "vantor_embed_forms(${target}): no FORMS given")
  endif()
  qt6_add_resources(${target} "${target}_forms" PREFIX "/vantor/forms" FILES ${ARG_FORMS})
endfunction()

# Embeds the program's icon into a target as Qt resources, one image per
# size, where the application object finds it and gives it to every window:
#   vantor_embed_icon(<target> FILES icon-16.png icon-32.png ...)
function(vantor_embed_icon target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  if(NOT ARG_FILES)
    message(FATAL_ERROR "vantor_embed_icon(${target}): no FILES given")
  endif()
  qt6_add_resources(${target} "${target}_icon" PREFIX "/vantor/icon" FILES ${ARG_FILES})
endfunction()
