#pragma once
// Loader of a camera plug-in library and its two entry points.

#include <string>

#include "Camera_Env.h"
#include "ipcamx/ipcamx.h"

constexpr const char* kKorvanePluginPath = "/opt/box/lib/IPCam_Korvane.so";
constexpr const char* kOnvifPluginPath = "/opt/box/lib/libnetcamx.so";

// The plug-in of a protocol: the ONVIF one for 3, the maker's otherwise;
// the box's own where `paths` names none.
std::string IPCamPluginPath(const Camera_Paths& paths, int protocol);

class LibIPCam {
 public:
  LibIPCam() = default;
  ~LibIPCam();
  LibIPCam(const LibIPCam&) = delete;
  LibIPCam& operator=(const LibIPCam&) = delete;

  // Opens the library with immediate binding, never to be unmapped again,
  // and finds IPCamXConnect and IPCamXDisconnect. Does nothing when a
  // library is held. Throws
  // std::runtime_error: "mod_name is NULL", "Load fail",
  // "dlsym IPCamXConnect", "dlsym IPCamXDisconnect".
  void LoadDynamicLib(const char* path);
  void Close();
  bool IsLoaded() const { return m_handle != nullptr; }

  PFN_IPCamXConnect IPCamXConnect = nullptr;
  PFN_IPCamXDisconnect IPCamXDisconnect = nullptr;

 private:
  // The symbol; on failure closes the library and throws "dlsym <name>".
  void* LookUp(const char* name);

  void* m_handle = nullptr;
};
