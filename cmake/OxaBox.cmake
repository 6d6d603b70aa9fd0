# The box image: what `cmake --install` stages (opt/box/lib, opt/box/bin,
# opt/box/config, ...). The build stages it into ${CMAKE_BINARY_DIR}/image too,
# so sandboxed tests see it at /opt/box.
#
# oxa_box_install(TARGETS t... [DESTINATION dir])   programs and libraries
#   (default: shared libraries and modules to opt/box/lib, programs to opt/box/bin)
# oxa_box_files(DESTINATION dir FILES f...)         box default files
# oxa_draw_images(<generator> COMMENT text
#                 [TARGET name INSTALL dir] [QRC name OUTPUT_VAR var])
#   Runs a build-time image generator (a program of the build) on Qt's
#   offscreen platform: `<generator> <folder> [<qrc file>]` draws every image
#   into a fresh <build>/images. TARGET builds them with ALL and INSTALL puts
#   the folder into the box image; QRC compiles them into a Qt resource
#   source, whose path goes to OUTPUT_VAR.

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

function(oxa_draw_images generator)
  cmake_parse_arguments(A "" "COMMENT;TARGET;INSTALL;QRC;OUTPUT_VAR" "THEN;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/images)
  set(run ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
      $<TARGET_FILE:${generator}> ${dir})
  if(A_QRC)
    set(qrc ${CMAKE_CURRENT_BINARY_DIR}/${A_QRC}.qrc)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/qrc_${A_QRC}.cpp)
    set(last COMMAND Qt5::rcc -name ${A_QRC} ${qrc} -o ${output})
    list(APPEND run ${qrc})
    set(${A_OUTPUT_VAR} ${output} PARENT_SCOPE)
  else()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/images.stamp)
    # THEN: more commands on the drawn folder (each starting with COMMAND).
    set(last ${A_THEN} COMMAND ${CMAKE_COMMAND} -E touch ${output})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${dir}
    COMMAND ${run}
    ${last}
    DEPENDS ${generator} ${A_DEPENDS}
    COMMENT "${A_COMMENT}"
    VERBATIM)
  if(A_TARGET)
    add_custom_target(${A_TARGET} ALL DEPENDS ${output})
    # The box image is staged after the images are drawn.
    set_property(GLOBAL APPEND PROPERTY OXA_BOX_TARGETS ${A_TARGET})
  endif()
  if(A_INSTALL)
    install(DIRECTORY ${dir}/ DESTINATION ${A_INSTALL})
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
