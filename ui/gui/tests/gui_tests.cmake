# GUI tests. Each program runs GoogleTest inside a QApplication
# (gui_test_main.cpp): Qt's offscreen platform for logic, an Xvfb screen of
# its own with xcb for geometry and screenshots (GUI_TEST_XVFB: each case runs
# once per size of GUI_TEST_SCREENS, --oxa_variant=WxH).
# Screenshots go to <build>/ui/gui/screenshots for a person to look at.
set(GUI_TEST_SCREENS 1920x1080 1280x720)

set(GUI_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
set(GUI_TEST_MAIN ${GUI_TEST_SUPPORT_DIR}/gui_test_main.cpp ${GUI_TEST_SUPPORT_DIR}/gui_test_support.cpp)
set(GUI_STUBS ${GUI_TEST_SUPPORT_DIR}/stubs)

# A program of screenshots on an Xvfb screen of its own, built once and run at
# every size of GUI_TEST_SCREENS.
function(gui_add_screen_test target)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;SANDBOX_ARGS;DEFINITIONS" ${ARGN})
  # A hang limit: a series of screenshots takes minutes on a busy machine.
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(extra TIMEOUT ${A_TIMEOUT})
  if(A_SANDBOX_ARGS)
    list(APPEND extra SANDBOX_ARGS ${A_SANDBOX_ARGS})
  endif()
  oxa_add_gtest(${target}
    SOURCES ${A_SOURCES} ${GUI_TEST_MAIN}
    LIBS ${A_LIBS} Qt5::Test
    LABEL unit SANDBOX ${extra}
    VARIANTS ${GUI_TEST_SCREENS})
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE GUI_TEST_XVFB=1 ${A_DEFINITIONS})
  endif()
endfunction()

# Closes a folder of GUI tests: the shared support finds its headers, saves
# its screenshots under <build>/ui/gui/screenshots, and starts its screen and
# saves through the helper the factory programs' tests share.
macro(gui_test_directory_done)
  set_source_files_properties(${GUI_TEST_SUPPORT_DIR}/gui_test_support.cpp PROPERTIES
    COMPILE_DEFINITIONS GUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/ui/gui/screenshots")
  get_property(gui_test_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS gui_test_targets)
    get_target_property(srcs ${target} SOURCES)
    if(srcs MATCHES "gui_test_support\\.cpp")
      target_link_libraries(${target} PRIVATE testscreen plugwire_builders Qt5::Test)
      target_include_directories(${target} PRIVATE ${GUI_TEST_SUPPORT_DIR})
    endif()
  endforeach()
endmacro()
