# The main window's remote keys, timer and pages under Xvfb at 1920x1080 in
# the sandbox: the remote through the IR service's socket, commands through
# the real Ambrel to framed peers, the timer on a clock of the test, and the
# recording stubs (network programs, the time daemon and its tools) first on
# PATH. The whole window with its neighbours: e2e, run by the plain build.
oxa_add_gtest(gui_main_keys_test
  SOURCES main_keys_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_main gui_dialogs gui_settings gui_live gui_widgets gui_core framedpeer irpeer testproc plugwire oxa_common Qt5::Test
  LABEL e2e SANDBOX TIMEOUT 300
  SANDBOX_ARGS --eth0 10.81.0.2/24 --mac 00:1a:2b:3c:4d:61 --path ${GUI_STUBS}
               --path ${CMAKE_CURRENT_SOURCE_DIR}/settings_stubs)
if(TARGET gui_main_keys_test)
  target_include_directories(gui_main_keys_test PRIVATE ${CMAKE_SOURCE_DIR}/application/EventDispatch/tests)
  target_compile_definitions(gui_main_keys_test PRIVATE AMBREL_PATH="$<TARGET_FILE:Ambrel>"
    GUI_TEST_SCREEN="1920x1080" GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots")
  add_dependencies(gui_main_keys_test Ambrel box_image)
endif()
