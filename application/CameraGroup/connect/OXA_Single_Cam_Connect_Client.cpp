/*
 * Takes a single camera stream from probe to running video, one stage per call to Connect. An idle
 * client is probed on its queue thread; a connected one without a stream index gets one according
 * to the protocol, and streaming is queued if its video callback is enabled. Disconnect resets the
 * index, so that a later connection chooses again.
 */
#include "OXA_Single_Cam_Connect_Client.h"

#include "oxa_AbstractClient.h"

OXA_Single_Cam_Connect_Client::OXA_Single_Cam_Connect_Client(const CameraConnectDataST& data,
                                                             Camera_Env& env,
                                                             Camera_Client_Factory factory)
    : OXA_Cam_Connect_Client(data) {
  m_stream = std::make_unique<OXA_Cam_Stream_Client>(&m_data, env, factory);
  m_inner = m_stream->get_client();
  // The ranking is fixed here for the life of the object.
  if (m_data.stream_mode == kStreamModeLowQuality)
    m_selector = std::make_unique<Single_Low_Quality_Stream>(env.division);
  else
    m_selector = std::make_unique<Single_Best_Stream>(env.division);
}

OXA_Single_Cam_Connect_Client::~OXA_Single_Cam_Connect_Client() {
  // Cleared first, since it points at the client that m_stream owns and is about to destroy.
  m_inner = nullptr;
  m_stream.reset();
}

void OXA_Single_Cam_Connect_Client::reset_stream_index() {
  if (m_stream) m_stream->reset_stream_index();
}

bool OXA_Single_Cam_Connect_Client::set_stream_index(int which, int index) {
  if (which != 0 || !m_stream) return false;
  return m_stream->set_stream_index(index);
}

bool OXA_Single_Cam_Connect_Client::Connect(int channel) {
  oxa_AbstractClient* client = m_inner;
  if (client == nullptr || client->is_connecting()) return true;
  if (!client->is_connected()) {
    if (client->GetStatus() == CAM_STATUS_IDLE) {
      // The writers must be in place before the probe is queued, as it runs on another thread.
      assign_pairs(client, m_video, m_audio, m_event);
      m_stream->PreConnect();
    }
    m_reason = SELECT_STREAM_NONE_YET;
    return true;
  }
  // Resets act on the client's own index, so that is the one asked.
  if (client->GetStreamIndex() != -1) return true;

  int limit = 0;
  // The same static call serves both selectors: low-quality mode changes the choice of stream, not
  // this limit.
  Single_Best_Stream::get_accept_max_stream_reso_quality(channel, m_selector->get_division(), limit);

  switch (m_data.protocol) {
    case OXA_IPCAM_PROTOCOL_KOR:
    case OXA_IPCAM_PROTOCOL_ONVIF: {
      SELECT_STREAM_FAIL_REASON reason = m_reason;
      // A failure sets the status only when its reason differs from the last one, so repeated
      // passes do not set it over and over.
      if (!m_selector->assign_stream_index(channel, this, &reason) && reason != m_reason) {
        m_reason = reason;
        client->SetStatus(fail_status(reason));
      }
      break;
    }
    case OXA_IPCAM_PROTOCOL_RTSP:
      set_stream_index(0, 0);
      break;
    default:
      return true;
  }

  if (client->GetStreamIndex() != -1) {
    client->Set_Max_Stream_Reso_Quality(limit);
    // With callbacks disabled the index is still set, and streaming waits for
    // Enable_Streaming_Callback(true).
    if (client->IsVideoStreamCBEnable()) m_stream->EnableStream();
  }
  return true;
}

void OXA_Single_Cam_Connect_Client::Disconnect() {
  if (!m_stream) return;
  m_stream->Disconnect();
  m_stream->reset_stream_index();
}

void OXA_Single_Cam_Connect_Client::UpdateConnectData(const CameraConnectDataST& data,
                                                      const CameraExtraConnectDataST&) {
  if (m_inner != nullptr) m_inner->SetConnectData(data);
}

bool OXA_Single_Cam_Connect_Client::Enable_Streaming_Callback(bool enable) {
  // Reports false without a client, where the dual client would still return true.
  if (!m_stream || m_inner == nullptr) return false;
  m_inner->EnableVideoStreamCB(enable);
  m_inner->EnableAudioStreamCB(enable);
  if (enable) {
    assign_pairs(m_inner, m_video, m_audio, m_event);
    m_stream->EnableStream();
  } else {
    // m_video, m_audio and m_event keep their values for the next enable.
    assign_pairs(m_inner, {}, {}, {});
    m_stream->DisableStream();
  }
  return true;
}

void OXA_Single_Cam_Connect_Client::SetStatus(Cam_Conn_Status status) {
  if (m_inner != nullptr) m_inner->SetStatus(status);
}

int OXA_Single_Cam_Connect_Client::get_current_connect_cmd() {
  return m_stream ? m_stream->get_current_connect_cmd() : kNoConnectCmd;
}

int OXA_Single_Cam_Connect_Client::Write_Manual_Video_Stream(void* record, int length) {
  if (m_inner == nullptr) return -1;
  // The length must not be negative: the cast would turn -1 into 4294967295.
  return m_inner->WriteManualVideoStreaming(record, uint32_t(length), m_video.fn, m_video.context);
}

int OXA_Single_Cam_Connect_Client::Write_Manual_Event_Stream(void* record, int length) {
  if (m_inner == nullptr) return -1;
  return m_inner->WriteManualEventStreaming(record, uint32_t(length), m_event.fn, m_event.context);
}
