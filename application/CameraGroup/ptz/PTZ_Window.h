#pragma once
// What the PTZ thread needs of the window in PTZ mode: the PTZ of the camera
// on screen. CameraConnectGroup is such a window.

#include <functional>

#include "ipcamx/PTZ_CONTROL_TYPE.h"

class PTZ_Window {
 public:
  // One PTZ action on one camera. The call object holds that camera, so the
  // camera stays alive while the action runs even when the window switches
  // or retires it meanwhile.
  using Action = std::function<void(PTZ_CONTROL_TYPE action, int speed)>;

  virtual ~PTZ_Window() = default;

  // The PTZ of the camera now on screen; empty without a camera. Cheap and
  // never blocking on a camera: it is called under the PTZ lock.
  virtual Action current_ptz_action() = 0;
};

// The action's name as the logs carry it, or its number outside the table.
const char* ptz_action_name(int action, char (&buf)[16]);
