/*
 * Holds one channel's list of cameras and streams from the one under the cursor. Records are
 * collected first, `create_cam_conn_client` turns them into clients shared with the pool, and
 * `start_first_cam`, `next_cam` and `select_cam` move the cursor. `m_client_lock` guards the
 * client list and the cursor; calls into a client are made on a shared pointer copied out under
 * that lock. The query methods ask the current client and fall back to a fixed answer when there
 * is none.
 */
#include "CameraConnectGroup.h"

#include <glog/logging.h>

#include <cstring>

#include "Cam_Connect_Client_Pool.h"
#include "CameraFullConnectData.h"
#include "Camera_Stream_Writers.h"
#include "OXA_Cam_Connect_Client.h"
#include "Stream_Status_Writer.h"
#include "UserStreamDistributor.h"
#include "Viewer_Context.h"
#include "oxa_AbstractClient.h"

CameraConnectGroup::CameraConnectGroup(int channel, Viewer_Context& context)
    : m_context(context), m_channel(channel) {}

CameraConnectGroup::~CameraConnectGroup() { delete_cam_conn_client(); }

void CameraConnectGroup::add_cam_info(const CameraConnectDataST& record) { m_records.push_back(record); }

void CameraConnectGroup::add_cam_extra_info(const CameraExtraConnectDataST& record) { m_extra.push_back(record); }

void CameraConnectGroup::clear_cam_info() {
  m_records.clear();
  m_extra.clear();
}

void CameraConnectGroup::delete_cam_conn_client() {
  // The swap empties the list under the lock, while the references are dropped when `gone` goes
  // out of scope, after the lock is released. If one of them is the last, the client's destructor
  // thus runs without `m_client_lock` held.
  std::vector<Client_Ptr> gone;
  {
    std::lock_guard<std::mutex> hold(m_client_lock);
    gone.swap(m_clients);
  }
}

int CameraConnectGroup::get_cam_list_cursor() const {
  std::lock_guard<std::mutex> hold(m_client_lock);
  return m_cursor;
}

int CameraConnectGroup::get_client_num() const {
  std::lock_guard<std::mutex> hold(m_client_lock);
  return static_cast<int>(m_clients.size());
}

// Returns a shared pointer by value, so the client stays alive for the caller even if the list is
// emptied right after the lock is released.
CameraConnectGroup::Client_Ptr CameraConnectGroup::client_at(int index) const {
  std::lock_guard<std::mutex> hold(m_client_lock);
  if (index < 0 || static_cast<size_t>(index) >= m_clients.size()) return nullptr;
  return m_clients[static_cast<size_t>(index)];
}

CameraConnectGroup::Client_Ptr CameraConnectGroup::current_client() const {
  std::lock_guard<std::mutex> hold(m_client_lock);
  // The cursor is not reset when the list is emptied or rebuilt, so it can point past the end;
  // that case counts as having no client.
  if (m_cursor < 0 || static_cast<size_t>(m_cursor) >= m_clients.size()) return nullptr;
  return m_clients[static_cast<size_t>(m_cursor)];
}

void CameraConnectGroup::create_cam_conn_client() {
  delete_cam_conn_client();
  // If the counts differ, all extra records are replaced by zeroed ones, so that `m_extra[i]`
  // exists for every record in the loop below.
  if (m_extra.size() != m_records.size()) {
    CameraExtraConnectDataST zero;
    std::memset(&zero, 0, sizeof(zero));
    m_extra.assign(m_records.size(), zero);
  }
  for (size_t i = 0; i < m_records.size(); ++i) {
    const CameraConnectDataST& record = m_records[i];
    const CameraExtraConnectDataST& extra = m_extra[i];
    Client_Ptr client = m_context.pool().add_conn_client(CameraFullConnectData(record, extra));
    // Stopping at the first failure, rather than skipping it, keeps client i matched to record i.
    // If the third of five records fails, the list holds two clients.
    if (!client) break;
    // The client knows its kind: single clients take the main stream's
    // writers, dual clients the main and sub streams'.
    client->set_window_writers(
        {camera_video_stream_write, camera_audio_stream_write, camera_event_stream_write, m_main, m_sub});
    // A reused client chooses its stream anew for this window's size.
    client->reset_stream_index();
    client->UpdateConnectData(record, extra);
    // Locked only for the append, so the setup calls above run without the lock and readers see a
    // client only once it is set up.
    std::lock_guard<std::mutex> hold(m_client_lock);
    m_clients.push_back(std::move(client));
  }
}

