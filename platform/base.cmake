# SPDX-License-Identifier: MIT
# vantor_platform_base: short strings, conversions, format settings, components, message dialog, executable name
add_library(vantor_platform_base STATIC
  src/short_string.cpp
  src/component.cpp
  src/dialogs.cpp
  src/modal_owner.cpp
  src/exceptions.cpp
  src/format_settings.cpp
  src/convert_parse.cpp
  src/convert_format.cpp
  src/executable.cpp
)
add_library(Vantor::platform_base ALIAS vantor_platform_base)
vantor_target_warnings(vantor_platform_base)
target_include_directories(vantor_platform_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(vantor_platform_base PUBLIC Qt6::Core Qt6::Widgets)
