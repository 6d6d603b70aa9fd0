/*
 * Wraps the plug-in library of one protocol and holds at most one login on it. Connect logs in,
 * publishes the handle and object under m_object_lock and reads the stream list; Disconnect takes
 * both away again. The other calls borrow the object through object(), and the Held they get keeps
 * Disconnect waiting until they finish. Each checks for a null object, since the connection may be
 * gone by then. The stream list has its own lock, m_list_lock, and is handed out as a copy.
 */
#include "KorIPCamera.h"

#include <cstdio>
#include <cstring>

#include <glog/logging.h>

#include "CIPCamStreamingCallback.h"

KorIPCamera::KorIPCamera(OXA_IPCamProtocols protocol, const std::string& library_path) : m_protocol(protocol) {
  m_lib.LoadDynamicLib(library_path.c_str());
}

KorIPCamera::~KorIPCamera() { Disconnect(); }

bool KorIPCamera::Connect(const CONNECT_INFO& info) {
  // A connection still held is ended first, so no handle is lost.
  Disconnect();
  m_info = info;
  // Forces an end on the host text, which is later printed with %s.
  m_info.host[sizeof(m_info.host) - 1] = '\0';
  IIPCamXObject* camera = nullptr;
  const IPCAMX_HANDLE handle = RunLogin(m_lib, m_info, &camera);
  if (handle == -1 || camera == nullptr) {
    // A login can yield a handle but no object; the handle is ended here since nothing has stored
    // it yet.
    if (handle != -1) m_lib.IPCamXDisconnect(handle);
    return false;
  }
  {
    // The lock covers only the two assignments. GetDeviceInfo and GetDeviceResolution below borrow
    // the object themselves and would block on it if it were still held.
    std::unique_lock<std::shared_mutex> hold(m_object_lock);
    m_handle = handle;
    m_object = camera;
  }
  // Has to be set before the two queries, which return false while not connected. Their results do
  // not decide the login: a camera that gives no stream list is connected with an empty one.
  m_connected.store(true);
  GetDeviceInfo();
  GetDeviceResolution();
  return true;
}

// Can be repeated: with the handle at -1 the plug-in is not called. A method must not call this
// while it has a Held of its own, as it would wait for itself.
void KorIPCamera::Disconnect() {
  // Taken from every caller first (waiting for those that use it), then
  // ended outside the lock: the plug-in's threads may call in meanwhile.
  IPCAMX_HANDLE handle = -1;
  {
    std::unique_lock<std::shared_mutex> hold(m_object_lock);
    handle = m_handle;
    m_handle = -1;
    m_object = nullptr;
  }
  if (handle != -1) m_lib.IPCamXDisconnect(handle);
  // The plug-in calls back no more once IPCamXDisconnect has returned.
  m_streaming_cb.reset();
  m_connected.store(false);
  m_video_on.store(false);
  m_audio_on.store(false);
}

void KorIPCamera::RegisterCallback(oxa_AbstractClient* client) {
  const Held camera = object();
  // While a callback exists a further call changes nothing and the first client stays registered.
  // Disconnect drops the object, so each new connection needs its own registration.
  if (camera == nullptr || m_streaming_cb != nullptr) return;
  m_streaming_cb = std::make_unique<CIPCamStreamingCallback>(client);
  if (m_skip_resolution) m_streaming_cb->DisabledResolutionCheck(true);
  // The plug-in gets a bare pointer; m_streaming_cb stays the owner and must outlive the
  // connection.
  camera->RegCallback(m_streaming_cb.get());
}

bool KorIPCamera::VideoRecv(bool enable) {
  const Held camera = object();
  if (!IsConnected() || camera == nullptr || camera->video == nullptr) return false;
  // Done before the stream starts, so the callback already expects a key frame when the first data
  // comes.
  if (enable && m_streaming_cb != nullptr) m_streaming_cb->NeedFirstKeyFrame();
  // ONVIF streams are opened by the chosen index. On the maker's protocol the number is the
  // login's channel, and the index is applied separately through SetVideoType.
  const int stream = m_protocol == OXA_IPCAM_PROTOCOL_ONVIF ? int(m_stream_no.load())
                                                            : int(m_info.channel);
  const bool ok = camera->video->GetStream(enable, stream, nullptr) != 0;
  m_video_on.store(enable);
  return ok;
}

bool KorIPCamera::AudioRecv(bool enable) {
  const Held camera = object();
  if (!IsConnected() || camera == nullptr) return false;
  // A camera without an audio object still gives true, so C_KOR_IPCAM::Streaming, which needs both
  // results, does not fail for lack of sound.
  if (camera->audio != nullptr) camera->audio->GetStream(enable, 0, nullptr);
  m_audio_on.store(enable);
  return true;
}

bool KorIPCamera::SetVideoType(uint32_t index) { return SetVideoType(object(), index); }

// Works on the caller's Held, because StreamIndex already has one and must not take the shared
// lock a second time on the same thread. The index is unsigned, so a -1 cast to it becomes
// 4294967295 and is refused by the range check.
bool KorIPCamera::SetVideoType(const Held& camera, uint32_t index) {
  if (index > uint32_t(kKorMaxStreamIndex) || camera == nullptr || camera->video == nullptr)
    return false;
  camera->video->SetVideoType(index + kKorFirstVideoType, 0, nullptr);
  VLOG(1) << " Korvane Camera stream. StreamIndex:" << index + kKorFirstVideoType;
  return true;
}

