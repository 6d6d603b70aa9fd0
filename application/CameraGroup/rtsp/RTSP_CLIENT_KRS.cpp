/*
 * Drives a camera over RTSP through a gate object made by a library that is opened at run time.
 * Constructing a client takes one use of the library and creates the gate; the destructor gives
 * both back. SetConnectData stores the URL, credentials and transport mode that Open hands to the
 * gate, so it has to come before PreConnect or Streaming. PreConnect merely probes and closes
 * again; Streaming refuses unless the client is connected, then reopens with the call-back. The
 * library's handle, entry points and use count sit in Camera_Env under their own lock.
 */
#include "RTSP_CLIENT_KRS.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <glog/logging.h>

#include "Arp_Table.h"

namespace {

constexpr const char* kRtspScheme = "rtsp://";
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

// Clearing the whole field first leaves a terminator after a cut text and wipes the tail of a
// longer earlier one; copying at most N - 1 bytes keeps the last one zero.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N - 1, text.size()));
}

void CutAtWhiteSpace(std::string& text) {
  const size_t space = text.find_first_of(kWhiteSpace);
  if (space != std::string::npos) text.erase(space);
}

}  // namespace

// --- the library ---

int RTSP_CLIENT_KRS::GetRTSPLibCount(Camera_Env& env) {
  std::lock_guard<std::mutex> hold(env.rtsp.lock);
  return env.rtsp.count;
}

bool RTSP_CLIENT_KRS::IsRTSPLibLoaded(Camera_Env& env) {
  std::lock_guard<std::mutex> hold(env.rtsp.lock);
  return env.rtsp.handle != nullptr;
}

// A throw leaves the count at 0, so a caller that gets the exception owes no UnLoadRTSP_Lib.
void RTSP_CLIENT_KRS::LoadRTSP_Lib(Camera_Env& env) {
  Rtsp_Library_Use& lib = env.rtsp;
  std::lock_guard<std::mutex> hold(lib.lock);
  if (lib.handle != nullptr) {
    ++lib.count;
    return;
  }
  const std::string path = env.paths.rtspgate.empty() ? kRtspGateLibPath : env.paths.rtspgate;
  lib.handle = dlopen(path.c_str(), RTLD_NOW);
  if (lib.handle == nullptr) {
    const char* error = dlerror();
    std::fprintf(stderr, "%s\n", error != nullptr ? error : path.c_str());
    throw std::runtime_error("Load fail");
  }
  auto look_up = [&lib](const char* name) {
    // Clears any older error, so that the dlerror below speaks of this lookup.
    dlerror();
    void* symbol = dlsym(lib.handle, name);
    if (symbol == nullptr) {
      const char* error = dlerror();
      std::fprintf(stderr, "%s\n", error != nullptr ? error : name);
      dlclose(lib.handle);
      lib.handle = nullptr;
      lib.create = nullptr;
      lib.release = nullptr;
      throw std::runtime_error(std::string("dlsym ") + name);
    }
    return symbol;
  };
  lib.create = look_up("CreateKSR");
  lib.release = look_up("ReleaseKSR");
  lib.count = 1;
}

void RTSP_CLIENT_KRS::UnLoadRTSP_Lib(Camera_Env& env) {
  Rtsp_Library_Use& lib = env.rtsp;
  std::lock_guard<std::mutex> hold(lib.lock);
  std::printf("In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count %d\n", lib.count);
  // The count before the decrement decides: going from 2 to 1 keeps the library, going from 1 to 0
  // closes it, and a surplus call at 0 changes nothing.
  const int count = lib.count;
  if (lib.count > 0) --lib.count;
  if (count == 1 && lib.handle != nullptr) {
    lib.create = nullptr;
    lib.release = nullptr;
    std::printf("In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count %d, dlclose\n", 0);
    dlclose(lib.handle);
    lib.handle = nullptr;
  }
  std::fflush(stdout);
}

// --- the client ---

RTSP_CLIENT_KRS::RTSP_CLIENT_KRS(Camera_Env& env) : oxa_AbstractClient(env) {
  LoadRTSP_Lib(env);
  {
    std::lock_guard<std::mutex> hold(env.rtsp.lock);
    m_gate = reinterpret_cast<PFN_CreateKSR>(env.rtsp.create)();
  }
  if (m_gate == nullptr) {
    // The destructor does not run when a constructor throws, so the use taken above is given back
    // here.
    UnLoadRTSP_Lib(env);
    throw std::runtime_error("CreateKSR");
  }
  m_streaming_cb = std::make_unique<CIPCamStreamingCallback>(this);
  SetStatus(CAM_STATUS_IDLE);
  CreateStreamCBCtrls();
}

RTSP_CLIENT_KRS::~RTSP_CLIENT_KRS() {
  Disconnect();
  {
    // The use count keeps the library and its entry points while we live.
    PFN_ReleaseKSR release;
    {
      std::lock_guard<std::mutex> hold(env().rtsp.lock);
      release = reinterpret_cast<PFN_ReleaseKSR>(env().rtsp.release);
    }
    release(m_gate);
    m_gate = nullptr;
  }
  // Goes after the gate, which was opened with a raw pointer to it.
  m_streaming_cb.reset();
  UnLoadRTSP_Lib(env());
  DeleteStreamCBCtrls();
  {
    std::lock_guard<std::mutex> hold(m_connect_lock);
    explicit_bzero(m_password, sizeof(m_password));
  }
}

