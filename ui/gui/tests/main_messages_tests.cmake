# The main window's dispatchers under Xvfb at 1920x1080 in the sandbox: the
# PC utility's requests on server_ui and through our utility-server host, the
# real Ambrel and a PC client; the web notices through the real webctl;
# hotplug records from the daemon's end of libplugwire; reboot, factory reset
# and the firmware checker against the recording stubs.
oxa_add_gtest(gui_main_messages_test
  SOURCES main_messages_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_main gui_dialogs gui_settings gui_live gui_widgets gui_core framedpeer pcutil testproc plugwire oxa_common
    Qt5::Test
  LABEL process SANDBOX TIMEOUT 240
  SANDBOX_ARGS --eth0 10.79.0.2/24 --mac 00:1a:2b:3c:4d:61 --path ${GUI_STUBS}
    --stub /usr/bin/firmware=${GUI_STUBS}/firmware
    --stub /opt/box/etc/extSetup=${CMAKE_CURRENT_SOURCE_DIR}/data/extSetup_france)
if(TARGET gui_main_messages_test)
  target_include_directories(gui_main_messages_test PRIVATE ${CMAKE_SOURCE_DIR}/application/EventDispatch/tests)
  target_compile_definitions(gui_main_messages_test PRIVATE AMBREL_PATH="$<TARGET_FILE:Ambrel>"
    SSVRHOST_PATH="$<TARGET_FILE:ssvrhost>" WEBCTL_BIN="$<TARGET_FILE:webctl>"
    GUI_TEST_SCREEN="1920x1080" GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots")
  add_dependencies(gui_main_messages_test Ambrel ssvrhost webctl box_image)
endif()
