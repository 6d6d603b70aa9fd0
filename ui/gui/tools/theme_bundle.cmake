# Packs each theme folder under DIR into DIR/<theme>.rcc, a Qt resource
# bundle of the same images that the gui maps at start, so that style sheets
# read the theme from memory instead of looking each image up on disk.
#   cmake -DRCC=<rcc> -DDIR=<images> -DWORK=<scratch folder> -P theme_bundle.cmake
file(GLOB entries RELATIVE ${DIR} ${DIR}/*)
foreach(theme ${entries})
  if(NOT IS_DIRECTORY ${DIR}/${theme})
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${DIR}/${theme} ${DIR}/${theme}/*.png)
  list(SORT files)
  set(qrc "<RCC>\n<qresource prefix=\"/\">\n")
  foreach(f ${files})
    string(APPEND qrc "<file alias=\"${f}\">${DIR}/${theme}/${f}</file>\n")
  endforeach()
  string(APPEND qrc "</qresource>\n</RCC>\n")
  file(WRITE ${WORK}/${theme}.qrc "${qrc}")
  # No compression (the images are PNG already) and no time stamps.
  execute_process(COMMAND ${RCC} --binary --no-compress --format-version 1
                          -o ${DIR}/${theme}.rcc ${WORK}/${theme}.qrc
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "rcc failed for ${theme}")
  endif()
endforeach()
