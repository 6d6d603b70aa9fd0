# The camera setup's widgets: the search and window tables, the search menu,
# the channel-move and sort boxes and the search progress box, offscreen
# (logic) and on a screen of their own (Xvfb, screenshots in both themes).
oxa_add_gtest(gui_camera_tables_test
  SOURCES camera_tables_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_camera gui_widgets gui_core oxa_common Qt5::Test
  LABEL unit)
if(TARGET gui_camera_tables_test)
  target_compile_definitions(gui_camera_tables_test PRIVATE
    GUI_LANGUAGE_FILE="${CMAKE_CURRENT_SOURCE_DIR}/../data/english.ini")
endif()

gui_add_screen_test(gui_camera_tables_screen_test
  SOURCES camera_tables_screen_test.cpp
  LIBS gui_camera gui_widgets gui_core oxa_common
  DEFINITIONS GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots")
