# The camera setup dialog on a screen of its own (Xvfb) in the sandbox: the
# real dialog with its content and editor, remote keys, mouse drags and the
# on-screen keyboard; saves into the sandbox's /opt/user/log (a read-only
# bind of it, a save killed at each step); screenshots in both themes.
oxa_add_gtest(gui_camera_search_dialog_test
  SOURCES camera_search_dialog_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_camera gui_widgets gui_core oxa_common Qt5::Test
  LABEL unit SANDBOX TIMEOUT 300)
if(TARGET gui_camera_search_dialog_test)
  target_compile_definitions(gui_camera_search_dialog_test PRIVATE GUI_TEST_SCREEN="1920x1080")
endif()
