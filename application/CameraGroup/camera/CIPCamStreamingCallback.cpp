/*
 * Carries a camera library's calls into one camera client. A video frame passes the codec and size
 * check, then the key-frame gate, then the filter, and leaves through the client's video writer;
 * audio goes straight to its writer. Status events become client statuses through STA_Status,
 * which also shuts the gate when the client is not connected, so an event can hold back the video
 * that follows it.
 */
#include "CIPCamStreamingCallback.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <glog/logging.h>

#include "H264_filter.h"
#include "oxa_AbstractClient.h"

namespace {

uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Builds the value from little-endian bytes whatever the host's order or the pointer's alignment:
// 02 01 00 00 gives 0x0102, or 258. Widening before the shift keeps a top byte of 0x80 or more out
// of the sign bit of an int.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Status ids of the camera library beyond those named in its header.
constexpr uint32_t kStaReceiveErrorA = 0x8003;
constexpr uint32_t kStaReceiveErrorB = 0x80F7;
constexpr uint32_t kStaVideoReceiveError = 0xC000;

}  // namespace

CIPCamStreamingCallback::CIPCamStreamingCallback(oxa_AbstractClient* client) : m_client(client) {}

CIPCamStreamingCallback::~CIPCamStreamingCallback() = default;

bool CIPCamStreamingCallback::IsStreamValid(tagVR_CODE_CALLBACK_INFO* info) {
  const uint32_t fourcc = info->header.biCompression;
  std::string codec;
  if (fourcc == IPCamXFourCC('K', 'A', 'V', 'C') || fourcc == IPCamXFourCC('X', '2', '6', '4'))
    codec = "H264";
  else if (fourcc == IPCamXFourCC('H', 'E', 'V', 'C'))
    codec = "HEVC";
  if (codec.empty()) {
    STA_Status(CAM_STATUS_CODEC_ERROR);
    return false;
  }
  // Besides checking, this call stores the first accepted size as the client's selected stream
  // when none is set, so it has a side effect even on success.
  if (m_client->Is_Over_Max_Stream(info->header.biWidth, info->header.biHeight, codec)) {
    STA_Status(CAM_STATUS_RESO_ERROR);
    return false;
  }
  return true;
}

int CIPCamStreamingCallback::VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void*) {
  if (m_client == nullptr || info == nullptr || !m_client->IsVideoStreamCBEnable()) return 0;
  if (info->data == nullptr || info->length > uint32_t(INT32_MAX)) return 0;
  if (!IsStreamValid(info)) return 0;
  // Runs after the validity check, so a key frame with a refused codec or size cannot open the
  // gate. Once open, it stays open until STA_Status finds the client not connected.
  if (!m_key_frame_seen.load()) {
    if (info->key_frame == 0) return 0;
    m_key_frame_seen.store(true);
  }

  // The camera library's buffer is ours to change during the call.
  unsigned char* data = const_cast<unsigned char*>(info->data);
  int length = 0;
  {
    H264_filter filter;
    unsigned char* start = filter.data_remove_264(data, int(info->length), info->header.biWidth,
                                                  info->header.biHeight, &length,
                                                  int(info->key_frame));
    // The filtered start and length go into a copy; the library's own record keeps its pointer and
    // length.
    tagVR_CODE_CALLBACK_INFO frame = *info;
    frame.data = start;
    frame.length = uint32_t(length);
    m_client->WriteVideoStreaming(&frame, uint32_t(length));
  }
  // Counts as a call-back even if the writer refused the frame, as its result is not looked at.
  m_client->UpdateVideoStreamCBTime();
  return 0;
}

int CIPCamStreamingCallback::AudioRawCallback(tagVR_AUD_CALLBACK_INFO* info, void*) {
  if (m_client == nullptr || info == nullptr || !m_client->IsAudioStreamCBEnable()) return 0;
  if (info->data == nullptr) return 0;
  m_client->WriteAudioStreaming(info, info->length);
  return 0;
}

