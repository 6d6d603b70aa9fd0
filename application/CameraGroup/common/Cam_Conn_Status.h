#pragma once
// Connection status of a camera client, as the grids and the display-status
// records report it.

#include <cstdint>

enum Cam_Conn_Status : int32_t {
  CAM_STATUS_NO_CLIENT = 0xC000,      // reported by a group without a client
  CAM_STATUS_IDLE = 0xC001,
  CAM_STATUS_CONNECTED = 0xC002,
  CAM_STATUS_DISCONNECTED = 0xC003,
  CAM_STATUS_LOGIN_FAILED = 0xC004,
  CAM_STATUS_LOGIN_ERROR = 0xC005,
  CAM_STATUS_TOO_MANY_USERS = 0xC006,
  CAM_STATUS_RESO_ERROR = 0xC007,
  CAM_STATUS_CODEC_ERROR = 0xC008,
  CAM_STATUS_RECEIVE_ERROR = 0xC009,
  CAM_STATUS_VIDEO_LOST = 0xC00B,
  CAM_STATUS_CONNECTING = 0xC00D,
  CAM_STATUS_STREAMING = 0xC00E,      // reported by a group whose video runs
  CAM_STATUS_DISCONNECTING = 0xC00F,
};

// Protocol code of a connect record (u32 at byte 544).
enum OXA_IPCamProtocols : int32_t {
  OXA_IPCAM_PROTOCOL_KOR = 0,
  OXA_IPCAM_PROTOCOL_RTSP = 1,
  OXA_IPCAM_PROTOCOL_ONVIF = 3,
};
