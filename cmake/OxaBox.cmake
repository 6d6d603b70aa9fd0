# The box image: what `cmake --install` stages (opt/box/lib, opt/box/bin,
# opt/box/config, ...). The build stages it into ${CMAKE_BINARY_DIR}/image too,
# so sandboxed tests see it at /opt/box.
#
# oxa_box_install(TARGETS t... [DESTINATION dir])   programs and libraries
#   (default: shared libraries and modules to opt/box/lib, programs to opt/box/bin)
# oxa_box_files(DESTINATION dir FILES f...)         box default files

define_property(GLOBAL PROPERTY OXA_BOX_TARGETS
  BRIEF_DOCS "targets in the box image" FULL_DOCS "targets in the box image")

function(oxa_box_install)
  cmake_parse_arguments(A "" "DESTINATION" "TARGETS" ${ARGN})
  foreach(t IN LISTS A_TARGETS)
    if(A_DESTINATION)
      install(TARGETS ${t} DESTINATION ${A_DESTINATION})
    else()
      install(TARGETS ${t}
        RUNTIME DESTINATION ${OXA_BOX_BIN}
        LIBRARY DESTINATION ${OXA_BOX_LIB}
        ARCHIVE DESTINATION ${OXA_BOX_LIB})
    endif()
    set_property(GLOBAL APPEND PROPERTY OXA_BOX_TARGETS ${t})
  endforeach()
endfunction()

function(oxa_box_files)
  cmake_parse_arguments(A "" "DESTINATION" "FILES;PROGRAMS" ${ARGN})
  if(A_FILES)
    install(FILES ${A_FILES} DESTINATION ${A_DESTINATION})
  endif()
  if(A_PROGRAMS)
    install(PROGRAMS ${A_PROGRAMS} DESTINATION ${A_DESTINATION})
  endif()
endfunction()

# Staging runs after every box target is built; tests depend on the marker.
add_custom_target(box_image_marker)

function(oxa_finish_box_image)
  get_property(targets GLOBAL PROPERTY OXA_BOX_TARGETS)
  add_custom_target(box_image ALL
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${OXA_IMAGE_DIR}
    COMMENT "Staging the box image in ${OXA_IMAGE_DIR}"
    VERBATIM)
  if(targets)
    add_dependencies(box_image ${targets})
  endif()
  add_dependencies(box_image_marker box_image)
endfunction()
