/*
 * Keeps the state of one camera connection: its record and texts, its status flags, its times and
 * the call-back controllers for video, audio and events. A frame passes through the matching
 * controller to the function assigned to it. CreateStreamCBCtrls must run before a function is
 * assigned or a stream enabled, because without controllers those calls do nothing and writes give
 * -1. Texts and the selected stream are guarded by m_text_lock; status, connect time and loop time
 * are atomics, each read on its own.
 */
#include "oxa_AbstractClient.h"

#include <cstdio>
#include <cstring>

#include <glog/logging.h>

#include "Camera_Hash.h"
#include "Whole_Seconds.h"

oxa_AbstractClient::oxa_AbstractClient(Camera_Env& env)
    : m_env(env), m_clock(env.clock), m_connect_time_ns(env.clock.now_ns()) {
  std::memset(&m_connect_data, 0, sizeof(m_connect_data));
}

oxa_AbstractClient::~oxa_AbstractClient() = default;

// Only video wakes the monitor when frames return after a silence. Calling this again replaces the
// controllers, and with them the assigned functions and enable flags.
void oxa_AbstractClient::CreateStreamCBCtrls() {
  m_video_cb = std::make_unique<OXA_Client_CB_Ctrl>(m_clock, &m_env.wake);
  m_audio_cb = std::make_unique<OXA_Client_CB_Ctrl>(m_clock);
  m_event_cb = std::make_unique<OXA_Client_CB_Ctrl>(m_clock);
}

void oxa_AbstractClient::DeleteStreamCBCtrls() {
  // Disabling does not wait for a write in progress, and the pointers have no lock, so the
  // library's call-backs must have ended before this runs.
  for (auto* ctrl : {m_video_cb.get(), m_audio_cb.get(), m_event_cb.get()}) {
    if (ctrl != nullptr) ctrl->EnableStreamCB(false);
  }
  m_video_cb.reset();
  m_audio_cb.reset();
  m_event_cb.reset();
}

void oxa_AbstractClient::SetConnectData(const CameraConnectDataST& data) {
  {
    std::lock_guard<std::mutex> hold(m_text_lock);
    m_connect_data = data;
    m_device_name = ConnectDataText(data.name);
    m_ip_addr = ConnectDataText(data.ip);
  }
  // These run after the lock is released because SetDeviceHwAddress takes it again and std::mutex
  // is not recursive. A reader in between can see the new IP address with the old hardware
  // address.
  SetDeviceType(data.device_type);
  SetDeviceHwAddress(data.mac);
  SetLoopTime(long(data.loop_time));
}

void oxa_AbstractClient::SetLoopTime(long seconds) {
  // A value out of range is replaced, not clamped: 10 and 600 are kept, while 0, 9 and 601 all
  // give kDefaultLoopTime.
  m_loop_time.store(seconds >= 10 && seconds <= 600 ? seconds : kDefaultLoopTime,
                    std::memory_order_relaxed);
}

// --- call-backs ---

bool oxa_AbstractClient::IsVideoStreamCBEnable() {
  return m_video_cb != nullptr && m_video_cb->IsStreamCBEnable();
}

void oxa_AbstractClient::EnableVideoStreamCB(bool enable) {
  if (m_video_cb != nullptr) m_video_cb->EnableStreamCB(enable);
}

int oxa_AbstractClient::WriteVideoStreaming(void* record, uint32_t length) {
  return m_video_cb != nullptr ? m_video_cb->Write(record, length) : -1;
}

// Sends one record through a controller made for this call, so the client's assigned functions,
// need-key-frame flags and times stay untouched. The flag is cleared first because a new
// controller starts with it set, and fn would otherwise be told that a key frame is needed.
int oxa_AbstractClient::WriteManual(void* record, uint32_t length, Stream_Write_CB fn,
                                    void* context) {
  if (fn == nullptr) return -1;
  OXA_Client_CB_Ctrl once(m_clock);
  once.AssignStreamCB(fn, context);
  once.SetNeedKeyFrame(false);
  return once.Write(record, length);
}

