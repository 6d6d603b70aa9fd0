/*
 * Runs a camera's main and sub streams as one connection that advances a step with each call to
 * Connect. The main client is probed first; once it is connected, stream indexes are chosen, main
 * streaming is queued and the sub client is connected. Slow work goes to each stream's own queue
 * thread, so Connect reads the clients' state afresh on every call instead of waiting. The main
 * client's stream index tells whether the choice is still due: -1 means it is. The state queries
 * merge the two clients, some needing both and some either one.
 */
#include "OXA_Dual_Cam_Connect_Client.h"

#include <algorithm>

#include "oxa_AbstractClient.h"

OXA_Dual_Cam_Connect_Client::OXA_Dual_Cam_Connect_Client(const CameraConnectDataST& data,
                                                         const CameraExtraConnectDataST& extra,
                                                         Camera_Env& env,
                                                         Camera_Client_Factory factory)
    : OXA_Cam_Connect_Client(data), m_extra(extra) {
  m_streams[kMainStream] = std::make_unique<OXA_Cam_Stream_Client>(&m_data, env, factory);
  const CameraConnectDataST sub = SubStreamConnectData(m_data, m_extra);
  m_streams[kSubStream] = std::make_unique<OXA_Cam_Stream_Client>(&sub, env, factory);
  // The base class keeps a borrowed pointer, so inner_client() answers with the main stream's
  // client.
  m_inner = main_client();
  m_selector = std::make_unique<Dual_Best_Stream>(env.division);
}

OXA_Dual_Cam_Connect_Client::~OXA_Dual_Cam_Connect_Client() {
  // The borrowed pointer is dropped before its owner goes. Clearing the map then waits for both
  // queues to run what they still hold.
  m_inner = nullptr;
  m_streams.clear();
}

// The constructor fills both keys, so callers here use the result for kMainStream and kSubStream
// without a check. The camera client inside may still be null.
OXA_Cam_Stream_Client* OXA_Dual_Cam_Connect_Client::stream_client(int which) const {
  auto it = m_streams.find(which);
  return it != m_streams.end() ? it->second.get() : nullptr;
}

oxa_AbstractClient* OXA_Dual_Cam_Connect_Client::main_client() const {
  auto* stream = stream_client(kMainStream);
  return stream != nullptr ? stream->get_client() : nullptr;
}

oxa_AbstractClient* OXA_Dual_Cam_Connect_Client::sub_client() const {
  auto* stream = stream_client(kSubStream);
  return stream != nullptr ? stream->get_client() : nullptr;
}

// Connect looks at the main index alone to decide whether a choice is due, and only that one is
// reset here. Disconnect resets both.
void OXA_Dual_Cam_Connect_Client::reset_stream_index() {
  stream_client(kMainStream)->reset_stream_index();
}

bool OXA_Dual_Cam_Connect_Client::set_stream_index(int which, int index) {
  // Other numbers have no entry in the map, and the lookup below would give null for them.
  if (which != kMainStream && which != kSubStream) return false;
  return stream_client(which)->set_stream_index(index);
}

// One pass does at most one stage: probe an idle main client, or choose and start streams on a
// connected one. The result is true in every case, so progress has to be read from the status
// queries.
bool OXA_Dual_Cam_Connect_Client::Connect(int channel) {
  OXA_Cam_Stream_Client* main_stream = stream_client(kMainStream);
  OXA_Cam_Stream_Client* sub_stream = stream_client(kSubStream);
  oxa_AbstractClient* main = main_stream->get_client();
  oxa_AbstractClient* sub = sub_stream->get_client();
  if (main == nullptr || main->is_connecting()) return true;
  if (!main->is_connected()) {
    // Only an idle client is probed; one that is unconnected with another status waits until it is
    // idle again. The writers are handed over before the probe is queued, because the probe runs
    // on another thread. Passes that still see an idle client do no harm, as the queue drops a
    // second pending probe.
    if (main->GetStatus() == CAM_STATUS_IDLE) {
      assign_pairs(main, m_main_video, m_main_audio, m_main_event);
      main_stream->PreConnect();
    }
    // Forgets the last failure, so that the same reason is reported again after a reconnect.
    m_reason = SELECT_STREAM_NONE_YET;
    return true;
  }
  // The choice is already made. This return also skips the sub stream, whose connect is therefore
  // queued only in a pass that began without a main index.
  if (main_stream->get_client_stream_index() != -1) return true;

  int main_limit = 0;
  int sub_limit = 0;
  const int division = m_selector->get_division();
  Dual_Best_Stream::get_accept_max_stream_reso_quality(channel, kMainStream, division, main_limit);
  Dual_Best_Stream::get_accept_max_stream_reso_quality(channel, kSubStream, division, sub_limit);

  const uint32_t protocol = m_data.protocol;
  switch (protocol) {
    case OXA_IPCAM_PROTOCOL_KOR:
    case OXA_IPCAM_PROTOCOL_ONVIF: {
      // Starts from the last reported reason, so a failure that leaves it unwritten counts as no
      // change. Only a change reaches SetStatus: if two passes in a row fail for the same new
      // reason, the first sets the window status and the second leaves it alone.
      SELECT_STREAM_FAIL_REASON reason = m_reason;
      if (!m_selector->assign_stream_index(channel, this, &reason) && reason != m_reason) {
        m_reason = reason;
        main->SetStatus(fail_status(reason));
      }
      break;
    }
    case OXA_IPCAM_PROTOCOL_RTSP:
      // RTSP skips the selector and uses fixed indexes: 0 for the main stream here, 1 for the sub
      // stream below.
      set_stream_index(kMainStream, 0);
      break;
    default:
      // With any other protocol no index is set and no stream is started.
      return true;
  }

  // The client's own index is read again, since the selector may have failed to set one.
  if (main_stream->get_client_stream_index() != -1) {
    main->Set_Max_Stream_Reso_Quality(main_limit);
    if (main->IsVideoStreamCBEnable()) main_stream->EnableStream();
  }
  if (protocol == OXA_IPCAM_PROTOCOL_RTSP) set_stream_index(kSubStream, 1);

  if (sub != nullptr && sub_stream->get_client_stream_index() != -1) {
    sub->Set_Max_Stream_Reso_Quality(sub_limit);
    // The sub client gets no probe; its connect is queued directly, with the writers in place
    // beforehand. EnableStream goes behind it on the same queue, so streaming is asked for only
    // after the connect call has returned.
    if (sub->GetStatus() == CAM_STATUS_IDLE) {
      assign_pairs(sub, m_sub_video, m_sub_audio, m_sub_event);
      sub_stream->Connect();
      if (sub->IsVideoStreamCBEnable()) sub_stream->EnableStream();
    }
  }
  return true;
}

