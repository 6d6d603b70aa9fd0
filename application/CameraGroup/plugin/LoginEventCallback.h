#pragma once
// The login call-back a camera plug-in reports its login result through,
// and the login itself (IPCamXConnect, then the wait for the result).

#include <atomic>
#include <string>

#include "KorOS/KorEvent.h"
#include "LibIPCam.h"
#include "ipcamx/ipcamx.h"

class LoginEventCallback : public CIPCamConnectCallback {
 public:
  LoginEventCallback();
  // Keeps the result and a copy of the block, then wakes the waiting login.
  int LoginResult(int result, int reserved, IIPCamXObject* object, ipcam_obj* info) override;
  ~LoginEventCallback() override;

  int GetLoginResult() const { return m_result.load(); }
  const ipcam_obj& GetLoginInfo() const { return m_info; }

  // Rescales the time-outs of `info` after IPCamXConnect refused them with
  // `text`. True when a value changed.
  static bool RescaleTimeouts(CONNECT_INFO& info, const std::string& text);

 protected:
  // Logs in with `info` (a copy the plug-in may keep using). Returns the
  // handle and the camera object when the result is 0; otherwise releases
  // the handle and returns -1. A connect the plug-in refuses by throwing is
  // tried once more with rescaled time-outs, else it ends as result 1.
  IPCAMX_HANDLE RunLogin(LibIPCam& lib, CONNECT_INFO& info, IIPCamXObject** object);

  static constexpr int kLoginFailed = 1;

 private:
  ipcam_obj m_info;
  KorOS::KorEvent m_event{true, false};
  std::atomic<int> m_result{kLoginFailed};
};
