/*
 * Turns calls on the IPCamX interfaces into ONVIF session requests and into RTSP clients made by a
 * library loaded at run time. The connection, video and PTZ parts hold no camera data of their
 * own: they reach the session through their owner, and stream and PTZ actions are refused until
 * Login has succeeded. GetStream gets a profile's URI from the session and opens a client with the
 * relay as its call-back. The relay stamps a copy of what arrives with this object and channel and
 * hands it on under m_cb_lock. A receive error marks the stream lost, which makes the next
 * GetStream open it again.
 */
#include "netcamx_camera.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include <glog/logging.h>

#include "Camera_Failure.h"
#include "ipcamx/PTZ_CONTROL_TYPE.h"

namespace netcamx {

namespace {

// Guards the path and the three pointers below while they are set. GetStream and Stop use g_create
// and g_release without it, which relies on LoadGate having returned true earlier and on the
// pointers not changing after that.
std::mutex g_gate_lock;
std::string g_gate_path = "/opt/box/lib/librtspgate.so";
void* g_gate = nullptr;
PFN_CreateKSR g_create = nullptr;
PFN_ReleaseKSR g_release = nullptr;

// librtspgate, loaded once and kept.
bool LoadGate() {
  // Held across dlopen, so two first streams started at once load the library one time.
  std::lock_guard<std::mutex> hold(g_gate_lock);
  if (g_gate != nullptr) return true;
  void* lib = dlopen(g_gate_path.c_str(), RTLD_NOW);
  if (lib == nullptr) {
    // dlerror may return null, and a null char pointer must not be streamed to the log.
    const char* error = dlerror();
    LOG(ERROR) << "Load " << g_gate_path << " failed ERROR:" << (error != nullptr ? error : "");
    return false;
  }
  auto create = reinterpret_cast<PFN_CreateKSR>(dlsym(lib, "CreateKSR"));
  auto release = reinterpret_cast<PFN_ReleaseKSR>(dlsym(lib, "ReleaseKSR"));
  if (create == nullptr || release == nullptr) {
    LOG(ERROR) << g_gate_path << " lacks CreateKSR or ReleaseKSR";
    dlclose(lib);
    return false;
  }
  // Set after both symbols were found: a failed load leaves g_gate null, and the next call tries
  // again.
  g_gate = lib;
  g_create = create;
  g_release = release;
  return true;
}

// Copies a NUL-terminated field of at most `size` bytes.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// connect_timeout is in seconds and recv_timeout in milliseconds, both with a floor of one second.
// A connect_timeout of 0 gives 1000 ms and 5 gives 5000 ms; a recv_timeout of 200 gives 1000 ms
// and 8000 stays 8000 ms.
HttpLimits Limits(const CONNECT_INFO& info) {
  HttpLimits limits;
  limits.connect_ms = long(std::max<uint32_t>(1, info.connect_timeout)) * 1000;
  limits.total_ms = long(std::max<uint32_t>(1000, info.recv_timeout));
  return limits;
}

}  // namespace

// Has an effect until the library is loaded; after that LoadGate returns before it reads the path.
void SetRtspGatePath(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_gate_lock);
  g_gate_path = path;
}

// The divisor must stay 5.0: with an integer 5, speeds 1 to 4 would give 0. Speed 3 gives 0.6, the
// same as an out-of-range one.
double PtzVelocity(int speed) { return speed >= 1 && speed <= 5 ? speed / 5.0 : 0.6; }

// --- camera object ---

NetXObject::NetXObject(const CONNECT_INFO& info)
    : m_info(info), m_connection(this), m_video(this), m_ptz(this), m_relay(this) {
  m_session.reset(new OnvifSession(Field(info.host, sizeof info.host), info.cmd_port,
                                   Field(info.user, sizeof info.user),
                                   Field(info.password, sizeof info.password), Limits(info)));
  // These point at members, so they are valid as long as this object and must not be deleted by a
  // caller.
  connection = &m_connection;
  video = &m_video;
  audio = &m_audio;
  ptz = &m_ptz;
}

// The stream must end here, while all members still exist. Members are destroyed in reverse order,
// so m_cb_lock and m_relay would be gone before m_video's own destructor stopped the stream.
NetXObject::~NetXObject() { Shutdown(); }

