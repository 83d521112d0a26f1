# vantor_platform: form resources, controls, the file-open dialog and the
# application object, over Qt 6 Widgets.

# Embeds form resources into a target as Qt resources, where
# FindFormResource finds them by the class of their top object:
#   vantor_embed_forms(<target> FORMS a.form [b.form ...])
function(vantor_embed_forms target)
  cmake_parse_arguments(ARG "" "" "FORMS" ${ARGN})
  if(NOT ARG_FORMS)
    message(FATAL_ERROR "vantor_embed_forms(${target}): no FORMS given")
  endif()
  qt_add_resources(${target} "${target}_forms" PREFIX "/vantor/forms" FILES ${ARG_FORMS})
endfunction()
