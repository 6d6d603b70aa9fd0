/*
 * Answers questions about a camera by passing them on to the inner client, m_inner. While that
 * pointer is null, each query gives a fixed fallback and commands do nothing, so callers need no
 * null check of their own. The stream mode and the camera name come from m_data, the wrapper's own
 * record, whether or not there is an inner client.
 */
#include "OXA_Cam_Connect_Client.h"

#include "oxa_AbstractClient.h"

OXA_Cam_Connect_Client::OXA_Cam_Connect_Client(const CameraConnectDataST& data) : m_data(data) {}

OXA_Cam_Connect_Client::~OXA_Cam_Connect_Client() = default;

// Each function goes in together with its own context, since the call-back is handed that pointer.
// A null client is skipped.
void OXA_Cam_Connect_Client::assign_pairs(oxa_AbstractClient* client, const Stream_CB_Pair& video,
                                          const Stream_CB_Pair& audio,
                                          const Stream_CB_Pair& event) {
  if (client == nullptr) return;
  client->AssignVideoStreamCB(video.fn, video.context);
  client->AssignAudioStreamCB(audio.fn, audio.context);
  client->AssignEventStreamCB(event.fn, event.context);
}

Cam_Conn_Status OXA_Cam_Connect_Client::fail_status(SELECT_STREAM_FAIL_REASON reason) {
  // Reasons 1, 2 and 3 are codec failures, also for a dual selection that
  // found no main stream because every stream failed on its codec.
  switch (reason) {
    case SELECT_STREAM_INVALID_CODEC:
    case SELECT_STREAM_DUAL_NO_FIT_CODEC:
    case SELECT_STREAM_DUAL_NO_SUB_CODEC:
      return CAM_STATUS_CODEC_ERROR;
    // Every other reason counts as a resolution failure, so a new codec reason needs its own case
    // above or it is reported as 0xC007 instead of 0xC008.
    default:
      return CAM_STATUS_RESO_ERROR;
  }
}

// The inner client's copy of the record wins over m_data, so the two can differ once that client
// is given another record.
CameraConnectDataST OXA_Cam_Connect_Client::GetConnectData() {
  return m_inner != nullptr ? m_inner->GetConnectData() : m_data;
}

uint32_t OXA_Cam_Connect_Client::GetStreamMode() { return m_data.stream_mode; }

int OXA_Cam_Connect_Client::GetTotalStream() {
  return m_inner != nullptr ? m_inner->GetTotalStream() : 0;
}

// Without an inner client the result is false and width, height and codec keep what the caller had
// in them.
bool OXA_Cam_Connect_Client::GetStreamReso(int index, int& width, int& height,
                                           std::string& codec) {
  return m_inner != nullptr && m_inner->GetStreamReso(index, width, height, codec);
}

void OXA_Cam_Connect_Client::ReGetKeyFrame() {
  if (m_inner != nullptr) m_inner->ReGetKeyFrame();
}

// Taken from the record, so the name is there before a client exists; GetDeviceName asks the
// client and is empty without one.
std::string OXA_Cam_Connect_Client::GetCameraName() { return ConnectDataText(m_data.name); }

std::string OXA_Cam_Connect_Client::GetDeviceName() {
  return m_inner != nullptr ? m_inner->GetDeviceName() : std::string();
}

std::string OXA_Cam_Connect_Client::GetIpAddr() {
  return m_inner != nullptr ? m_inner->GetIpAddr() : std::string("0.0.0.0");
}

std::string OXA_Cam_Connect_Client::GetDeviceHwAddress() {
  return m_inner != nullptr ? m_inner->GetDeviceHwAddress() : std::string("FF:FF:FF:FF:FF:FF");
}

uint32_t OXA_Cam_Connect_Client::GetDeviceType() {
  return m_inner != nullptr ? m_inner->GetDeviceType() : 0;
}

uint32_t OXA_Cam_Connect_Client::GetDeviceHashValue() {
  return m_inner != nullptr ? m_inner->GetDeviceHashValue() : 0;
}

long OXA_Cam_Connect_Client::GetLoopTime() {
  return m_inner != nullptr ? m_inner->GetLoopTime() : kNoClientLoopTime;
}

int64_t OXA_Cam_Connect_Client::GetConnectTimeGapFromNow() {
  return m_inner != nullptr ? m_inner->GetConnectTimeGapFromNow() : 0;
}

// Without an inner client the gap is 0, and a client without a video control gives -1. Neither
// makes the 30 s no-video rule due: 0 is not more than 30, and a negative gap is never due.
int64_t OXA_Cam_Connect_Client::GetVideoStreamCBTimeGapFromNow() {
  return m_inner != nullptr ? m_inner->GetVideoStreamCBTimeGapFromNow() : 0;
}

// False leaves ns untouched, so the caller must test the result before using the time.
bool OXA_Cam_Connect_Client::GetConnectTimeNs(int64_t& ns) {
  if (m_inner == nullptr) return false;
  ns = m_inner->GetConnectTimeNs();
  return true;
}

bool OXA_Cam_Connect_Client::GetVideoStreamCBTimeNs(int64_t& ns) {
  return m_inner != nullptr && m_inner->GetVideoStreamCBTimeNs(ns);
}

// The fallback is the common 30 s limit, which is due from a gap of 31 whole seconds on.
Time_Rule OXA_Cam_Connect_Client::NoVideoRule() {
  return m_inner != nullptr ? m_inner->NoVideoRule() : oxa_AbstractClient::kNoVideo;
}

bool OXA_Cam_Connect_Client::IsFisheyeResolution() {
  return m_inner != nullptr && m_inner->IsFisheyeResolution();
}

bool OXA_Cam_Connect_Client::SupportPTZ() { return m_inner != nullptr && m_inner->SupportPTZ(); }

void OXA_Cam_Connect_Client::ActionPTZ(PTZ_CONTROL_TYPE action, int speed) {
  if (m_inner != nullptr) m_inner->ActionPTZ(action, speed);
}

// Idle without an inner client, and the four state flags below are then all false, is_disconnected
// included, so a false there does not mean a connection exists.
Cam_Conn_Status OXA_Cam_Connect_Client::GetStatus() {
  return m_inner != nullptr ? m_inner->GetStatus() : CAM_STATUS_IDLE;
}

bool OXA_Cam_Connect_Client::is_connecting() {
  return m_inner != nullptr && m_inner->is_connecting();
}

bool OXA_Cam_Connect_Client::is_connected() { return m_inner != nullptr && m_inner->is_connected(); }

bool OXA_Cam_Connect_Client::is_disconnecting() {
  return m_inner != nullptr && m_inner->is_disconnecting();
}

bool OXA_Cam_Connect_Client::is_disconnected() {
  return m_inner != nullptr && m_inner->is_disconnected();
}

// Reads the streaming flag stored through set_streaming, which says that video is wanted and not
// that frames arrive.
bool OXA_Cam_Connect_Client::IsVideoStreamCBShouldRunning() {
  return m_inner != nullptr && m_inner->is_streaming();
}

bool OXA_Cam_Connect_Client::IsVideoStreamCBEnable() {
  return m_inner != nullptr && m_inner->IsVideoStreamCBEnable();
}

bool OXA_Cam_Connect_Client::IsVideoStreamCBRunning() {
  return m_inner != nullptr && m_inner->IsVideoStreamCBRunning();
}

bool OXA_Cam_Connect_Client::IsAudioStreamCBRunning() {
  return m_inner != nullptr && m_inner->IsAudioStreamCBRunning();
}