int oxa_AbstractClient::WriteManualVideoStreaming(void* record, uint32_t length,
                                                  Stream_Write_CB fn, void* context) {
  return WriteManual(record, length, fn, context);
}

// Waits for a running write to end, so the writer function must not call this on its own client:
// it would wait for itself.
void oxa_AbstractClient::AssignVideoStreamCB(Stream_Write_CB fn, void* context) {
  if (m_video_cb != nullptr) m_video_cb->AssignStreamCB(fn, context);
}

// A controller's time starts at its creation, so a new one counts as running for its first seconds
// even with no frame.
bool oxa_AbstractClient::IsVideoStreamCBRunning() {
  return m_video_cb != nullptr && m_video_cb->IsStreamCBRunning();
}

bool oxa_AbstractClient::IsAudioStreamCBEnable() {
  return m_audio_cb != nullptr && m_audio_cb->IsStreamCBEnable();
}

void oxa_AbstractClient::EnableAudioStreamCB(bool enable) {
  if (m_audio_cb != nullptr) m_audio_cb->EnableStreamCB(enable);
}

int oxa_AbstractClient::WriteAudioStreaming(void* record, uint32_t length) {
  return m_audio_cb != nullptr ? m_audio_cb->Write(record, length) : -1;
}

void oxa_AbstractClient::AssignAudioStreamCB(Stream_Write_CB fn, void* context) {
  if (m_audio_cb != nullptr) m_audio_cb->AssignStreamCB(fn, context);
}

bool oxa_AbstractClient::IsAudioStreamCBRunning() {
  return m_audio_cb != nullptr && m_audio_cb->IsStreamCBRunning();
}

void oxa_AbstractClient::AssignEventStreamCB(Stream_Write_CB fn, void* context) {
  if (m_event_cb != nullptr) m_event_cb->AssignStreamCB(fn, context);
}

int oxa_AbstractClient::WriteEventStreaming(void* record, uint32_t length) {
  return m_event_cb != nullptr ? m_event_cb->Write(record, length) : -1;
}

int oxa_AbstractClient::WriteManualEventStreaming(void* record, uint32_t length,
                                                  Stream_Write_CB fn, void* context) {
  return WriteManual(record, length, fn, context);
}

void oxa_AbstractClient::SkipResolutionCheck(bool skip) {
  m_skip_resolution.store(skip, std::memory_order_relaxed);
}

// Depends on the device type and hardware address, so it has to run after they are set and again
// when they change. Sixteen characters are enough: a 32-bit value has at most eight hex digits.
void oxa_AbstractClient::GenerateDeviceHash() {
  const uint32_t hash = CameraDeviceHash(GetDeviceType(), GetDeviceHwAddress());
  m_device_hash.store(hash, std::memory_order_relaxed);
  char text[16];
  std::snprintf(text, sizeof(text), "%X", hash);
  VLOG(2) << "Camera " << GetIpAddr() << " Hash:" << text;
}

// --- fields ---

CameraConnectDataST oxa_AbstractClient::GetConnectData() const {
  std::lock_guard<std::mutex> hold(m_text_lock);
  return m_connect_data;
}

std::string oxa_AbstractClient::GetDeviceName() const {
  std::lock_guard<std::mutex> hold(m_text_lock);
  return m_device_name;
}

std::string oxa_AbstractClient::GetIpAddr() const {
  std::lock_guard<std::mutex> hold(m_text_lock);
  return m_ip_addr;
}

std::string oxa_AbstractClient::GetDeviceHwAddress() const {
  std::lock_guard<std::mutex> hold(m_text_lock);
  return m_hw_addr;
}

void oxa_AbstractClient::SetDeviceName(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_text_lock);
  m_device_name = name;
}

void oxa_AbstractClient::SetDeviceHwAddress(const uint8_t mac[6]) {
  char text[18];
  std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  SetDeviceHwAddress(std::string(text));
}

void oxa_AbstractClient::SetDeviceHwAddress(const std::string& text) {
  std::lock_guard<std::mutex> hold(m_text_lock);
  m_hw_addr = text;
}

