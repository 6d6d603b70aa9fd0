# The camera editor on a screen of its own (Xvfb): remote keys and the
# on-screen keyboard on the real dialog, records written by the real web tool
# (in the sandbox: /tmp and the box image); screenshots in both themes at both
# sizes. Under the sanitizers a case takes up to a minute (Xvfb and Qt start):
# the deadline leaves room for a loaded machine.
oxa_add_gtest(gui_camera_editor_test
  SOURCES camera_editor_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_camera gui_widgets gui_core oxa_common Qt5::Test
  LABEL unit SANDBOX TIMEOUT 300)
if(TARGET gui_camera_editor_test)
  target_compile_definitions(gui_camera_editor_test PRIVATE GUI_TEST_SCREEN="1920x1080")
  if(TARGET webctl)
    add_dependencies(gui_camera_editor_test webctl)
    target_compile_definitions(gui_camera_editor_test PRIVATE WEBCTL_BIN="$<TARGET_FILE:webctl>")
  endif()
endif()

gui_add_screen_test(gui_camera_editor_screen_test
  SOURCES camera_editor_screen_test.cpp
  LIBS gui_camera gui_widgets gui_core oxa_common
  TIMEOUT 300)
