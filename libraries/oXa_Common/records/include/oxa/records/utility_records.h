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