// Waits for a relayed call in progress, so the old call-back is not in use once this returns. The
// lock is not recursive: calling this from inside a call-back would deadlock. Null turns relaying
// off.
int NetXObject::RegCallback(CIPCamXObjectCallback* cb) {
  std::lock_guard<std::mutex> hold(m_cb_lock);
  m_cb = cb;
  return 1;
}

int NetXObject::Login() {
  // A port such as 0 or 65536 is reported as unreachable without sending a request.
  if (m_info.cmd_port < 1 || m_info.cmd_port > 65535) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifPort>(m_session->subject());
    return kLoginUnreachable;
  }
  const int result = m_session->Login();
  if (result == kLoginOk) {
    // A null ptz tells the caller that this camera has no PTZ interface.
    if (!m_session->has_ptz()) ptz = nullptr;
    m_logged_in.store(true);
  }
  return result;
}

// Runs on Disconnect and again in the destructor, so each step must bear being repeated; Stop does
// nothing when no client is left.
void NetXObject::Shutdown() {
  m_session->Cancel();
  m_video.Stop();
  m_logged_in.store(false);
}

int NetXObject::Relay::VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void*) {
  std::lock_guard<std::mutex> hold(m_owner->m_cb_lock);
  if (m_owner->m_cb == nullptr || info == nullptr) return 1;
  // The stamp goes on a copy, which leaves the sender's structure unchanged.
  tagVR_CODE_CALLBACK_INFO copy = *info;
  copy.object = m_owner;
  copy.channel = int32_t(m_owner->m_info.channel);
  return m_owner->m_cb->VideoRawCallback(&copy, nullptr);
}

int NetXObject::Relay::AudioRawCallback(tagVR_AUD_CALLBACK_INFO* info, void*) {
  std::lock_guard<std::mutex> hold(m_owner->m_cb_lock);
  if (m_owner->m_cb == nullptr || info == nullptr) return 1;
  tagVR_AUD_CALLBACK_INFO copy = *info;
  copy.object = m_owner;
  copy.channel = int32_t(m_owner->m_info.channel);
  return m_owner->m_cb->AudioRawCallback(&copy, nullptr);
}

int NetXObject::Relay::EventCallback(tagVR_STA_CALLBACK_INFO* info, void*) {
  std::lock_guard<std::mutex> hold(m_owner->m_cb_lock);
  if (m_owner->m_cb == nullptr || info == nullptr) return 1;
  // Marked before the event is passed on, so a caller that reacts by asking for the same profile
  // gets a new stream instead of the early return in GetStream. MarkLost sets an atomic and does
  // not wait for m_lock.
  if (info->status == IPCAMX_STA_RECEIVE_ERROR) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifStreamLost>(m_owner->session().subject());
    m_owner->m_video.MarkLost();
  }
  tagVR_STA_CALLBACK_INFO copy = *info;
  copy.object = m_owner;
  copy.channel = int32_t(m_owner->m_info.channel);
  return m_owner->m_cb->EventCallback(&copy, nullptr);
}

// --- connection ---

int NetXConnection::Extend(int cmd, void* data, void*) {
  switch (cmd) {
    case IPCAMX_EXTEND_GET_STREAM_CODEC_INFO: {
      if (data == nullptr) {
        LOG(WARNING) << "IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, ExtendData is null";
        return 0;
      }
      auto* block = static_cast<IPCAMX_STREAM_CODEC_INFO*>(data);
      // Cleared before the login check, so a refused caller reads zero streams.
      std::memset(block, 0, sizeof(*block));
      if (!m_owner->logged_in()) return 0;
      const auto& profiles = m_owner->session().profiles();
      // sizeof counts bytes, so this bounds the loop below as long as an entry is one byte.
      const size_t count = std::min(profiles.size(), sizeof(block->entry_count));
      block->stream_count = uint8_t(count);
      for (size_t i = 0; i < count; ++i) block->entry_count[i] = 1;
      return 1;
    }
    case IPCAMX_EXTEND_GET_RESO2: {
      if (data == nullptr) {
        LOG(WARNING) << "IPCAMX_EXTEND_GET_RESO2, ExtendData is null";
        return 0;
      }
      auto* record = static_cast<IPCAMX_GET_RESO2_PARAM*>(data);
      const auto& profiles = m_owner->session().profiles();
      // The caller sets stream_index; result is 0 on success and 1 on refusal.
      const size_t i = record->stream_index;
      if (!m_owner->logged_in() || i >= profiles.size()) {
        record->result = 1;
        return 0;
      }
      const Profile& p = profiles[i];
      std::memset(&record->reso, 0, sizeof(record->reso));
      record->reso.channel = uint16_t(i);
      // Whatever is not H.265 is reported as H.264. The fuzz test holds ParseProfiles to never
      // returning kOther.
      record->reso.codec = p.codec == VideoCodec::kH265 ? CAMERA_CODEC_H265 : CAMERA_CODEC_H264;
      record->reso.width = uint16_t(p.width);
      record->reso.height = uint16_t(p.height);
      record->reso.frame_rate = uint16_t(p.frame_rate);
      record->reso.stream_index = uint32_t(i);
      record->result = 0;
      return 1;
    }
    // Listed apart from the default so that these known commands are refused without a warning in
    // the log.
    case IPCAMX_EXTEND_UPDATE_USERNAME_PWD:
    case IPCAMX_EXTEND_SET_PORT_MAPPING:
    case IPCAMX_EXTEND_REGISTER_PORTAL_INFO:
    case IPCAMX_EXTEND_SET_RESO2:
    case IPCAMX_EXTEND_GET_FISHEYE_SETTING:
      return 0;  // not offered by an ONVIF camera here
    default:
      LOG(WARNING) << "Unknown exten command(" << cmd << ")";
      return 0;
  }
}

