/*
 * Replaces a camera's factory login with a configured account over a short-lived plug-in
 * connection. SetAccount grades the new name and password, logs in through Connect with the
 * factory credential, then sends the old and new pairs in one Extend request. The handle and
 * object set by Connect are kept until Disconnect, which the destructor also runs.
 */
#include "KorUserAccount.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <glog/logging.h>

#include "viewer_settings.h"

namespace {

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  // The zero fill and the N - 1 limit leave the field terminated; longer text is cut.
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

}  // namespace

KorUserAccount::KorUserAccount(const std::string& library_path) {
  CopyText(m_info.user, ViewerDefaultCameraAccount());
  CopyText(m_info.password, ViewerDefaultCameraAccount());
  m_lib.LoadDynamicLib(library_path.c_str());
}

KorUserAccount::~KorUserAccount() {
  // Must precede Close, which clears IPCamXDisconnect and so would leave the handle unreleased.
  Disconnect();
  m_lib.Close();
}

// Length is judged first, then the number of character classes: "admin" gives 2 for its length,
// "abc123" 2 for having two classes, "Abc123" 3, and "Abc#12345" 4 for a symbol and more than 8
// characters.
int KorUserAccount::CheckPasswordLevel(const std::string& text) {
  if (text.size() <= 5) return 2;
  bool upper = false, lower = false, digit = false, other = false;
  for (unsigned char c : text) {
    if (std::isupper(c))
      upper = true;
    else if (std::islower(c))
      lower = true;
    else if (std::isdigit(c))
      digit = true;
    else
      other = true;
  }
  const int classes = int(upper) + int(lower) + int(digit) + int(other);
  if (classes <= 2) return 2;
  return other && text.size() > 8 ? 4 : 3;
}

bool KorUserAccount::Connect(const CONNECT_INFO& info) {
  // Only one handle is kept, so an earlier login is released before being overwritten.
  Disconnect();
  m_info = info;
  m_info.host[sizeof(m_info.host) - 1] = '\0';
  IIPCamXObject* camera = nullptr;
  const IPCAMX_HANDLE handle = RunLogin(m_lib, m_info, &camera);
  if (handle == -1) return false;
  m_handle = handle;
  m_object = camera;
  m_logged_in = true;
  return true;
}

void KorUserAccount::Disconnect() {
  if (m_handle != -1 && m_lib.IPCamXDisconnect != nullptr) m_lib.IPCamXDisconnect(m_handle);
  m_handle = -1;
  m_object = nullptr;
  m_logged_in = false;
}

bool KorUserAccount::SetAccount(const CONNECT_INFO& info) {
  const std::string user(info.user, strnlen(info.user, sizeof(info.user)));
  const std::string password(info.password, strnlen(info.password, sizeof(info.password)));
  const std::string host(info.host, strnlen(info.host, sizeof(info.host)));
  if (CheckPasswordLevel(user) == 2 || CheckPasswordLevel(password) == 2) {
    VLOG(3) << host << " the username or passowrd is weak, can't setting to IPCamera.";
    return false;
  }

  // Host, ports and time-outs stay the caller's; only the account differs for this login.
  CONNECT_INFO factory = info;
  CopyText(factory.user, ViewerCameraFactoryCredential());
  CopyText(factory.password, ViewerCameraFactoryCredential());
  bool ok = false;
  if (Connect(factory) && m_object != nullptr && m_object->connection != nullptr) {
    _update_use_pwd_stru record;
    std::memset(&record, 0, sizeof(record));
    record.field4 = 1;
    record.field12 = 3;
    CopyText(record.user, factory.user);
    CopyText(record.password, factory.password);
    CopyText(record.new_user, user.c_str());
    CopyText(record.new_password, password.c_str());
    ok = m_object->connection->Extend(IPCAMX_EXTEND_UPDATE_USERNAME_PWD, &record, nullptr) != 0;
  }
  std::printf("%s:%d ret %s\n", "SetAccount", 552, ok ? "true" : "false");
  return ok;
}