// Stops every client but the first before starting it, so the others no longer stream into the
// window they share. With an empty list only the cursor changes.
void CameraConnectGroup::start_first_cam() {
  const int n = get_client_num();
  for (int i = 1; i < n; ++i) stop_cam_stream(i);
  {
    std::lock_guard<std::mutex> hold(m_client_lock);
    m_cursor = 0;
  }
  start_cam_stream(0);
}

bool CameraConnectGroup::next_cam() {
  if (m_records.size() < 2) return false;
  int next = get_cam_list_cursor() + 1;
  // Wraps by the number of clients, not records, as the list may be shorter: with three clients
  // and the cursor at 2, next becomes 3 and then 0.
  if (next >= get_client_num()) next = 0;
  switch_to_camera(next);
  return true;
}

bool CameraConnectGroup::select_cam(int index) {
  if (m_records.size() < 2 || index < 0 || index >= get_client_num()) return false;
  // Choosing the camera already shown succeeds without interrupting its stream.
  if (index != get_cam_list_cursor()) switch_to_camera(index);
  return true;
}

// The order matters: the old camera is stopped and the switch event is written through it before
// the cursor moves and the new camera starts. The new camera's stream therefore begins after the
// event.
void CameraConnectGroup::switch_to_camera(int index) {
  const int leaving = get_cam_list_cursor();
  stop_cam_stream(leaving);
  event_switch_cam(leaving);
  {
    std::lock_guard<std::mutex> hold(m_client_lock);
    m_cursor = index;
  }
  start_cam_stream(index);
}

// The status of streams 0 and 1 is cleared even if there is no client at `index`; only the event
// record needs one.
void CameraConnectGroup::event_switch_cam(int index) {
  m_context.status().clear_ch_stream_info(m_channel, 0);
  m_context.status().clear_ch_stream_info(m_channel, 1);
  if (Client_Ptr client = client_at(index)) {
    Cam_Switch_Event_Record record;
    client->Write_Manual_Event_Stream(&record, Cam_Switch_Event_Record::kLength);
  }
}

void CameraConnectGroup::start_cam_stream(int index) {
  if (Client_Ptr client = client_at(index)) client->Enable_Streaming_Callback(true);
}

void CameraConnectGroup::stop_cam_stream(int index) {
  if (Client_Ptr client = client_at(index)) client->Enable_Streaming_Callback(false);
}

void CameraConnectGroup::Connect(int channel) {
  if (Client_Ptr client = current_client()) client->Connect(channel);
}

void CameraConnectGroup::Disconnect() {
  if (Client_Ptr client = current_client()) client->Disconnect();
}

// Only sets the status to idle; no connection is opened or closed by this method itself.
void CameraConnectGroup::Reconnect() {
  if (Client_Ptr client = current_client()) client->SetStatus(CAM_STATUS_IDLE);
}

bool CameraConnectGroup::is_connected() {
  Client_Ptr client = current_client();
  return client && client->is_connected();
}

// False when there is no client, as is `is_connected`, so the two are not opposites.
bool CameraConnectGroup::is_disconnected() {
  Client_Ptr client = current_client();
  return client && client->is_disconnected();
}

bool CameraConnectGroup::is_connect_in_progress() {
  Client_Ptr client = current_client();
  return client && (client->is_connecting() || client->is_connected());
}