int NetXConnection::Disconnect(void*) {
  m_owner->Shutdown();
  return 1;
}

int NetXConnection::GetIPCamInfo(device_capabilities2_stru& caps, void*) {
  // On refusal caps is left as the caller passed it.
  if (!m_owner->logged_in()) return 0;
  std::memset(&caps, 0, sizeof(caps));
  std::snprintf(caps.device_name, sizeof caps.device_name, "ONVIF %s",
                m_owner->session().host().c_str());
  return 1;
}

int NetXConnection::GetAccessPermission(access_permission2_stru& permission, void*) {
  if (!m_owner->logged_in()) return 0;
  std::memset(&permission, 0, sizeof(permission));
  return 1;
}

// Needs no login: the flags are the same for each camera.
int NetXConnection::GetSupportFunction(support_func& flags, void*) {
  const uint8_t values[8] = {1, 0, 1, 0, 1, 0, 0, 0};
  std::memcpy(flags.flags, values, sizeof values);
  return 1;
}

// --- video ---

NetXVideo::~NetXVideo() { Stop(); }

int NetXVideo::GetVideoType(unsigned int& type, int, void*) {
  std::lock_guard<std::mutex> hold(m_lock);
  type = m_type;
  return 1;
}

int NetXVideo::SetVideoType(unsigned int type, int, void*) {
  // A refused type leaves the stored one in place; 37, the initial value, is the lowest accepted.
  if (type <= 36) return 0;
  std::lock_guard<std::mutex> hold(m_lock);
  m_type = type;
  return 1;
}

void NetXVideo::Stop() {
  RtspGateClient* client = nullptr;
  {
    // The client is taken out under the lock, so two calls at once cannot release it twice. The
    // release comes after the lock is dropped, so a slow close does not hold up GetVideoType.
    std::lock_guard<std::mutex> hold(m_lock);
    client = m_client;
    m_client = nullptr;
    m_current.store(-1);
  }
  if (client != nullptr) g_release(client);  // closes first: no call-back after it
}

int NetXVideo::GetStream(bool on, int stream, void*) {
  if (on) {
    // Opened again at once, the camera's RTSP server may still be closing
    // the session and refuse the new one.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_client != nullptr && m_current.load() == stream && !m_lost.load()) return 1;
  }
  Stop();
  m_lost.store(false);  // the stopped stream calls back no more
  if (!on) return 1;
  // The old stream is already stopped here, so a refused start leaves none running. A negative
  // stream must be caught before the cast, where -1 would become a huge index.
  if (!m_owner->logged_in() || stream < 0) return 0;
  const std::string url = m_owner->session().StreamUri(size_t(stream));
  if (url.empty() || !LoadGate()) return 0;
  RtspGateClient* client = g_create();
  if (client == nullptr) return 0;
  const CONNECT_INFO& info = m_owner->info();
  const std::string user = Field(info.user, sizeof info.user);
  const std::string password = Field(info.password, sizeof info.password);
  // Kept within 1 to 100 seconds: 0 gives 1, 30 stays 30 and 500 gives 100.
  const int timeout_s = int(std::max<uint32_t>(1, std::min<uint32_t>(info.connect_timeout, 100)));
  // Called without m_lock, since it may take the whole timeout. Two starts can therefore both pass
  // Stop before either has stored its client, which is why m_client is checked again below.
  if (client->Open(url.c_str(), user.c_str(), password.c_str(), RTSPGATE_TRANSPORT_TCP, 0, 0,
                   m_owner->relay(), timeout_s) != 1) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifStreamNotOpened>(
                                           m_owner->session().subject(), std::to_string(stream));
    // A client that failed to open still has to be released.
    g_release(client);
    return 0;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_client != nullptr) {
    // Started twice at once: keep the newer one.
    RtspGateClient* old = m_client;
    m_client = client;
    m_current.store(stream);
    g_release(old);
    return 1;
  }
  m_client = client;
  m_current.store(stream);
  return 1;
}

