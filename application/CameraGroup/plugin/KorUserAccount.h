#pragma once
// Moves a camera that still has its factory account to the account
// configured for it. Lives for one account update.

#include <atomic>
#include <string>

#include "Cam_Conn_Status.h"
#include "LibIPCam.h"
#include "LoginEventCallback.h"

class KorUserAccount : public LoginEventCallback {
 public:
  // Loads the maker's plug-in at library_path (throws when it cannot).
  explicit KorUserAccount(const std::string& library_path);
  // Disconnects and closes the library.
  ~KorUserAccount() override;

  // Logs in with the factory account and asks the camera to take the user
  // name and password of `info`. False for a weak account, which is never
  // sent.
  bool SetAccount(const CONNECT_INFO& info);
  bool Connect(const CONNECT_INFO& info);
  void Disconnect();

  // 2 weak, 3 fair, 4 strong.
  static int CheckPasswordLevel(const std::string& text);

 private:
  LibIPCam m_lib;
  IPCAMX_HANDLE m_handle = -1;
  IIPCamXObject* m_object = nullptr;
  CONNECT_INFO m_info;
  bool m_logged_in = false;
};
