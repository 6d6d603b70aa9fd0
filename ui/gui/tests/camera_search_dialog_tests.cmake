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

# The way a person sets up cameras: the main window with the real event
# service (Ambrel) and framed peers, the queue peer answering the search, the
# recording stubs first on PATH. From the live view to the saved list: e2e, run
# by the plain build.
oxa_add_gtest(gui_camera_setup_path_test
  SOURCES camera_setup_path_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_main gui_dialogs gui_settings gui_live gui_camera gui_widgets gui_core framedpeer irpeer testproc plugwire oxa_common
       Qt5::Test
  LABEL e2e SANDBOX TIMEOUT 300
  SANDBOX_ARGS --eth0 10.81.0.2/24 --mac 00:1a:2b:3c:4d:61 --path ${GUI_STUBS})
if(TARGET gui_camera_setup_path_test)
  target_include_directories(gui_camera_setup_path_test PRIVATE ${CMAKE_SOURCE_DIR}/application/EventDispatch/tests)
  target_compile_definitions(gui_camera_setup_path_test PRIVATE AMBREL_PATH="$<TARGET_FILE:Ambrel>"
    SEARCH_PEER="$<TARGET_FILE:searchpeer>" GUI_TEST_SCREEN="1920x1080"
    GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots")
  add_dependencies(gui_camera_setup_path_test Ambrel searchpeer box_image)
endif()