// --- PTZ ---

int NetXPTZ::GetPTZInfo(dome_info_stru& info, int, void*) {
  // Cleared first, so present reads 0 for a camera without PTZ.
  std::memset(&info, 0, sizeof(info));
  if (!m_owner->session().has_ptz()) return 0;
  info.present = 1;
  std::snprintf(info.protocol, sizeof info.protocol, "ONVIF");
  return 1;
}

int NetXPTZ::SetPTZAction(int, int action, int param, void*) {
  if (!m_owner->logged_in()) return 0;
  OnvifSession& s = m_owner->session();
  // The profile on screen when it has PTZ, else the first that has.
  size_t profile = s.profiles().size();
  // Read once, because Stop may set it to -1 from another thread between the checks.
  const int current = m_owner->netx_video().current();
  if (current >= 0 && size_t(current) < s.profiles().size() && s.profiles()[size_t(current)].ptz)
    profile = size_t(current);
  // profiles().size() stands for "none found". With three profiles of which the last alone has
  // PTZ, profile starts at 3 and the loop sets it to 2; when the current profile was taken, the
  // loop does not run.
  for (size_t i = 0; i < s.profiles().size() && profile == s.profiles().size(); ++i)
    if (s.profiles()[i].ptz) profile = i;
  if (profile == s.profiles().size()) return 0;
  const std::string& token = s.profiles()[profile].token;

  // param is a speed for moves but a preset number for the preset actions: 7 moves at 0.6, yet
  // goes to preset "7".
  const double v = PtzVelocity(param);
  double pan = 0, tilt = 0, zoom = 0;
  // Right, up and zooming in are positive. Diagonals drive both axes at the full step: DOWNLEFT at
  // speed 2 gives pan -0.4 and tilt -0.4.
  switch (action) {
    case UP: tilt = v; break;
    case DOWN: tilt = -v; break;
    case LEFT: pan = -v; break;
    case RIGHT: pan = v; break;
    case UPLEFT: pan = -v; tilt = v; break;
    case UPRIGHT: pan = v; tilt = v; break;
    case DOWNLEFT: pan = -v; tilt = -v; break;
    case DOWNRIGHT: pan = v; tilt = -v; break;
    case ZOOMIN: zoom = v; break;
    case ZOOMOUT: zoom = -v; break;
    case PAN_STOP:
    case TILT_STOP:
    case ZOOM_STOP:
    case SLOPE_STOP:
      // The request names no axis, so the four stop actions send the same one.
      return s.Ptz(profile, StopBody(token), "StopResponse") ? 1 : 0;
    case PRESET_GO:
      return s.Ptz(profile, GotoPresetBody(token, std::to_string(param)), "GotoPresetResponse") ? 1 : 0;
    case PRESET_SET:
      return s.Ptz(profile, SetPresetBody(token, std::to_string(param)), "SetPresetResponse") ? 1 : 0;
    case HOME:
      return s.Ptz(profile, GotoHomePositionBody(token), "GotoHomePositionResponse") ? 1 : 0;
    default:
      return 0;  // focus, iris and speed are not ONVIF PTZ requests
  }
  // Reached by the direction and zoom actions alone. The move does not end with this call; a stop
  // action ends it.
  return s.Ptz(profile, ContinuousMoveBody(token, pan, tilt, zoom), "ContinuousMoveResponse") ? 1 : 0;
}

}  // namespace netcamx
