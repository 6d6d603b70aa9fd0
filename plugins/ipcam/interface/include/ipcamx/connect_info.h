#pragma once
// The connect record given to IPCamXConnect and the login information block
// given to LoginResult. Both keep their byte layout.

#include <cstddef>
#include <cstdint>

#include "ipcamx/ipcamx_records.h"
#include "ipcamx/ipcamx_settings.h"  // generated: IPCAMX_DEFAULT_ACCOUNT

static_assert(sizeof(IPCAMX_DEFAULT_ACCOUNT) <= 64, "the default account must fit its field");

// How to reach and log into one camera (600 bytes). A default-constructed
// record holds the defaults; the caller fills what it needs.
struct CONNECT_INFO {
  char host[256] = "127.0.0.1";        // 0: IPv4 address as dotted text
  uint32_t cmd_port = 4321;            // 256: 1 to 65535
  uint32_t reserved0 = 0;              // 260
  uint32_t channel = 0;                // 264: channel behind the server
  char user[64] = IPCAMX_DEFAULT_ACCOUNT;      // 268: NUL-terminated
  char password[64] = IPCAMX_DEFAULT_ACCOUNT;  // 332: NUL-terminated
  uint32_t reserved1[3] = {0, 0, 0};   // 396
  uint32_t login_flag = 0;             // 408
  uint32_t reserved2 = 0x4000;         // 412
  uint32_t reserved3 = 15000;          // 416
  uint32_t connect_timeout = 15;       // 420: seconds, at most 100
  uint32_t send_timeout = 15000;       // 424: milliseconds, at least 1000
  uint32_t recv_timeout = 15000;       // 428: milliseconds, at least 1000
  uint32_t reserved4[2] = {0, 0};      // 432
  uint8_t reserved5[32] = {};          // 440
  uint8_t reserved6[128] = {};         // 472
};
static_assert(sizeof(CONNECT_INFO) == 600, "CONNECT_INFO");
static_assert(offsetof(CONNECT_INFO, cmd_port) == 256, "");
static_assert(offsetof(CONNECT_INFO, channel) == 264, "");
static_assert(offsetof(CONNECT_INFO, user) == 268, "");
static_assert(offsetof(CONNECT_INFO, password) == 332, "");
static_assert(offsetof(CONNECT_INFO, login_flag) == 408, "");
static_assert(offsetof(CONNECT_INFO, connect_timeout) == 420, "");
static_assert(offsetof(CONNECT_INFO, send_timeout) == 424, "");
static_assert(offsetof(CONNECT_INFO, recv_timeout) == 428, "");
static_assert(offsetof(CONNECT_INFO, reserved5) == 440, "");
static_assert(offsetof(CONNECT_INFO, reserved6) == 472, "");

// Login information (2976 bytes), all zero after a failed login.
struct ipcam_obj {
  device_capabilities2_stru capabilities;  // 0
  access_permission2_stru permission;      // 2648
  uint8_t reserved[136];                   // 2840
};
static_assert(sizeof(ipcam_obj) == 2976, "ipcam_obj");
static_assert(offsetof(ipcam_obj, permission) == 2648, "");