void OXA_Dual_Cam_Connect_Client::Disconnect() {
  for (auto& [which, stream] : m_streams) stream->Disconnect();
  // The disconnects above are only queued, while the indexes are reset at once on this thread. A
  // later Connect pass then does not take the old choice for a finished one.
  for (auto& [which, stream] : m_streams) stream->reset_stream_index();
}

void OXA_Dual_Cam_Connect_Client::UpdateConnectData(const CameraConnectDataST& data,
                                                    const CameraExtraConnectDataST& extra) {
  if (auto* main = main_client()) main->SetConnectData(data);
  // The sub data is derived from the new main data and extra in the same way as in the
  // constructor.
  if (auto* sub = sub_client()) sub->SetConnectData(SubStreamConnectData(data, extra));
}

// The callback flags and writers change at once on the caller's thread; starting or stopping the
// stream is queued. A missing client is passed over so that the other stream is still switched,
// and the result stays true.
bool OXA_Dual_Cam_Connect_Client::Enable_Streaming_Callback(bool enable) {
  const struct {
    int which;
    const Stream_CB_Pair& video;
    const Stream_CB_Pair& audio;
    const Stream_CB_Pair& event;
  } streams[] = {{kMainStream, m_main_video, m_main_audio, m_main_event},
                 {kSubStream, m_sub_video, m_sub_audio, m_sub_event}};
  for (const auto& s : streams) {
    OXA_Cam_Stream_Client* stream = stream_client(s.which);
    oxa_AbstractClient* client = stream->get_client();
    if (client == nullptr) continue;
    client->EnableVideoStreamCB(enable);
    client->EnableAudioStreamCB(enable);
    if (enable) {
      assign_pairs(client, s.video, s.audio, s.event);
      stream->EnableStream();
    } else {
      // The clients get empty pairs, but the members keep the real ones, so a later enable can
      // hand the same writers back.
      assign_pairs(client, {}, {}, {});
      stream->DisableStream();
    }
  }
  return true;
}

// The larger gap wins, so a stalled stream is not hidden by a live one: gaps of 40 and 900 give
// 900. A missing client counts as 0 and cannot win over a positive gap.
int64_t OXA_Dual_Cam_Connect_Client::GetVideoStreamCBTimeGapFromNow() {
  auto* main = main_client();
  auto* sub = sub_client();
  const int64_t main_gap = main != nullptr ? main->GetVideoStreamCBTimeGapFromNow() : 0;
  const int64_t sub_gap = sub != nullptr ? sub->GetVideoStreamCBTimeGapFromNow() : 0;
  return std::max(main_gap, sub_gap);
}

bool OXA_Dual_Cam_Connect_Client::GetVideoStreamCBTimeNs(int64_t& ns) {
  auto* main = main_client();
  auto* sub = sub_client();
  int64_t main_ns = 0, sub_ns = 0;
  const bool has_main = main != nullptr && main->GetVideoStreamCBTimeNs(main_ns);
  const bool has_sub = sub != nullptr && sub->GetVideoStreamCBTimeNs(sub_ns);
  if (!has_main && !has_sub) return false;
  // The smaller time is the older one: 5000 and 3000 give 3000. A stream without a time must be
  // left out, because its 0 would win the minimum.
  ns = !has_sub ? main_ns : !has_main ? sub_ns : std::min(main_ns, sub_ns);
  return true;
}

void OXA_Dual_Cam_Connect_Client::SetStatus(Cam_Conn_Status status) {
  if (auto* main = main_client()) main->SetStatus(status);
  if (auto* sub = sub_client()) sub->SetStatus(status);
}