int CIPCamStreamingCallback::EventCallback(tagVR_STA_CALLBACK_INFO* info, void*) {
  if (m_client == nullptr || info == nullptr) return 0;
  const uint8_t* message = info->message;
  // A null message counts as 0 bytes, whatever length the library gave.
  const uint32_t length = message != nullptr ? info->length : 0;
  switch (info->status) {
    case IPCAMX_STA_VIDEO_LOST:
      if (message != nullptr) {
        if (length < kVideoLostMessageLength) {
          LOG(WARNING) << m_client->GetIpAddr() << " video-lost message of " << length
                       << " bytes ignored";
          return 0;
        }
        const uint16_t camera = ReadU16(message + 16);
        const uint16_t lost = ReadU16(message + 18);
        // The camera number has 16 bits, so the channel is cut to match: 0x10002 compares as 2. A
        // flag of 0 reports no loss and is dropped.
        if (lost == 0 || camera != uint16_t(info->channel)) return 0;
        std::printf("NVR: VIDEO LOST num %ld camera_no %u video_lost %u\n", long(info->channel),
                    unsigned(camera), unsigned(lost));
        std::printf("Video Lost! Cam(%d) ip:%s\n", int(camera) + 1,
                    m_client->GetIpAddr().c_str());
      } else {
        std::printf("NVR: VIDEO LOST\n");
      }
      STA_Status(IPCAMX_STA_VIDEO_LOST);
      break;
    case IPCAMX_STA_VIDEO_RESUME:
      if (message != nullptr) {
        if (length < kVideoLostMessageLength) {
          LOG(WARNING) << m_client->GetIpAddr() << " video-resume message of " << length
                       << " bytes ignored";
          return 0;
        }
        const uint16_t camera = ReadU16(message + 16);
        const uint16_t lost = ReadU16(message + 18);
        if (camera != uint16_t(info->channel)) return 0;
        STA_Status(IPCAMX_STA_VIDEO_RESUME);
        std::printf("NVR: VIDEO RESUME num %ld camera_no %u video_lost %u\n",
                    long(info->channel), unsigned(camera), unsigned(lost));
      } else {
        STA_Status(IPCAMX_STA_VIDEO_RESUME);
        std::printf("NVR: VIDEO RESUME\n");
      }
      break;
    case IPCAMX_STA_EVENT_DATA: {
      if (message == nullptr || length < kEventDataMessageLength) {
        LOG(WARNING) << m_client->GetIpAddr() << " event message of " << length
                     << " bytes ignored";
        return 0;
      }
      if (ReadU32(message + 28) == m_client->GetConnectData().camera_index)
        m_client->WriteEventStreaming(info, length);
      break;
    }
    // STA_Status has no case for this id, so it is passed on as the receive error it knows.
    case kStaVideoReceiveError:
      std::printf("STA_VIDEO_RECEIVE_ERROR\n");
      STA_Status(IPCAMX_STA_RECEIVE_ERROR);
      break;
    case kStaReceiveErrorA:
    case IPCAMX_STA_RECEIVE_ERROR:
    case kStaReceiveErrorB:
      STA_Status(IPCAMX_STA_RECEIVE_ERROR);
      break;
    default:
      break;
  }
  return 0;
}

void CIPCamStreamingCallback::STA_Status(int code) {
  if (m_client == nullptr) return;
  switch (code) {
    case IPCAMX_STA_VIDEO_LOST:
      m_client->SetStatus(CAM_STATUS_VIDEO_LOST);
      break;
    case IPCAMX_STA_VIDEO_RESUME:
      m_client->SetStatus(CAM_STATUS_CONNECTED);
      break;
    case IPCAMX_STA_RECEIVE_ERROR:
      m_client->SetStatus(CAM_STATUS_RECEIVE_ERROR);
      break;
    case CAM_STATUS_CONNECTED:
    case CAM_STATUS_RESO_ERROR:
    case CAM_STATUS_CODEC_ERROR:
      m_client->SetStatus(Cam_Conn_Status(code));
      break;
    default:
      break;
  }
  // Reads the status back instead of judging by the code, so a code ignored above also shuts the
  // gate if the client is not connected.
  if (m_client->GetStatus() != CAM_STATUS_CONNECTED) m_key_frame_seen.store(false);
}
