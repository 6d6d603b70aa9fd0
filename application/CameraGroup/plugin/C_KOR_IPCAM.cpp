/*
 * Runs one camera over a KorIPCamera and keeps what callers ask about it: its status, stream
 * table, chosen stream, fisheye flag and last PTZ action. SetConnectData fills m_info, the login
 * block, and has to come before PreConnect or Connect. Both go through Login, which connects,
 * fills the table from the camera's stream list, registers the callback and sets the resulting
 * status last. SetStreamIndex then picks a table entry and Streaming turns video and audio on or
 * off, until Disconnect empties the table and forgets the choice. m_table is used under
 * m_table_lock; the chosen index and the flags are atomics.
 */
#include "C_KOR_IPCAM.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include <glog/logging.h>

#include "Camera_Failure.h"
#include "KorUserAccount.h"
#include "viewer_settings.h"

namespace {

// The result is terminated for every input: the field is zeroed and at most N - 1 bytes are
// copied. text_width bounds the read, so a source that fills its width without a terminator is not
// overrun; 16 such bytes copied into a field of 8 give 7 characters and a zero.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t text_width) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(N - 1, strnlen(text, text_width)));
}

constexpr uint32_t kViewerConnectTimeoutS = 10;
constexpr uint32_t kViewerSendTimeoutMs = 10000;
constexpr uint32_t kViewerRecvTimeoutMs = 45000;
constexpr int kMinBufferMsec = 200;

}  // namespace

C_KOR_IPCAM::C_KOR_IPCAM(OXA_IPCamProtocols protocol, Camera_Env& env)
    : oxa_AbstractClient(env),
      m_protocol(protocol),
      m_camera(std::make_unique<KorIPCamera>(protocol, IPCamPluginPath(env.paths, protocol))) {
  // One text serves as both user and password until SetConnectData replaces them.
  const char* account = ViewerDefaultCameraAccount();
  CopyField(m_info.user, account, sizeof(m_info.user));
  CopyField(m_info.password, account, sizeof(m_info.password));
  std::memset(&m_caps, 0, sizeof(m_caps));
  SetStatus(CAM_STATUS_IDLE);
  CreateStreamCBCtrls();
}

// The order matters: the connection ends first, so the plug-in is done calling back before the
// callback controls are deleted. Disconnect returns early when there is no connection, which is
// why the table is cleared here as well.
C_KOR_IPCAM::~C_KOR_IPCAM() {
  Disconnect();
  DeleteStreamCBCtrls();
  {
    std::lock_guard<std::mutex> hold(m_table_lock);
    m_table.clear();
  }
  m_camera.reset();
}

// Takes effect at the next login. A connection already up goes on with the copy that
// KorIPCamera::Connect took.
void C_KOR_IPCAM::SetConnectData(const CameraConnectDataST& data) {
  CopyField(m_info.host, data.ip, sizeof(data.ip));
  m_info.cmd_port = data.port;
  m_info.reserved0 = 0;
  m_info.channel = data.camera_index;
  CopyField(m_info.user, data.user, sizeof(data.user));
  CopyField(m_info.password, data.password, sizeof(data.password));
  std::memset(m_info.reserved1, 0, sizeof(m_info.reserved1));
  m_info.login_flag = 1;
  m_info.reserved2 = 0x4000;
  m_info.reserved3 = 15000;
  m_info.connect_timeout = kViewerConnectTimeoutS;
  m_info.send_timeout = kViewerSendTimeoutMs;
  m_info.recv_timeout = kViewerRecvTimeoutMs;
  std::memset(m_info.reserved4, 0, sizeof(m_info.reserved4));
  std::memset(m_info.reserved5, 0, sizeof(m_info.reserved5));
  std::memset(m_info.reserved6, 0, sizeof(m_info.reserved6));
  oxa_AbstractClient::SetConnectData(data);
}

