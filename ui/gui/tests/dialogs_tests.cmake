# The system dialogs (settings, export and import, login, first login,
# reboot question, firmware update) inside the sandbox: the settings stubs
# (date, hwclock, ntpd, killall, ifconfig, route, udhcpc, pkill, sync) and
# reboot log to /tmp/stub.log; KorConfig, the firmware tool and the progress
# program are the stand-ins of tests/peers; the USB stick is a folder under
# the sandbox's /mnt.
set(GUI_DIALOGS_SANDBOX
  --eth0 10.77.0.2/24 --mac 00:11:22:33:44:55
  --path ${CMAKE_CURRENT_SOURCE_DIR}/settings_stubs --path ${CMAKE_CURRENT_SOURCE_DIR}/dialogs_stubs
  --stub /opt/box/bin/KorConfig=${CMAKE_SOURCE_DIR}/tests/peers/korconfig/KorConfig
  --stub /usr/bin/firmware=${CMAKE_SOURCE_DIR}/tests/peers/firmware/firmware
  --stub /usr/bin/flashview=${CMAKE_SOURCE_DIR}/tests/peers/firmware/flashview
  --stub /opt/box/timezone/Timezone.map=${CMAKE_CURRENT_SOURCE_DIR}/../data/Timezone.map
  --stub /opt/box/timezone/Timezone.data=${CMAKE_CURRENT_SOURCE_DIR}/../data/Timezone.data
  --stub /opt/dod/dual.dtb=${CMAKE_CURRENT_SOURCE_DIR}/data/dual.dtb)

oxa_add_gtest(gui_dialogs_test
  SOURCES dialogs_test.cpp ${GUI_TEST_MAIN}
  LIBS gui_dialogs gui_settings gui_widgets gui_core oxa_common Qt5::Test
  LABEL process SANDBOX TIMEOUT 300
  SANDBOX_ARGS ${GUI_DIALOGS_SANDBOX})

# The settings dialog, the login dialogs and the firmware progress in both
# themes on a screen of their own (Xvfb).
gui_add_screen_test(gui_dialogs_shots
  SOURCES system_dialogs_screen_test.cpp
  LIBS gui_dialogs gui_settings gui_widgets gui_core oxa_common
  SANDBOX_ARGS ${GUI_DIALOGS_SANDBOX})