// The sub status shows only when the main status is exactly CAM_STATUS_CONNECTED and the main
// client is neither connecting nor disconnecting. For example, a connected main with an idle sub
// reports idle, while a main carrying a failed-choice status reports that failure whatever the sub
// says.
Cam_Conn_Status OXA_Dual_Cam_Connect_Client::GetStatus() {
  auto* main = main_client();
  auto* sub = sub_client();
  if (main == nullptr) return CAM_STATUS_IDLE;
  if (sub == nullptr) return main->GetStatus();
  const Cam_Conn_Status main_code = main->GetStatus();
  const Cam_Conn_Status sub_code = sub->GetStatus();
  if (main_code == sub_code) return main_code;
  if (main->is_connecting() || main->is_disconnecting()) return main_code;
  if (main->is_connected() && main_code != CAM_STATUS_CONNECTED) return main_code;
  if (main_code == CAM_STATUS_CONNECTED) return sub_code;
  return main_code;
}

bool OXA_Dual_Cam_Connect_Client::is_connecting() {
  auto* main = main_client();
  auto* sub = sub_client();
  if (main == nullptr) return false;
  if (main->is_connecting()) return true;
  // A connecting sub client counts only once the main one is connected.
  return main->is_connected() && sub != nullptr && sub->is_connecting() && !sub->is_connected();
}

bool OXA_Dual_Cam_Connect_Client::is_connected() {
  auto* main = main_client();
  auto* sub = sub_client();
  // A missing client on either side makes this false.
  return main != nullptr && sub != nullptr && main->is_connected() && sub->is_connected();
}

bool OXA_Dual_Cam_Connect_Client::is_disconnecting() {
  auto* main = main_client();
  auto* sub = sub_client();
  return (main != nullptr && main->is_disconnecting()) || (sub != nullptr && sub->is_disconnecting());
}

// One client is enough here, where is_connected needs both: with the main up and the sub down,
// this is true and is_connected false. Without any client both are false.
bool OXA_Dual_Cam_Connect_Client::is_disconnected() {
  auto* main = main_client();
  auto* sub = sub_client();
  return (main != nullptr && main->is_disconnected()) || (sub != nullptr && sub->is_disconnected());
}

// Asks both clients whether they are streaming; the callback flags play no part.
bool OXA_Dual_Cam_Connect_Client::IsVideoStreamCBShouldRunning() {
  auto* main = main_client();
  auto* sub = sub_client();
  return main != nullptr && sub != nullptr && main->is_streaming() && sub->is_streaming();
}

bool OXA_Dual_Cam_Connect_Client::IsVideoStreamCBEnable() {
  auto* main = main_client();
  auto* sub = sub_client();
  return main != nullptr && sub != nullptr && main->IsVideoStreamCBEnable() &&
         sub->IsVideoStreamCBEnable();
}

bool OXA_Dual_Cam_Connect_Client::IsVideoStreamCBRunning() {
  auto* main = main_client();
  auto* sub = sub_client();
  return main != nullptr && sub != nullptr && main->IsVideoStreamCBRunning() &&
         sub->IsVideoStreamCBRunning();
}

bool OXA_Dual_Cam_Connect_Client::IsAudioStreamCBRunning() {
  auto* main = main_client();
  auto* sub = sub_client();
  return main != nullptr && sub != nullptr && main->IsAudioStreamCBRunning() &&
         sub->IsAudioStreamCBRunning();
}

// When both queues are busy the sub stream's command is reported. The main one shows only while
// the sub queue is empty, and -1 means both are.
int OXA_Dual_Cam_Connect_Client::get_current_connect_cmd() {
  const int sub_cmd = stream_client(kSubStream)->get_current_connect_cmd();
  if (sub_cmd != kNoConnectCmd) return sub_cmd;
  return stream_client(kMainStream)->get_current_connect_cmd();
}

// The record goes to both streams, each with its own writer, but the result is the sub client's
// alone. Without a sub client it is -1, even if the main one took the record.
int OXA_Dual_Cam_Connect_Client::Write_Manual_Video_Stream(void* record, int length) {
  auto* main = main_client();
  auto* sub = sub_client();
  if (main != nullptr)
    main->WriteManualVideoStreaming(record, uint32_t(length), m_main_video.fn,
                                    m_main_video.context);
  if (sub == nullptr) return -1;
  return sub->WriteManualVideoStreaming(record, uint32_t(length), m_sub_video.fn,
                                        m_sub_video.context);
}

// As with video, the result is the sub client's and the main client's is dropped.
int OXA_Dual_Cam_Connect_Client::Write_Manual_Event_Stream(void* record, int length) {
  auto* main = main_client();
  auto* sub = sub_client();
  if (main != nullptr)
    main->WriteManualEventStreaming(record, uint32_t(length), m_main_event.fn,
                                    m_main_event.context);
  if (sub == nullptr) return -1;
  return sub->WriteManualEventStreaming(record, uint32_t(length), m_sub_event.fn,
                                        m_sub_event.context);
}