// Rewrites all four flags for a listed status, while one without a case, such as
// CAM_STATUS_RECEIVE_ERROR, changes only the status: coming from CAM_STATUS_CONNECTED, the
// connected flag stays set. Status and flags are separate stores, so a reader can briefly see them
// disagree.
void oxa_AbstractClient::SetStatus(Cam_Conn_Status status) {
  const Cam_Conn_Status before = m_status.exchange(status, std::memory_order_relaxed);
  // The monitor acts on a change at once rather than at its next round.
  const bool changed = before != status;
  bool connecting = false, connected = false, disconnecting = false, disconnected = false;
  switch (status) {
    case CAM_STATUS_IDLE:
      break;
    case CAM_STATUS_CONNECTING:
      connecting = true;
      break;
    case CAM_STATUS_CONNECTED:
    case CAM_STATUS_RESO_ERROR:
    case CAM_STATUS_CODEC_ERROR:
    case CAM_STATUS_VIDEO_LOST:
      connected = true;
      break;
    case CAM_STATUS_DISCONNECTED:
    case CAM_STATUS_LOGIN_FAILED:
    case CAM_STATUS_LOGIN_ERROR:
    case CAM_STATUS_TOO_MANY_USERS:
      disconnected = true;
      break;
    case CAM_STATUS_DISCONNECTING:
      connected = true;
      disconnecting = true;
      break;
    default:
      if (changed) m_env.wake.Notify();
      return;  // the flags stay as they were
  }
  m_connecting.store(connecting, std::memory_order_relaxed);
  m_connected.store(connected, std::memory_order_relaxed);
  m_disconnecting.store(disconnecting, std::memory_order_relaxed);
  m_disconnected.store(disconnected, std::memory_order_relaxed);
  if (changed) m_env.wake.Notify();
}

void oxa_AbstractClient::UpdateConnectTime() {
  m_connect_time_ns.store(m_clock.now_ns(), std::memory_order_relaxed);
}

int64_t oxa_AbstractClient::GetConnectTimeGapFromNow() const {
  return WholeSecondsSince(m_clock, m_connect_time_ns.load(std::memory_order_relaxed));
}

void oxa_AbstractClient::UpdateVideoStreamCBTime() {
  if (m_video_cb != nullptr) m_video_cb->UpdateStreamCBTime();
}

bool oxa_AbstractClient::GetVideoStreamCBTimeNs(int64_t& ns) const {
  if (m_video_cb == nullptr) return false;
  ns = m_video_cb->LastCallbackTimeNs();
  return true;
}

int64_t oxa_AbstractClient::GetVideoStreamCBTimeGapFromNow() const {
  // -1 tells a missing controller from a call-back under a second old, which gives 0.
  return m_video_cb != nullptr ? m_video_cb->SecondsSinceLastCallback() : -1;
}

void oxa_AbstractClient::Set_Select_Stream_Info(int width, int height, const std::string& codec) {
  std::lock_guard<std::mutex> hold(m_text_lock);
  m_select_stream = Brief_Camera_Stream_Info(width, height, codec);
}

Brief_Camera_Stream_Info oxa_AbstractClient::Get_Select_Stream_Info() const {
  std::lock_guard<std::mutex> hold(m_text_lock);
  return m_select_stream;
}

bool oxa_AbstractClient::Is_Over_Max_Stream(int width, int height, const std::string& codec) {
  // A negative size counts as a huge one.
  const uint64_t pixels = Brief_Camera_Stream_Info(width, height, std::string()).pixels();
  const int limit = Get_Max_Stream_Reso_Quality();
  // A negative limit must be caught first: cast to uint64_t it would become huge and let ordinary
  // sizes pass. A size equal to the limit is accepted.
  if (limit < 0 || pixels > uint64_t(limit)) return true;
  std::lock_guard<std::mutex> hold(m_text_lock);
  // Only the first accepted size is kept; later ones do not replace it unless it is set back to 0
  // by 0.
  if (m_select_stream.width == 0 && m_select_stream.height == 0)
    m_select_stream = Brief_Camera_Stream_Info(width, height, codec);
  return false;
}
