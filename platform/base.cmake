# SPDX-License-Identifier: MIT
# vantor_platform_base: short strings, conversions, format settings, components, message dialog, executable name
add_library(vantor_platform_base STATIC
  src/base/short_string.cpp
  src/base/component.cpp
  src/base/dialogs.cpp
  src/base/modal_owner.cpp
  src/base/exceptions.cpp
  src/base/format_settings.cpp
  src/base/convert_parse.cpp
  src/base/convert_format.cpp
  src/base/executable.cpp
)
add_library(Vantor::platform_base ALIAS vantor_platform_base)
vantor_target_warnings(vantor_platform_base)
target_include_directories(vantor_platform_base PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_link_libraries(vantor_platform_base PUBLIC Qt6::Core Qt6::Widgets)