// The default doubles as a marker for "no status of its own": 10 and unlisted values such as 5 end
// there, and both Login and UpdateAccountAndLogin compare with it.
Cam_Conn_Status C_KOR_IPCAM::LoginStatus(int result) {
  switch (result) {
    case 0:
      return CAM_STATUS_CONNECTED;
    case 1:
      return CAM_STATUS_DISCONNECTED;
    case 2:
      return CAM_STATUS_LOGIN_FAILED;
    case 3:
      return CAM_STATUS_LOGIN_ERROR;
    case 8:
      return CAM_STATUS_TOO_MANY_USERS;
    default:
      return CAM_STATUS_CONNECTING;
  }
}

oxa::CameraAddress C_KOR_IPCAM::FailureSubject() {
  return oxa::CameraSubject(GetIpAddr(), m_info.cmd_port, m_protocol == OXA_IPCAM_PROTOCOL_ONVIF);
}

int C_KOR_IPCAM::UpdateAccountAndLogin() {
  constexpr int kLoginFailed = 2;
  bool updated = false;
  // A plug-in that cannot be loaded counts the same as a refused update: the exception is logged,
  // updated stays false and the caller gets 2.
  try {
    KorUserAccount account(IPCamPluginPath(env().paths, OXA_IPCAM_PROTOCOL_KOR));
    updated = account.SetAccount(m_info);
  } catch (const std::exception& e) {
    LOG(ERROR) << GetIpAddr() << " account update: " << e.what();
  }
  if (!updated) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kFactoryAccount>(FailureSubject());
    return kLoginFailed;
  }
  m_camera->Connect(m_info);
  const int result = m_camera->GetLoginResult();
  // A result without a status is turned into 2, so the client does not stay in connecting. A
  // second 10, for example, is logged and returned as 2, while 3 goes back as it is.
  if (LoginStatus(result) == CAM_STATUS_CONNECTING) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kAccountUpdate>(FailureSubject(),
                                           std::to_string(result));
    return kLoginFailed;
  }
  return result;
}

void C_KOR_IPCAM::Login(bool select_stream) {
  SetStatus(CAM_STATUS_CONNECTING);
  int result = m_camera->Connect(m_info) ? kLoginOk : m_camera->GetLoginResult();
  if (result == kLoginFactoryAccount) {
    VLOG(1) << "Try to update default username & password.";
    result = UpdateAccountAndLogin();
  }
  // Counts from the end of the attempt, with the account update included, whether or not the login
  // worked.
  UpdateConnectTime();

  if (result == kLoginOk) {
    SYSLOG(INFO) << GetIpAddr() << " Login Success.";
    GetCameraDeviceCapabilities();
    GetCameraResolutionAndCodec();
    // Has to precede RegisterCallback, which reads the setting only while it makes the callback
    // object.
    m_camera->SkipResolutionCheck(skip_resolution_check());
    m_camera->RegisterCallback(this);
    const int delay = GetFrameDelayTime();
    // A delay under 200 leaves the plug-in's own buffering alone: 199 is not passed on, 200 is.
    // ONVIF cameras are left out altogether.
    if (m_protocol == OXA_IPCAM_PROTOCOL_KOR && delay >= kMinBufferMsec)
      m_camera->SetBufferMsec(delay);
    if (select_stream) {
      const int index = GetStreamIndex();
      bool known = false;
      {
        std::lock_guard<std::mutex> hold(m_table_lock);
        // The index may have been stored before the login, when there was no table to check it
        // against. With two streams, 0 and 1 are known and 2 is not. The lock is released before
        // StreamIndex, so the plug-in is not called under it.
        known = index != -1 && m_table.count(uint32_t(index)) != 0;
      }
      if (known) {
        m_camera->StreamIndex(uint32_t(index));
        VLOG(2) << GetIpAddr() << " in used streaming index " << index;
      }
    }
  }

  const Cam_Conn_Status status = LoginStatus(result);
  // Set only now, so the table is filled and the callback registered by the time the status reads
  // connected.
  if (status != CAM_STATUS_CONNECTING) SetStatus(status);
}

int C_KOR_IPCAM::PreConnect() {
  Login(false);
  return 0;
}

