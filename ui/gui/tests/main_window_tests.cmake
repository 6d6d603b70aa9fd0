# The main window under Xvfb at 1920x1080 in the sandbox: eth0 a veth end,
# the real Ambrel with framed peers, iodaemon or a libplugwire daemon
# endpoint, webctl, and the recording stubs (udhcpc, pkill, ifconfig, route,
# sync) first on PATH; the IR service's end for the remote. The whole window
# with its neighbours: e2e, run by the plain build.
oxa_add_gtest(gui_main_window_test
  SOURCES main_window_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_main gui_dialogs gui_settings gui_live gui_widgets gui_core framedpeer irpeer testproc plugwire oxa_common Qt5::Test
  LABEL e2e SANDBOX TIMEOUT 240
  SANDBOX_ARGS --eth0 10.79.0.2/24 --mac 00:1a:2b:3c:4d:60 --path ${GUI_STUBS})
if(TARGET gui_main_window_test)
  target_include_directories(gui_main_window_test PRIVATE ${CMAKE_SOURCE_DIR}/application/EventDispatch/tests
    ${CMAKE_SOURCE_DIR}/application/iodaemon/tests)
  target_compile_definitions(gui_main_window_test PRIVATE AMBREL_PATH="$<TARGET_FILE:Ambrel>"
    GUI_TEST_SCREEN="1920x1080" GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots")
  add_dependencies(gui_main_window_test Ambrel webctl iodaemon_seamed box_image)
  target_compile_definitions(gui_main_window_test PRIVATE IODAEMON_PATH="$<TARGET_FILE:iodaemon_seamed>")
  target_compile_definitions(gui_main_window_test PRIVATE WEBCTL_BIN="$<TARGET_FILE:webctl>")
endif()