Cam_Conn_Status CameraConnectGroup::get_camera_status() {
  Client_Ptr client = current_client();
  if (!client) return CAM_STATUS_NO_CLIENT;
  Cam_Conn_Status s = client->GetStatus();
  // A running video callback outranks the stored status, even one of video lost. Disconnecting is
  // reported as already disconnected, and other values pass through unchanged.
  if ((s == CAM_STATUS_CONNECTED || s == CAM_STATUS_VIDEO_LOST) && client->IsVideoStreamCBRunning())
    return CAM_STATUS_STREAMING;
  if (s == CAM_STATUS_DISCONNECTING) return CAM_STATUS_DISCONNECTED;
  return s;
}

// Without a client this returns true and leaves `seconds` untouched, so the caller should set it
// beforehand. A gap of -1 means no time is available: it is still stored, but the result is false.
bool CameraConnectGroup::get_connect_time_interval(long& seconds) {
  Client_Ptr client = current_client();
  if (!client) return true;
  int64_t gap = client->GetConnectTimeGapFromNow();
  seconds = static_cast<long>(gap);
  return gap != -1;
}

bool CameraConnectGroup::get_callback_time_interval(long& seconds) {
  Client_Ptr client = current_client();
  if (!client) return true;
  // The gap counts only while connected with the video callback enabled and expected to run;
  // otherwise the result is false and `seconds` is not written.
  if (!client->is_connected() || !client->IsVideoStreamCBEnable() || !client->IsVideoStreamCBShouldRunning())
    return false;
  int64_t gap = client->GetVideoStreamCBTimeGapFromNow();
  seconds = static_cast<long>(gap);
  return gap != -1;
}

std::string CameraConnectGroup::get_camera_ipaddr() {
  Client_Ptr client = current_client();
  return client ? client->GetIpAddr() : "0.0.0.0";
}

std::string CameraConnectGroup::get_camera_name() {
  Client_Ptr client = current_client();
  return client ? client->GetCameraName() : "NONE";
}

uint32_t CameraConnectGroup::get_camera_protocol() {
  Client_Ptr client = current_client();
  return client ? client->GetConnectData().protocol : 0;
}

bool CameraConnectGroup::get_camera_support_ptz() {
  Client_Ptr client = current_client();
  return client && client->SupportPTZ();
}

uint32_t CameraConnectGroup::get_camera_stream_mode() {
  Client_Ptr client = current_client();
  return client ? client->GetStreamMode() : 0;
}

bool CameraConnectGroup::get_camera_support_fisheye() {
  Client_Ptr client = current_client();
  return client && client->IsFisheyeResolution();
}

uint32_t CameraConnectGroup::get_camera_hash_key() {
  Client_Ptr client = current_client();
  return client ? client->GetDeviceHashValue() : 0;
}

long CameraConnectGroup::get_camera_loop_time() {
  Client_Ptr client = current_client();
  return client ? client->GetLoopTime() : 30;
}

std::string CameraConnectGroup::get_camera_alias_name() {
  Client_Ptr client = current_client();
  return client ? ConnectDataText(client->GetConnectData().alias) : "NONE";
}

int CameraConnectGroup::get_current_connect_cmd() {
  Client_Ptr client = current_client();
  return client ? client->get_current_connect_cmd() : -1;
}

PTZ_Window::Action CameraConnectGroup::current_ptz_action() {
  Client_Ptr client = current_client();
  if (!client) return Action();
  // The lambda holds its own reference, so the action keeps the client alive and stays with this
  // camera even if the cursor moves before it is run.
  return [client](PTZ_CONTROL_TYPE action, int speed) { client->ActionPTZ(action, speed); };
}

bool CameraConnectGroup::exec_ptz_command(PTZ_CONTROL_TYPE action, int speed) {
  Action act = current_ptz_action();
  // An empty action means there is no current client. True says only that the command was passed
  // on, not that the camera carried it out.
  if (!act) return false;
  act(action, speed);
  return true;
}

