/*
 * Maps a camera plug-in and resolves its two entry points, so that after a load both pointers are
 * set and after a failure or Close both are null. Login code tests them for null before calling.
 */
#include "LibIPCam.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include <glog/logging.h>

#include "Cam_Conn_Status.h"

std::string IPCamPluginPath(const Camera_Paths& paths, int protocol) {
  if (protocol == OXA_IPCAM_PROTOCOL_ONVIF) return paths.onvif.empty() ? kOnvifPluginPath : paths.onvif;
  return paths.korvane.empty() ? kKorvanePluginPath : paths.korvane;
}

LibIPCam::~LibIPCam() { Close(); }

void LibIPCam::Close() {
  IPCamXConnect = nullptr;
  IPCamXDisconnect = nullptr;
  if (m_handle != nullptr) {
    dlclose(m_handle);
    m_handle = nullptr;
  }
}

void* LibIPCam::LookUp(const char* name) {
  // Clears any older error, so the text read below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(m_handle, name);
  if (symbol == nullptr) {
    const char* error = dlerror();
    // Logged before Close, since dlclose may replace the text dlerror returned.
    LOG(ERROR) << (error != nullptr ? error : name);
    // When only the second lookup fails, this also resets IPCamXConnect, so no half-loaded state
    // remains.
    Close();
    throw std::runtime_error(std::string("dlsym ") + name);
  }
  return symbol;
}

void LibIPCam::LoadDynamicLib(const char* path) {
  if (m_handle != nullptr) return;
  if (path == nullptr) throw std::runtime_error("mod_name is NULL");

  // The plug-in's threads are detached: the last steps of one can still run
  // in the library after IPCamXDisconnect has returned, so the library stays
  // mapped when closed.
  m_handle = dlopen(path, RTLD_NOW | RTLD_NODELETE);
  if (m_handle == nullptr) {
    const char* error = dlerror();
    SYSLOG(ERROR) << "Load " << path << " failed ERROR:" << (error != nullptr ? error : "");
    throw std::runtime_error("Load fail");
  }

  IPCamXConnect = reinterpret_cast<PFN_IPCamXConnect>(LookUp("IPCamXConnect"));
  IPCamXDisconnect = reinterpret_cast<PFN_IPCamXDisconnect>(LookUp("IPCamXDisconnect"));
}