// The 1 says nothing about the login; the outcome is in the status. After a failed login Streaming
// finds no connection and returns false by itself.
int C_KOR_IPCAM::Connect() {
  Login(true);
  if (IsVideoStreamCBEnable()) Streaming(true);
  return 1;
}

int C_KOR_IPCAM::Disconnect() {
  if (!m_camera || !m_camera->IsConnected()) return 0;
  SetStatus(CAM_STATUS_DISCONNECTING);
  {
    std::lock_guard<std::mutex> hold(m_table_lock);
    // Emptied while the connection is still up, so that a SetStreamIndex arriving meanwhile finds
    // no entry and is refused.
    m_table.clear();
  }
  m_camera->Disconnect();
  // The choice does not outlive the connection: a new SetStreamIndex is needed before Streaming
  // works again.
  m_stream_index.store(-1);
  set_streaming(false);
  m_fisheye.store(false);
  SetStatus(CAM_STATUS_DISCONNECTED);
  return 0;
}

void C_KOR_IPCAM::GetCameraDeviceCapabilities() {
  if (!m_camera->GetDeviceInfo(m_caps)) return;
  // A type already known is not lost to a report of 0: with 5 known, 0 keeps 5 and 7 replaces it.
  if (GetDeviceType() == 0 || m_caps.device_type != 0) SetDeviceType(m_caps.device_type);
  SetDeviceName(std::string(m_caps.device_name,
                            strnlen(m_caps.device_name, sizeof(m_caps.device_name))));
  m_fisheye.store(m_caps.fisheye != 0);
  // 0 means no hash yet. The address is set first because the hash is made afterwards, and once
  // there is a hash later logins keep both.
  if (GetDeviceHashValue() == 0) {
    SetDeviceHwAddress(m_caps.mac);
    GenerateDeviceHash();
  }
}

void C_KOR_IPCAM::GetCameraResolutionAndCodec() {
  std::vector<camera_resolution_stru> list;
  m_camera->GetCameraResolution(&list);
  for (size_t i = 0; i < list.size(); ++i) {
    CameraResolutionStru entry;
    entry.reso = list[i];
    entry.size_valid = IsValidResolution(list[i].width, list[i].height);
    entry.codec_valid = list[i].codec == CAMERA_CODEC_H264 || list[i].codec == CAMERA_CODEC_H265;
    entry.usable = entry.size_valid && entry.codec_valid;
    entry.stream_no = uint32_t(i);
    size_t count;
    {
      std::lock_guard<std::mutex> hold(m_table_lock);
      // Unusable streams are entered too, with their ratings, so GetTotalStream counts them. The
      // lock is taken per entry, and a reader during a login can see part of the table.
      m_table[uint32_t(i)] = entry;
      count = m_table.size();
    }
    VLOG(1) << "Camera " << GetIpAddr() << " Resolution (" << entry.size_valid
            << ") X:" << list[i].width << " Y:" << list[i].height << " Codec ("
            << entry.codec_valid << ") streamIndex:" << i << " size:" << count;
  }
}

int C_KOR_IPCAM::GetTotalStream() {
  std::lock_guard<std::mutex> hold(m_table_lock);
  return int(m_table.size());
}

bool C_KOR_IPCAM::GetStreamReso(int index, int& width, int& height, std::string& codec) {
  // -1, for no stream chosen, must be refused before the cast to unsigned. Width, height and codec
  // are written only when the entry exists.
  if (index < 0) return false;
  std::lock_guard<std::mutex> hold(m_table_lock);
  auto it = m_table.find(uint32_t(index));
  if (it == m_table.end()) return false;
  width = it->second.reso.width;
  height = it->second.reso.height;
  switch (it->second.reso.codec) {
    case 0:
    case CAMERA_CODEC_H264:
      codec = "H264";
      break;
    case CAMERA_CODEC_H265:
      codec = "HEVC";
      break;
    default:
      break;  // left as it was
  }
  return true;
}

