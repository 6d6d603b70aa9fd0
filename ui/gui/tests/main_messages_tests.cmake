# The main window's dispatchers under Xvfb at 1920x1080 in the sandbox: the
# PC utility's requests on server_ui and through our utility-server host, the
# real Ambrel and a PC client; the web notices through the real webctl;
# hotplug records from the daemon's end of libplugwire; reboot, factory reset
# and the firmware checker against the recording stubs.
oxa_add_gtest(gui_main_messages_test
  SOURCES main_messages_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_main gui_dialogs gui_settings gui_live gui_widgets gui_core framedpeer irpeer pcutil testproc plugwire oxa_common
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

# The whole road: the GUI's saved list, Ambrel, MosaicView with the RTSP test
# camera, frames at the stream center's receiver and the status back on the
# tile: e2e, run by the plain build.
find_program(OXA_ROAD_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
oxa_add_gtest(gui_whole_road_test
  SOURCES main_road_test.cpp ${CMAKE_SOURCE_DIR}/platform/rtspgate/tests/rtsp_camera.cpp ${GUI_TEST_MAIN}
  LIBS gui_main gui_dialogs gui_settings gui_live gui_widgets gui_core framedpeer irpeer vessant oxa_records testproc
    plugwire oxa_common Qt5::Test
  LABEL e2e SANDBOX TIMEOUT 240
  SANDBOX_ARGS --eth0 10.79.0.2/24 --mac 00:1a:2b:3c:4d:62 --path ${GUI_STUBS})
if(TARGET gui_whole_road_test)
  target_include_directories(gui_whole_road_test PRIVATE ${CMAKE_SOURCE_DIR}/application/EventDispatch/tests
    ${CMAKE_SOURCE_DIR}/application/CameraGroup/process/tests ${CMAKE_SOURCE_DIR}/application/CameraGroup/common
    ${CMAKE_SOURCE_DIR}/platform/rtspgate/tests)
  target_compile_definitions(gui_whole_road_test PRIVATE AMBREL_PATH="$<TARGET_FILE:Ambrel>"
    GUI_TEST_SCREEN="1920x1080" GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots"
    RTSPGATE_PYTHON="${OXA_ROAD_PYTHON}"
    RTSPGATE_CAMERA="${CMAKE_SOURCE_DIR}/tests/peers/rtspcam/rtspcam.py"
    RTSPGATE_GST_REGISTRY="${CMAKE_BINARY_DIR}/gst-registry.bin"
    SHMPLAYER_PROGRAM="$<TARGET_FILE:shmplayer>")
  add_dependencies(gui_whole_road_test Ambrel MosaicView shmhost shmplayer rtspgate box_image)
endif()
