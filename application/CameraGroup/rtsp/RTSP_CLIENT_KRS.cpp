#include "RTSP_CLIENT_KRS.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <glog/logging.h>

#include "Arp_Table.h"

std::mutex RTSP_CLIENT_KRS::ms_lib_lock;
void* RTSP_CLIENT_KRS::ms_lib_handle = nullptr;
int RTSP_CLIENT_KRS::ms_lib_count = 0;
PFN_CreateKSR RTSP_CLIENT_KRS::ms_create = nullptr;
PFN_ReleaseKSR RTSP_CLIENT_KRS::ms_release = nullptr;

namespace {

std::string g_lib_path;  // under ms_lib_lock; empty: the box's library
std::mutex g_arp_lock;
std::string g_arp_path;  // empty: the kernel's table

constexpr const char* kRtspScheme = "rtsp://";
constexpr const char* kWhiteSpace = " \t\n\v\f\r";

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

void RTSP_CLIENT_KRS::SetRTSPLibPath(const std::string& path) {
  std::lock_guard<std::mutex> hold(ms_lib_lock);
  g_lib_path = path;
}

int RTSP_CLIENT_KRS::GetRTSPLibCount() {
  std::lock_guard<std::mutex> hold(ms_lib_lock);
  return ms_lib_count;
}

bool RTSP_CLIENT_KRS::IsRTSPLibLoaded() {
  std::lock_guard<std::mutex> hold(ms_lib_lock);
  return ms_lib_handle != nullptr;
}

void RTSP_CLIENT_KRS::LoadRTSP_Lib() {
  std::lock_guard<std::mutex> hold(ms_lib_lock);
  if (ms_lib_handle != nullptr) {
    ++ms_lib_count;
    return;
  }
  const std::string path = g_lib_path.empty() ? kRtspGateLibPath : g_lib_path;
  ms_lib_handle = dlopen(path.c_str(), RTLD_NOW);
  if (ms_lib_handle == nullptr) {
    const char* error = dlerror();
    std::fprintf(stderr, "%s\n", error != nullptr ? error : path.c_str());
    throw std::runtime_error("Load fail");
  }
  auto look_up = [](const char* name) {
    dlerror();
    void* symbol = dlsym(ms_lib_handle, name);
    if (symbol == nullptr) {
      const char* error = dlerror();
      std::fprintf(stderr, "%s\n", error != nullptr ? error : name);
      dlclose(ms_lib_handle);
      ms_lib_handle = nullptr;
      ms_create = nullptr;
      ms_release = nullptr;
      throw std::runtime_error(std::string("dlsym ") + name);
    }
    return symbol;
  };
  ms_create = reinterpret_cast<PFN_CreateKSR>(look_up("CreateKSR"));
  ms_release = reinterpret_cast<PFN_ReleaseKSR>(look_up("ReleaseKSR"));
  ms_lib_count = 1;
}

void RTSP_CLIENT_KRS::UnLoadRTSP_Lib() {
  std::lock_guard<std::mutex> hold(ms_lib_lock);
  std::printf("In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count %d\n", ms_lib_count);
  const int count = ms_lib_count;
  if (ms_lib_count > 0) --ms_lib_count;
  if (count == 1 && ms_lib_handle != nullptr) {
    ms_create = nullptr;
    ms_release = nullptr;
    std::printf("In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count %d, dlclose\n", 0);
    dlclose(ms_lib_handle);
    ms_lib_handle = nullptr;
  }
  std::fflush(stdout);
}

// --- the client ---

RTSP_CLIENT_KRS::RTSP_CLIENT_KRS(oxa::Clock& clock) : oxa_AbstractClient(clock) {
  LoadRTSP_Lib();
  {
    std::lock_guard<std::mutex> hold(ms_lib_lock);
    m_gate = ms_create();
  }
  if (m_gate == nullptr) {
    UnLoadRTSP_Lib();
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
      std::lock_guard<std::mutex> hold(ms_lib_lock);
      release = ms_release;
    }
    release(m_gate);
    m_gate = nullptr;
  }
  m_streaming_cb.reset();
  UnLoadRTSP_Lib();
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
  if (TransportMode(data.rtsp_transport, &mode, &device_type)) SetDeviceType(device_type);
  m_mode.store(mode);
}

std::string RTSP_CLIENT_KRS::GetUrl() const {
  std::lock_guard<std::mutex> hold(m_connect_lock);
  return m_url;
}

int RTSP_CLIENT_KRS::Open(CIPCamXObjectCallback* callback) {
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

void RTSP_CLIENT_KRS::SetArpTablePath(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_arp_lock);
  g_arp_path = path;
}

void RTSP_CLIENT_KRS::SetCameraHash(const char* arp_path) {
  if (GetDeviceHashValue() != 0) return;
  std::string path;
  if (arp_path != nullptr) {
    path = arp_path;
  } else {
    std::lock_guard<std::mutex> hold(g_arp_lock);
    path = g_arp_path.empty() ? kArpTablePath : g_arp_path;
  }
  arp_entry entry;
  if (!GetArpTableHwAddress(GetIpAddr().c_str(), &entry, path.c_str())) return;
  SetDeviceHwAddress(std::string(entry.hw_addr));
  GenerateDeviceHash();
}