std::string RTSP_CLIENT_KRS::MakeRtspUrl(const std::string& text) {
  std::string rest = text;
  const size_t scheme = std::strlen(kRtspScheme);
  bool applied = false;
  if (rest.compare(0, scheme, kRtspScheme) == 0) {
    rest.erase(0, scheme);
    applied = true;
  }
  // User information ends at the last "@" of the authority, which ends at
  // the first "/"; an "@" in the path or in a password stays where it is.
  const size_t path = std::min(rest.find('/'), rest.size());
  // In "user:p@q@cam/a@b" the first "/" is at 12, so the search runs back from 11, finds the "@"
  // at 8 and leaves "cam/a@b". A "/" at 0 means an empty authority and is handled apart, because
  // path - 1 would wrap and search the whole text.
  const size_t at = path == 0 ? std::string::npos : rest.rfind('@', path - 1);
  if (at != std::string::npos && at >= 1) {
    rest.erase(0, at + 1);
    applied = true;
  }
  if (applied) CutAtWhiteSpace(rest);
  std::string url = kRtspScheme + rest;
  if (url.size() > kUrlMax) url.resize(kUrlMax);
  return url;
}

bool RTSP_CLIENT_KRS::TransportMode(uint32_t transport, int* mode, uint32_t* device_type) {
  switch (transport) {
    case 2:
      *mode = RTSPGATE_TRANSPORT_TCP;
      *device_type = kDeviceTypeRtspTcp;
      return true;
    case 1:
      *mode = RTSPGATE_TRANSPORT_UDP;
      *device_type = kDeviceTypeRtspUdp;
      return true;
    case 3:
      *mode = RTSPGATE_TRANSPORT_HTTP;
      *device_type = kDeviceTypeRtspHttp;
      return true;
    default:
      *mode = RTSPGATE_TRANSPORT_TCP;
      return false;
  }
}

void RTSP_CLIENT_KRS::SetConnectData(const CameraConnectDataST& data) {
  const std::string url = MakeRtspUrl(ConnectDataText(data.rtsp_url));
  {
    std::lock_guard<std::mutex> hold(m_connect_lock);
    CopyText(m_url, url);
    CopyText(m_user, ConnectDataText(data.user));
    CopyText(m_password, ConnectDataText(data.password));
  }
  VLOG(3) << "RTSP URL:" << url;
  oxa_AbstractClient::SetConnectData(data);
  int mode = RTSPGATE_TRANSPORT_TCP;
  uint32_t device_type = 0;
  // Runs after the base's SetConnectData, so the type chosen by the transport is the one that
  // stands: transport 2 gives TCP mode and type 187.
  if (TransportMode(data.rtsp_transport, &mode, &device_type)) SetDeviceType(device_type);
  m_mode.store(mode);
}

std::string RTSP_CLIENT_KRS::GetUrl() const {
  std::lock_guard<std::mutex> hold(m_connect_lock);
  return m_url;
}

int RTSP_CLIENT_KRS::Open(CIPCamXObjectCallback* callback) {
  // Local copies let the lock go before the gate opens, so GetUrl and SetConnectData need not wait
  // for the camera.
  char url[sizeof(m_url)], user[sizeof(m_user)], password[sizeof(m_password)];
  {
    std::lock_guard<std::mutex> hold(m_connect_lock);
    std::memcpy(url, m_url, sizeof(url));
    std::memcpy(user, m_user, sizeof(user));
    std::memcpy(password, m_password, sizeof(password));
  }
  const int result =
      m_gate->Open(url, user, password, m_mode.load(), 0, 0, callback, kOpenTimeoutS);
  explicit_bzero(password, sizeof(password));
  return result;
}

int RTSP_CLIENT_KRS::PreConnect() {
  SetStatus(CAM_STATUS_CONNECTING);
  const int opened = Open(nullptr);
  UpdateConnectTime();
  // Nonzero counts as success. The connection is closed again at once, so CAM_STATUS_CONNECTED
  // means that the camera could be opened, not that a link is still up.
  if (opened != 0) {
    SetCameraHash();
    SetStatus(CAM_STATUS_CONNECTED);
    m_gate->Close();
  } else {
    SetStatus(CAM_STATUS_DISCONNECTED);
  }
  return 1;
}

int RTSP_CLIENT_KRS::Connect() { return PreConnect(); }

bool RTSP_CLIENT_KRS::Streaming(bool enable) {
  if (!is_connected()) return false;
  // Asking for the state already in force succeeds without touching the gate, so a running stream
  // is not reopened.
  if (is_streaming() == enable) return true;
  UpdateVideoStreamCBTime();
  set_streaming(enable);
  if (enable) {
    m_gate->Close();
    Open(m_streaming_cb.get());  // a failure shows as an idle video call-back
  } else {
    m_gate->Stop(0);
    m_gate->Close();
  }
  return true;
}

int RTSP_CLIENT_KRS::Disconnect() {
  if (!is_connected()) return 0;
  SetStatus(CAM_STATUS_DISCONNECTING);
  m_gate->Stop(0);
  m_gate->Close();
  m_stream_index.store(-1);
  set_streaming(false);
  SetStatus(CAM_STATUS_DISCONNECTED);
  return 1;
}

void RTSP_CLIENT_KRS::SetCameraHash(const char* arp_path) {
  // A nonzero hash marks the work as done, so repeated probes do not read the table again; a
  // failed lookup sets nothing, and the next successful probe tries anew.
  if (GetDeviceHashValue() != 0) return;
  std::string path;
  if (arp_path != nullptr) {
    path = arp_path;
  } else {
    path = env().paths.arp.empty() ? kArpTablePath : env().paths.arp;
  }
  arp_entry entry;
  if (!GetArpTableHwAddress(GetIpAddr().c_str(), &entry, path.c_str())) return;
  SetDeviceHwAddress(std::string(entry.hw_addr));
  GenerateDeviceHash();
}
