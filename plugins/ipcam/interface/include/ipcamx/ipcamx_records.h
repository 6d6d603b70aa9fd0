#pragma once
// Camera records that cross the IPCamX plug-in boundary unchanged. They keep
// the camera's byte layout (little-endian, 32-bit target offsets); the plug-in
// reads only the fields named here and carries the rest as it came.

#include <oxa/records/account_change_records.h>  // extension 256: _update_use_pwd_stru

#include <cstddef>
#include <cstdint>

// Capabilities of a camera (reply of the capability query).
struct device_capabilities2_stru {
  uint32_t reserved0;
  uint32_t device_type;          // 4
  uint8_t reserved1[2420];
  char device_name[32];          // 2428, NUL-terminated
  uint8_t mac[6];                // 2460, hardware address
  uint8_t reserved2[114];
  uint32_t fisheye;              // 2580, non-zero: fish-eye camera
  uint32_t resolution_support;   // 2584, 0: no resolution commands
  uint32_t reserved3;
  uint8_t features;              // 2592, DEVCAP_FEATURE_* bits
  uint8_t reserved4[55];
};
enum : uint8_t {
  DEVCAP_FEATURE_STREAM_CODEC_INFO = 0x04,
  DEVCAP_FEATURE_ENCRYPTED_COMMANDS = 0x10,
};
static_assert(sizeof(device_capabilities2_stru) == 2648, "device_capabilities2_stru");
static_assert(offsetof(device_capabilities2_stru, device_type) == 4, "");
static_assert(offsetof(device_capabilities2_stru, device_name) == 2428, "");
static_assert(offsetof(device_capabilities2_stru, mac) == 2460, "");
static_assert(offsetof(device_capabilities2_stru, fisheye) == 2580, "");
static_assert(offsetof(device_capabilities2_stru, resolution_support) == 2584, "");
static_assert(offsetof(device_capabilities2_stru, features) == 2592, "");

// Permissions of the logged-in account; carried, not read.
struct access_permission2_stru {
  uint8_t data[192];
};
static_assert(sizeof(access_permission2_stru) == 192, "access_permission2_stru");

// PTZ dome attached to a camera.
struct dome_info_stru {
  uint32_t present;              // 0, non-zero when a dome is attached
  uint32_t reserved0;
  uint32_t address;              // 8, RS-485 address of the dome
  uint8_t reserved1[8];
  char protocol[44];             // 20, dome protocol name, NUL-terminated
};
static_assert(sizeof(dome_info_stru) == 64, "dome_info_stru");
static_assert(offsetof(dome_info_stru, address) == 8, "");
static_assert(offsetof(dome_info_stru, protocol) == 20, "");

// One stream of a camera: codec, size and rate.
struct camera_resolution_stru {
  uint16_t channel;              // 0 (the stream number in the stream lists)
  uint8_t codec;                 // 2: 3 H.264, 4 H.265
  uint8_t reserved0;
  uint16_t width;                // 4
  uint16_t height;               // 6
  uint16_t frame_rate;           // 8
  uint8_t reserved1[10];
  uint32_t stream_index;         // 20
  uint8_t reserved2[8];
};
enum : uint8_t { CAMERA_CODEC_H264 = 3, CAMERA_CODEC_H265 = 4 };
static_assert(sizeof(camera_resolution_stru) == 32, "camera_resolution_stru");
static_assert(offsetof(camera_resolution_stru, width) == 4, "");
static_assert(offsetof(camera_resolution_stru, frame_rate) == 8, "");
static_assert(offsetof(camera_resolution_stru, stream_index) == 20, "");

// Codec entries of every stream, gathered at login.
struct IPCAMX_STREAM_CODEC_INFO {
  uint8_t stream_count;          // 0
  uint8_t entry_count[8];        // 1, per stream
  uint8_t entries[8][6][56];     // 9, stream i entry j at 9 + 336 i + 56 j
};
static_assert(sizeof(IPCAMX_STREAM_CODEC_INFO) == 2697, "IPCAMX_STREAM_CODEC_INFO");
static_assert(offsetof(IPCAMX_STREAM_CODEC_INFO, entries) == 9, "");

// Records carried without being read.
struct Tag_Fisheye_ParSet {
  uint8_t data[148];
};
struct open_port_info {
  uint8_t data[136];
};
struct upnp_port_stru {
  uint8_t data[1372];
};
struct _portal_info_stru {
  uint8_t data[964];
};
static_assert(sizeof(Tag_Fisheye_ParSet) == 148, "Tag_Fisheye_ParSet");
static_assert(sizeof(open_port_info) == 136, "open_port_info");
static_assert(sizeof(upnp_port_stru) == 1372, "upnp_port_stru");
static_assert(sizeof(_portal_info_stru) == 964, "_portal_info_stru");

// Extension 260: read one stream's resolution.
struct IPCAMX_GET_RESO2_PARAM {
  uint16_t stream_index;         // 0, in
  uint8_t reserved0[34];
  uint32_t result;               // 36, out: the camera's result code
  camera_resolution_stru reso;   // 40, out
};
static_assert(sizeof(IPCAMX_GET_RESO2_PARAM) == 72, "IPCAMX_GET_RESO2_PARAM");
static_assert(offsetof(IPCAMX_GET_RESO2_PARAM, result) == 36, "");
static_assert(offsetof(IPCAMX_GET_RESO2_PARAM, reso) == 40, "");

// Extension 261: set one stream's resolution.
struct IPCAMX_SET_RESO2_PARAM {
  camera_resolution_stru reso;   // 0, in
  uint32_t result;               // 32, out
};
static_assert(sizeof(IPCAMX_SET_RESO2_PARAM) == 36, "IPCAMX_SET_RESO2_PARAM");

// Extension 267: read one fish-eye setting.
struct IPCAMX_GET_FISHEYE_PARAM {
  uint32_t fisheye_index;        // 0, in
  Tag_Fisheye_ParSet setting;    // 4, out
};
static_assert(sizeof(IPCAMX_GET_FISHEYE_PARAM) == 152, "IPCAMX_GET_FISHEYE_PARAM");

// Flags of IIPCamXConnection::GetSupportFunction.
struct support_func {
  uint8_t flags[8];
};
static_assert(sizeof(support_func) == 8, "support_func");

// Records of operations that no part of the system fills or reads; their
// contents are opaque here.
struct video_attribute_stru {
  uint8_t reserved[64];
};
struct video_stream_settings_stru {
  uint8_t reserved[64];
};
struct audio_settings_stru {
  uint8_t reserved[64];
};
struct tagVR_CAP_CALLBACK_INFO {
  uint8_t reserved[64];
};
struct camera_information_stru {
  uint8_t reserved[64];
};

// Central-management records, defined with the central-management client.
struct _rep_cms_get_current_package_info_stru;
struct _REP_CMS_GET_FIRMWARE_INFO_STRU;
struct _cmd_cms_report_status_stru;
struct _STA_CMS_TRANS_STATUS_STRU;
struct _CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU;
