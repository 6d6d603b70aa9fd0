/*
 * Turns the plug-in's call-back login into a blocking call. RunLogin starts the connect and waits
 * on m_event until LoginResult has stored the outcome and set the event. A connect refused by an
 * exception goes through RescaleTimeouts and may be tried once more.
 */
#include "LoginEventCallback.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include <glog/logging.h>

LoginEventCallback::LoginEventCallback() { std::memset(&m_info, 0, sizeof(m_info)); }

LoginEventCallback::~LoginEventCallback() = default;

int LoginEventCallback::LoginResult(int result, int, IIPCamXObject*, ipcam_obj* info) {
  m_result.store(result);
  if (info != nullptr)
    std::memcpy(&m_info, info, sizeof(m_info));
  else
    std::memset(&m_info, 0, sizeof(m_info));
  // Set last, so the woken login finds the result and the block already stored.
  m_event.SetEvent();
  return 1;
}

bool LoginEventCallback::RescaleTimeouts(CONNECT_INFO& info, const std::string& text) {
  // Values already in range stay as they are: 45 and 10 become 45000 and 10000, a connect time-out
  // of 15000 becomes 15, and 1000 is left alone.
  const CONNECT_INFO before = info;
  if (text == "Timeout value too small. Do you use mill-sec???") {
    std::printf("Set mill-sec for old libso\n");
    for (uint32_t* value : {&info.recv_timeout, &info.send_timeout, &info.connect_timeout})
      if (*value < 1000) *value *= 1000;
  } else if (text == "Recv & Send Timeout value Must BE 'MSEC'") {
    std::printf("set recv send to msec\n");
    for (uint32_t* value : {&info.recv_timeout, &info.send_timeout})
      if (*value < 1000) *value *= 1000;
  } else if (text == "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'") {
    std::printf("set ConnectTimeout to second\n");
    if (info.connect_timeout > 1000) info.connect_timeout /= 1000;
  }
  // False keeps RunLogin from repeating the connect with unchanged values.
  return before.recv_timeout != info.recv_timeout || before.send_timeout != info.send_timeout ||
         before.connect_timeout != info.connect_timeout;
}

IPCAMX_HANDLE LoginEventCallback::RunLogin(LibIPCam& lib, CONNECT_INFO& info,
                                           IIPCamXObject** object) {
  *object = nullptr;
  // Reset before the connect, because the result may arrive before IPCamXConnect returns; a later
  // reset would lose it and leave Wait blocked.
  m_event.ResetEvent();
  m_result.store(kLoginFailed);
  if (lib.IPCamXConnect == nullptr || lib.IPCamXDisconnect == nullptr) return -1;

  IIPCamXObject* camera = nullptr;
  IPCAMX_HANDLE handle = -1;
  bool started = false;
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    try {
      handle = lib.IPCamXConnect(&info, this, &camera);
      started = true;
    } catch (const std::exception& e) {
      std::printf("\nCaught %s\n", e.what());
      // No login result follows a refused connect.
      if (!RescaleTimeouts(info, e.what())) break;
    }
  }
  if (!started) {
    m_result.store(kLoginFailed);
    return -1;
  }

  m_event.Wait();
  if (m_result.load() != 0) {
    // A failed login still holds a handle, so it is released here and *object stays null.
    lib.IPCamXDisconnect(handle);
    return -1;
  }
  *object = camera;
  return handle;
}
