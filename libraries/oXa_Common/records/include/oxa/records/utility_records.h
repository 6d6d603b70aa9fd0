#pragma once
// The PC utility's requests to the GUI: raised by the utility stream server,
// passed on by its host and the event service, answered by the GUI on
// "server_ui". Each is an IPC header whose code word is one of the codes
// below. Little-endian 32-bit words, NUL-terminated NUL-padded texts.

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "utility records are little-endian");

// Request codes.
enum : uint32_t {
  UTILITY_UPDATE_REBOOT = 0xF0901,              // no answer
  UTILITY_UPDATE_LOAD_DEFAULT = 0xF0902,
  UTILITY_UPDATE_LOGIN = 0xF0903,               // _USERPASS_INFO_; answer u32 result
  UTILITY_UPDATE_FW_DOWNLOAD_START = 0xF0909,   // an upgrade is coming; no answer
  UTILITY_UPDATE_FW_DOWNLOAD_FAIL = 0xF090A,    // the download failed; no answer
  UTILITY_UPDATE_FW_RECEIVED = 0xF090B,         // image in /tmp/tmpUpdateImg; empty answer
  UTILITY_UPDATE_GET_CAM_INFO = 0xF0910,        // answer: device information
  UTILITY_UPDATE_SET_CAM_INFO = 0xF0912,        // device information in and out
  UTILITY_UPDATE_CLEAR_CAM_INFO = 0xF0913,      // empty camera list; no answer
  UTILITY_UPDATE_PLAY_EXTRA_CAM = 0xF0914,      // camera list written; empty answer
  UTILITY_UPDATE_UPGRADE_PERCENTAGE = 0xF0916,  // progress poll; no answer
  UTILITY_UPDATE_USER_ACCOUNT = 0xF0917,        // account change; answer u32 result
};

// The family the event service hands to the GUI: 0xF0901 and the 24 codes
// above it.
enum : uint32_t {
  UTILITY_UPDATE_FIRST = UTILITY_UPDATE_REBOOT,
  UTILITY_UPDATE_LAST = UTILITY_UPDATE_REBOOT + 24,
};
static_assert(UTILITY_UPDATE_LAST == 0xF0919, "");

// 156 bytes: the device information. The GUI fills it whole in its answer to
// UTILITY_UPDATE_GET_CAM_INFO; in UTILITY_UPDATE_SET_CAM_INFO only the layout
// code is read, and the GUI's answer is zero except the list path.
struct UTILITY_DEVICE_INFO {
  uint32_t device_type;       // UTILITY_DEVICE_TYPE
  uint32_t firmware_version;
  uint32_t screen_width;
  uint32_t screen_height;
  char device_name[32];
  char ip[64];                // address as text
  uint8_t mac[8];             // six bytes, then two zero
  uint32_t layout_code;       // the utility's layout code: 1, 4, 1004, 1006, 1005, 8, 9
  char list_path[32];         // the camera-list file the utility writes
};

enum : uint32_t { UTILITY_DEVICE_TYPE = 3102 };

static_assert(sizeof(UTILITY_DEVICE_INFO) == 156, "UTILITY_DEVICE_INFO is 156 bytes");
static_assert(offsetof(UTILITY_DEVICE_INFO, firmware_version) == 4, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, screen_width) == 8, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, screen_height) == 12, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, device_name) == 16, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, ip) == 48, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, mac) == 112, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, layout_code) == 120, "");
static_assert(offsetof(UTILITY_DEVICE_INFO, list_path) == 124, "");

// 64 bytes: the login of UTILITY_UPDATE_LOGIN, NUL-terminated texts.
struct _USERPASS_INFO_ {
  char username[32];
  char password[32];
};
static_assert(sizeof(_USERPASS_INFO_) == 64, "_USERPASS_INFO_ is 64 bytes");
static_assert(offsetof(_USERPASS_INFO_, password) == 32, "");

// 128 bytes: the account change of UTILITY_UPDATE_USER_ACCOUNT: the present
// pair, then the new pair (UTF-8), NUL-terminated texts.
struct _UPDATE_USERPASS_INFO_ {
  char username[32];
  char password[32];
  char new_username[32];
  char new_password[32];
};
static_assert(sizeof(_UPDATE_USERPASS_INFO_) == 128, "_UPDATE_USERPASS_INFO_ is 128 bytes");
static_assert(offsetof(_UPDATE_USERPASS_INFO_, password) == 32, "");
static_assert(offsetof(_UPDATE_USERPASS_INFO_, new_username) == 64, "");
static_assert(offsetof(_UPDATE_USERPASS_INFO_, new_password) == 96, "");