// On ONVIF this is a full switch: going from 0 to 1 closes stream 0, stores 1 and opens 1. The
// return value tells that the switch was carried out, and started whether the new stream opened.
// On the maker's protocol only the video type is set and started is left untouched.
bool KorIPCamera::StreamIndex(uint32_t index, bool* started) {
  const Held camera = object();
  if (!IsConnected() || camera == nullptr) return false;
  if (m_protocol != OXA_IPCAM_PROTOCOL_ONVIF) {
    m_stream_no.store(index);
    return SetVideoType(camera, index);
  }
  if (camera->video == nullptr) return false;
  // Must come before the store, as the old stream is closed by its old number.
  camera->video->GetStream(false, int(m_stream_no.load()), nullptr);
  m_stream_no.store(index);
  const bool opened = camera->video->GetStream(true, int(index), nullptr) != 0;
  if (started != nullptr) *started = opened;
  VLOG(1) << " ONVIF Camera stream. StreamIndex:" << index;
  return true;
}

void KorIPCamera::ReGetKeyFrame() {
  const Held camera = object();
  if (IsConnected() && camera != nullptr && camera->video != nullptr)
    camera->video->ReGetKeyFrame(int(m_stream_no.load()), nullptr);
}

void KorIPCamera::SetBufferMsec(int ms) {
  const Held camera = object();
  if (camera != nullptr && camera->video != nullptr) camera->video->Set_Buffer_Msec(ms);
}

bool KorIPCamera::GetDeviceInfo(device_capabilities2_stru& caps) {
  const Held camera = object();
  if (!IsConnected() || camera == nullptr || camera->connection == nullptr) return false;
  return camera->connection->GetIPCamInfo(caps, nullptr) != 0;
}

bool KorIPCamera::GetDeviceInfo() {
  device_capabilities2_stru scratch;
  std::memset(&scratch, 0, sizeof(scratch));
  return GetDeviceInfo(scratch);
}

bool KorIPCamera::GetDeviceResolution() {
  const Held camera = object();
  if (!IsConnected() || camera == nullptr || camera->connection == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(m_list_lock);
    // Cleared before the camera is asked, so a failed query leaves an empty list and not the
    // streams of an earlier connection.
    m_streams.clear();
  }

  IPCAMX_STREAM_CODEC_INFO codecs;
  std::memset(&codecs, 0, sizeof(codecs));
  if (camera->connection->Extend(IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, &codecs, nullptr) == 0) {
    std::printf("#### Don't Support Extend IPCAMX_EXTEND_GET_STREAM_CODEC_INFO\n");
    return false;
  }
  // The count is the block's first byte; the block has room for 8 streams.
  uint32_t count = codecs.stream_count;
  if (count > kMaxCameraStreams) {
    LOG(WARNING) << m_info.host << " reports " << count << " streams, reading "
                 << kMaxCameraStreams;
    // Keeps the loop within the block's room: a report of 12 reads streams 0 to 7.
    count = kMaxCameraStreams;
  }

  std::vector<camera_resolution_stru> list;
  for (uint32_t i = 0; i < count; ++i) {
    IPCAMX_GET_RESO2_PARAM record;
    std::memset(&record, 0, sizeof(record));
    record.stream_index = uint16_t(i);
    // One stream that gives no answer does not end the reading: three reported with one failing
    // leave two in the list.
    if (camera->connection->Extend(IPCAMX_EXTEND_GET_RESO2, &record, nullptr) == 0) continue;
    const camera_resolution_stru& reso = record.reso;
    std::printf("%s Stream Index %d, Res (%d, %d), Codec %d\n", m_info.host, int(i),
                int(reso.width), int(reso.height), int(reso.codec));
    LOG(INFO) << m_info.host << " Current Stream(" << i << ") "
              << "Codec Type(" << int(reso.codec) << ") "
              << "Res(" << reso.width << "x" << reso.height << ") "
              << "FrameRate(" << reso.frame_rate << ").";
    list.push_back(reso);
  }
  VLOG(1) << "The camera " << m_info.host << " has " << list.size() << " stream.";
  // The list is built aside and moved in at once, so the slow camera queries run without this lock
  // and a reader sees either an empty or a finished list.
  std::lock_guard<std::mutex> hold(m_list_lock);
  m_streams = std::move(list);
  return true;
}

void KorIPCamera::GetCameraResolution(std::vector<camera_resolution_stru>* list) {
  if (list == nullptr) return;
  std::lock_guard<std::mutex> hold(m_list_lock);
  *list = m_streams;
}

bool KorIPCamera::PTZSupport() {
  const Held camera = object();
  return camera != nullptr && IsConnected() && camera->ptz != nullptr;
}

int KorIPCamera::PTZAction(int action, int param) {
  const Held camera = object();
  // 0 is also the answer when there is no connection or no PTZ object.
  if (camera == nullptr || !IsConnected() || camera->ptz == nullptr) return 0;
  return camera->ptz->SetPTZAction(0, action, param, nullptr);
}
