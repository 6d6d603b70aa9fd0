// The web command codes: the notifications webctl sends the GUI on
// /tmp/plus_web, and the ids of the commands that send none.
#pragma once

#include <cstdint>

enum WEB_CONTROL_CMD : uint32_t {
  WEB_CMD_CHG_INFO = 0xC501,        // device information changed
  WEB_CMD_UNUSED = 0xC502,          // accepted by the GUI, never sent
  WEB_CMD_CHG_CAM_LIST = 0xC503,    // camera list changed
  WEB_CMD_CHG_ACCOUNT = 0xC504,     // account changed
  WEB_CMD_SYS_REBOOT = 0xC505,      // reboot
  WEB_CMD_LOAD_DEFAULT = 0xC506,    // load the factory defaults
  WEB_CMD_WND_CTRL = 0xC507,        // window control: a text to the media player
  WEB_CMD_MOUNT_ENABLE = 0xC508,    // mount setting changed
  WEB_CMD_KILL_WEBSERVER = 0xC509,  // restart the web server
  WEB_CMD_VERIFY_CA = 0xC50A,       // certificate check: a result file
  WEB_CMD_NONE = 0xC50B,            // no notification
};