// Without a connection the index is stored unchecked, -1 included, and Login compares it with the
// table later. With a connection an index outside the table is refused and the old choice stays.
bool C_KOR_IPCAM::SetStreamIndex(int index) {
  if (!m_camera->IsConnected()) {
    m_stream_index.store(index);
    return true;
  }
  {
    std::lock_guard<std::mutex> hold(m_table_lock);
    if (index < 0 || m_table.count(uint32_t(index)) == 0) return false;
  }
  m_stream_index.store(index);
  int width = 0, height = 0;
  std::string codec;
  if (GetStreamReso(index, width, height, codec)) Set_Select_Stream_Info(width, height, codec);
  // Starts as true because StreamIndex writes it only on its ONVIF path; otherwise a switch on the
  // maker's protocol would look like a failed start.
  bool started = true;
  const bool selected = m_camera->StreamIndex(uint32_t(index), &started);
  // A switch while streaming has no later start that would tell.
  if (!started && is_streaming()) StreamNotOpened();
  return selected;
}

bool C_KOR_IPCAM::Streaming(bool enable) {
  if (!m_camera->IsConnected() || GetStreamIndex() == -1) return false;
  // Asking for the present state is a success and does not reach the plug-in.
  if (is_streaming() == enable) return true;
  UpdateVideoStreamCBTime();
  set_streaming(enable);
  // Both calls are made before the results are combined, so audio is still switched when video
  // fails.
  const bool video = StreamVideo(enable);
  const bool audio = StreamAudio(enable);
  if (enable && !video) StreamNotOpened();
  return video && audio;
}

void C_KOR_IPCAM::StreamNotOpened() {
  // The maker's plug-in streams over the connection of its login and tells
  // of a loss by its status events.
  if (m_protocol != OXA_IPCAM_PROTOCOL_ONVIF || !is_connected() || is_disconnecting()) return;
  SetStatus(CAM_STATUS_RECEIVE_ERROR);
}

bool C_KOR_IPCAM::StreamVideo(bool enable) { return m_camera->VideoRecv(enable); }

bool C_KOR_IPCAM::StreamAudio(bool enable) { return m_camera->AudioRecv(enable); }

void C_KOR_IPCAM::ReGetKeyFrame() {
  if (m_camera->IsConnected()) m_camera->ReGetKeyFrame();
}

bool C_KOR_IPCAM::IsFisheyeResolution() {
  // For the maker's protocol the answer is the flag read at login, and false again after
  // Disconnect.
  if (m_protocol == OXA_IPCAM_PROTOCOL_ONVIF) return oxa_AbstractClient::IsFisheyeResolution();
  return m_fisheye.load();
}

bool C_KOR_IPCAM::SupportPTZ() { return m_camera && m_camera->PTZSupport(); }

void C_KOR_IPCAM::ActionPTZ(PTZ_CONTROL_TYPE action, int speed) {
  if (!SupportPTZ()) return;
  // A repeat of the last action and speed is dropped. The stored pair starts as PAN_STOP and 0, so
  // a first stop at speed 0 sends nothing.
  if (m_ptz_action.load() == action && m_ptz_speed.load() == speed) return;
  int param = 0;
  switch (action) {
    case UP:
    case DOWN:
    case LEFT:
    case RIGHT:
    case ZOOMIN:
    case ZOOMOUT:
    case DOWNLEFT:
    case DOWNRIGHT:
    case UPLEFT:
    case UPRIGHT:
      param = speed;
      break;
    // Actions not listed go out with 0, yet the speed asked for is what gets stored for the next
    // comparison.
    default:
      break;
  }
  m_camera->PTZAction(action, param);
  m_ptz_action.store(action);
  m_ptz_speed.store(speed);
}

void C_KOR_IPCAM::SkipResolutionCheck(bool skip) { oxa_AbstractClient::SkipResolutionCheck(skip); }

bool C_KOR_IPCAM::IsValidResolution(uint32_t width, uint32_t height) {
  return env().resolution_lists.IsValidResolution(GetIpAddr(), width, height);
}
