#pragma once
// PTZ actions: queued by the viewer and passed unchanged to
// IIPCamXPTZ::SetPTZAction.

#include <cstdint>

enum PTZ_CONTROL_TYPE : int32_t {
  UP = 0,
  DOWN = 1,
  LEFT = 2,
  RIGHT = 3,
  ZOOMIN = 4,
  ZOOMOUT = 5,
  FOCUSIN = 6,
  FOCUSOUT = 7,
  PRESET_SET = 8,
  PRESET_GO = 9,
  HOME = 10,
  DOWNLEFT = 11,
  DOWNRIGHT = 12,
  UPLEFT = 13,
  UPRIGHT = 14,
  IRIS_OPEN = 15,
  IRIS_CLOSE = 16,
  AUTO_FOCUS_ON = 17,
  AUTO_FOCUS_OFF = 18,
  AUTO_IRIS_ON = 19,
  AUTO_IRIS_OFF = 20,
  SPEED_SET = 21,
  PAN_STOP = 22,
  TILT_STOP = 23,
  ZOOM_STOP = 24,
  FOCUS_STOP = 25,
  SLOPE_STOP = 26,
};

// Speed step of a move: 1 (slowest) to 5 (fastest); other values take a
// generator's default speed.
typedef int32_t PTZ_CONTROL_SPEED;
