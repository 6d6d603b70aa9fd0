// Frame header of the box's local messages and the command vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frames are little-endian");

constexpr uint32_t IPC_HEADER_SYNC = 0x0061586F;  // "oXa\0"
constexpr uint32_t IPC_HEADER_SOURCE = 0x1001;
constexpr uint32_t IPC_HEADER_SIZE = 24;
// Largest frame (header and payload) a message may have.
constexpr uint32_t IPC_MAX_FRAME_LENGTH = 65536;
constexpr uint32_t IPC_ALL_WINDOWS = 0xFFFF;

// Six little-endian words; the payload follows directly.
struct IPC_Header {
  uint32_t sync;            // IPC_HEADER_SYNC
  uint32_t total_length;    // 24 + payload_length
  uint32_t payload_length;
  uint32_t code;            // VIDEO_CMD_TYPE or notice
  uint32_t source;          // IPC_HEADER_SOURCE
  uint32_t value;           // window, 0xFFFF for all, or the parameter
};
static_assert(sizeof(IPC_Header) == 24, "IPC_Header is 24 bytes");
static_assert(offsetof(IPC_Header, sync) == 0, "");
static_assert(offsetof(IPC_Header, total_length) == 4, "");
static_assert(offsetof(IPC_Header, payload_length) == 8, "");
static_assert(offsetof(IPC_Header, code) == 12, "");
static_assert(offsetof(IPC_Header, source) == 16, "");
static_assert(offsetof(IPC_Header, value) == 20, "");

// A header with all six words set.
inline IPC_Header IpcHeaderMake(uint32_t code, uint32_t value, uint32_t payload_length = 0) {
  return IPC_Header{IPC_HEADER_SYNC, IPC_HEADER_SIZE + payload_length, payload_length, code,
                    IPC_HEADER_SOURCE, value};
}

enum VIDEO_CMD_TYPE : uint32_t {
  VIDEO_CMD_CAMERA_RECORD = 0xF0001,        // CameraConnectDataST, window v
  VIDEO_CMD_LAYOUT = 0xF0002,               // payload: layout, number of windows
  VIDEO_CMD_FULLSCREEN_ON = 0xF0005,
  VIDEO_CMD_FULLSCREEN_OFF = 0xF0006,
  VIDEO_CMD_BORDER_ON = 0xF0007,
  VIDEO_CMD_BORDER_OFF = 0xF0008,
  VIDEO_CMD_CAPTURE = 0xF0009,              // payload: picture path
  VIDEO_CMD_LOOP_ON = 0xF000E,
  VIDEO_CMD_LOOP_OFF = 0xF000F,
  VIDEO_CMD_PTZ_MODE_ON = 0xF0010,
  VIDEO_CMD_PTZ_MODE_OFF = 0xF0011,
  VIDEO_CMD_PICK_CAMERA = 0xF0012,          // payload: position from 1
  VIDEO_CMD_CAMERA_EXTRA_RECORD = 0xF0016,  // CameraExtraConnectDataST
  VIDEO_CMD_DEWARP_MOVE = 0xF0101,          // payload: x, y, z, delta_x, delta_y
  VIDEO_CMD_DEWARP_ENABLE = 0xF0104,        // payload: camera hash, window
  VIDEO_CMD_DEWARP_DISABLE = 0xF0105,
  VIDEO_CMD_DEWARP_RENDER = 0xF0106,
  VIDEO_CMD_DEWARP_RENDER2 = 0xF0107,
  VIDEO_CMD_DEWARP_MOUNT_CEILING = 0xF0108,
  VIDEO_CMD_DEWARP_MOUNT_WALL = 0xF0109,
  VIDEO_CMD_DEWARP_MOUNT_GROUND = 0xF010A,
  VIDEO_CMD_DEWARP_VIEW_QUAD = 0xF010B,
  VIDEO_CMD_DEWARP_VIEW_360 = 0xF010C,
  VIDEO_CMD_DEWARP_VIEW_180 = 0xF010D,
  VIDEO_CMD_DEWARP_VIEW_PTZ = 0xF010E,
  VIDEO_CMD_DEWARP_RESET = 0xF010F,
  VIDEO_CMD_STOP = 0xF0201,
  VIDEO_CMD_PREPARE_START = 0xF0204,        // v: camera records to come
  VIDEO_CMD_START = 0xF0205,
  VIDEO_CMD_START_DONE = 0xF0206,           // viewer's reply
  VIDEO_CMD_START_FAILED = 0xF0207,         // viewer's reply
  VIDEO_CMD_STREAM_DELAY = 0xF0208,
  VIDEO_CMD_FREEZE_ON = 0xF0301,
  VIDEO_CMD_FREEZE_OFF = 0xF0302,
  VIDEO_CMD_AUDIO_ON = 0xF0403,
  VIDEO_CMD_AUDIO_OFF = 0xF0404,
  VIDEO_CMD_VOLUME = 0xF0405,
  VIDEO_CMD_PTZ_FIRST = 0xF0501,
  VIDEO_CMD_PTZ_MOVE = 0xF0509,             // PTZ_MOVE_Packet
  VIDEO_CMD_PTZ_LAST = 0xF050A,
  VIDEO_CMD_LOG_STDERR = 0xF0601,
  VIDEO_CMD_LOG_LEVEL = 0xF0602,
  VIDEO_CMD_STATUS_OFF = 0xF0603,
  VIDEO_CMD_CAMERA_NOTICE = 0xF0604,
  VIDEO_CMD_CAMERA_STOP = 0xF0606,
  VIDEO_CMD_CAMERA_ONLY_ON = 0xF0607,
  VIDEO_CMD_CAMERA_ONLY_OFF = 0xF0608,
  VIDEO_CMD_SOURCE_LIVE = 0xF0609,
  VIDEO_CMD_SOURCE_RECORD = 0xF060A,
  VIDEO_CMD_PIP_MOVE = 0xF0701,             // payload: move_x, move_y
  VIDEO_CMD_PIP_ZOOM_IN = 0xF0702,
  VIDEO_CMD_PIP_ZOOM_OUT = 0xF0703,
  VIDEO_CMD_WND_CTRL = 0xF0801,             // VIDEO_WND_CTRL_Packet
  VIDEO_CMD_EXTEND_ON = 0xF0802,
  VIDEO_CMD_EXTEND_OFF = 0xF0803,
  VIDEO_CMD_EXTEND_TIME = 0xF0804,
  VIDEO_CMD_EXTEND_TIME_CAMERA = 0xF0805,
};

// Notice towards the GUI: one _DisplayStatusTag.
constexpr uint32_t IPC_NOTICE_DISPLAY_STATUS = 0xC0001;

// 0xF0509 payload.
struct PTZ_MOVE_Packet {
  int32_t direction;  // UI_PTZ_DIRECTION 0..8
  int32_t speed;      // speed word, passed on unchanged
};
static_assert(sizeof(PTZ_MOVE_Packet) == 8, "");

// 0xF0801 payload.
struct VIDEO_WND_CTRL_Packet {
  uint32_t type;   // 0 rotation, 1 flip, 2 keep aspect ratio
  uint32_t value;
};
static_assert(sizeof(VIDEO_WND_CTRL_Packet) == 8, "");
