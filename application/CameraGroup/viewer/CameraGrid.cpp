/*
 * Holds one window's switches and applies the time rules to its current camera. The switch methods
 * write the window's atomics, the index shared between windows and the status files. The monitor
 * calls the disconnect, connect, status and loop steps in turn, then asks for the next deadline.
 * Loop state is kept twice, as a setting and as what is in effect, so that PTZ and audio can stop
 * the loop and later put the setting back.
 */
#include "CameraGrid.h"

#include <glog/logging.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Camera_Failure.h"
#include "OXA_Cam_Connect_Client.h"
#include "OXA_Cam_Connect_Cmd.h"
#include "OXA_Client_CB_Ctrl.h"
#include "oxa_AbstractClient.h"
#include "Reply_GUI_Status.h"
#include "Stream_Status_Writer.h"
#include "Viewer_Context.h"

// Several connection states share one screen value: connected and streaming both give 1, and a
// receive error shows as a disconnect. A status without a case gives 0.
int Cam_Status_To_Screen_Status(int32_t status) {
  switch (status) {
    case CAM_STATUS_CONNECTED:
    case CAM_STATUS_STREAMING:
      return 1;  // "Connected"
    case CAM_STATUS_CONNECTING:
      return 2;  // "Connecting"
    case CAM_STATUS_DISCONNECTED:
    case CAM_STATUS_RECEIVE_ERROR:
      return 3;  // "Disconnect"
    case CAM_STATUS_CODEC_ERROR:
      return 4;  // "Codec_Error"
    case CAM_STATUS_RESO_ERROR:
      return 5;  // "Reso_Error"
    case CAM_STATUS_VIDEO_LOST:
      return 6;  // "Video_Lost"
    case CAM_STATUS_LOGIN_FAILED:
      return 7;  // "Login_Failed"
    case CAM_STATUS_TOO_MANY_USERS:
      return 8;  // "TooManyUser"
    default:
      return 0;  // "NONE"
  }
}

namespace {

// N comes from the array itself, so the copy cannot outgrow the field. Longer text is cut to N - 1
// bytes: 20 characters into a 16-byte field leave 15 and the terminator.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The results are string literals, so the pointer placed in the attribute record stays valid.
const char* ProtocolText(uint32_t protocol) {
  if (protocol == OXA_IPCAM_PROTOCOL_RTSP) return "RTSP";
  if (protocol == OXA_IPCAM_PROTOCOL_ONVIF) return "ONVIF";
  return "Korvane";
}

}  // namespace

CameraGrid::CameraGrid(int channel, Reply_GUI_Status* reply, Grid_Switches& switches, Viewer_Context& context)
    : CameraConnectGroup(channel, context),
      m_channel(channel),
      m_reply(reply),
      m_switches(switches),
      m_status(context.status()),
      m_clock(context.clock()) {}

void CameraGrid::mark_switch_time() { m_switch_time = now_seconds(); }

// Worked out anew on each call, so losing the connection can shorten a wait already running. With
// a loop time of 30 and 12 seconds elapsed, a camera that stops connecting falls under the
// 10-second limit.
Time_Rule CameraGrid::loop_rule() {
  return Time_Rule{is_connect_in_progress() ? int64_t(get_camera_loop_time()) : kNotConnectedLoop.limit_s};
}

Time_Rule CameraGrid::no_video_rule() {
  Client_Ptr client = current_client();
  return client ? client->NoVideoRule() : oxa_AbstractClient::kNoVideo;
}

// Must list the same rules, with the same conditions, as the disconnect, connect and loop steps. A
// rule checked there but left out here would only be noticed when something else wakes the
// monitor.
int64_t CameraGrid::next_rule_deadline_ns() {
  constexpr int64_t kSecond = 1000000000;
  const int64_t now = m_clock.now_ns();
  int64_t next = INT64_MAX;
  // Keeps the earliest time still ahead. With now at 100 s and candidates at 95, 130 and 115 s the
  // result is 115 s. Times already past are dropped, since they would make the monitor's wait end
  // at once, round after round.
  auto due = [&](int64_t at) {
    if (at > now && at < next) next = at;
  };
  // The rules the monitor checks, each at the time it comes due.
  if (Client_Ptr client = current_client()) {
    int64_t at = 0;
    if (client->is_connected() && client->GetVideoStreamCBTimeNs(at)) {
      due(OXA_Client_CB_Ctrl::kRunning.due_at_ns(at));
      due(client->NoVideoRule().due_at_ns(at));
    }
    // The variable is reused: from here it holds the connect time, from which both the stream
    // error and the reconnect rule count.
    if (client->GetConnectTimeNs(at)) {
      const int32_t status = client->GetStatus();
      if (status == CAM_STATUS_CODEC_ERROR || status == CAM_STATUS_RESO_ERROR) due(kStreamError.due_at_ns(at));
      if (client->is_disconnected()) due(kReconnect.due_at_ns(at));
    }
  }
  // The switch time is kept in whole seconds while the rules' due times are in nanoseconds, hence
  // the factor.
  if (m_loop && get_total_cam_num() >= 2) due(loop_rule().due_at_ns(m_switch_time * kSecond));
  return next;
}

// Changes the setting as well as the effect, so a later release of PTZ or audio restores this
// choice.
void CameraGrid::loop(bool on) {
  m_loop_setting = on;
  m_loop = on;
  m_status.update_screen_channel_loop(m_channel, on);
}

// Leaves the setting alone, so the loop can come back when this window gives up PTZ or audio.
void CameraGrid::suspend_loop() {
  m_loop = false;
  m_status.update_screen_channel_loop(m_channel, false);
}

// Only the window named by the shared index restores its loop when switched off; for the others,
// off just clears their own flag. The old holder must therefore be switched off before a new one
// takes the index, or its loop stays stopped.
void CameraGrid::ptz(bool on) {
  if (on) {
    m_loop = false;
    m_status.update_screen_channel_loop(m_channel, false);
    m_switches.grid_index_ptz = m_channel;
    m_status.update_screen_ptz(m_channel);
  } else if (m_switches.grid_index_ptz == m_channel) {
    // The explicit load is needed because one std::atomic cannot be assigned from another.
    m_loop = m_loop_setting.load();
    m_status.update_screen_channel_loop(m_channel, m_loop);
    m_switches.grid_index_ptz = -1;
    m_status.update_screen_ptz(-1);
  }
  m_ptz = on;
}

// Follows the same ownership rule as ptz(), with the audio index: release the old holder first,
// then switch the new one on.
void CameraGrid::speaker(bool on) {
  if (on) {
    m_loop = false;
    m_status.update_screen_channel_loop(m_channel, false);
    m_switches.grid_index_speaker = m_channel;
    m_status.update_screen_speaker(m_channel);
  } else if (m_switches.grid_index_speaker == m_channel) {
    m_loop = m_loop_setting.load();
    m_status.update_screen_channel_loop(m_channel, m_loop);
    m_switches.grid_index_speaker = -1;
    m_status.update_screen_speaker(-1);
  }
  m_audio = on;
}

// Unlike PTZ and audio, full screen does not touch the loop.
void CameraGrid::fullscreen(bool on) {
  if (on) {
    m_switches.grid_index_fullscreen = m_channel;
    m_status.update_screen_fullscreen(m_channel);
  } else if (m_switches.grid_index_fullscreen == m_channel) {
    m_switches.grid_index_fullscreen = -1;
    m_status.update_screen_fullscreen(-1);
  }
  m_fullscreen = on;
}

void CameraGrid::extendscreen(bool on) {
  if (on) {
    m_switches.grid_index_extendscreen = m_channel;
    m_status.update_screen_extendscreen(m_channel);
  } else if (m_switches.grid_index_extendscreen == m_channel) {
    m_switches.grid_index_extendscreen = -1;
    m_status.update_screen_extendscreen(-1);
  }
  m_extendscreen = on;
}

// Stops the loop through its setting, so the picked camera stays after PTZ or audio is released.
// The result tells whether the index was accepted, not whether select_cam moved.
bool CameraGrid::pickout(unsigned index) {
  if (index > static_cast<unsigned>(get_total_cam_num())) return false;
  loop(false);
  if (select_cam(static_cast<int>(index))) {
    mark_switch_time();
    // The cursor counts from 0 and the status file from 1, so cursor 0 is written as 1.
    m_status.update_screen_channel_select_cam(m_channel, get_cam_list_cursor() + 1);
  }
  return true;
}

// With the loop setting on first, the audio and PTZ releases below restore an active loop. Second
// screen, rotation and flip keep their values.
void CameraGrid::reset() {
  loop(true);
  fullscreen(false);
  speaker(false);
  ptz(false);
}

_DisplayStatusTag CameraGrid::get_cam_display_info() {
  _DisplayStatusTag tag;
  // Clears the unused ends of the text fields too, so no leftover stack bytes go out with the
  // record.
  memset(&tag, 0, sizeof(tag));
  // One client pointer serves the whole record, so name, address, hash and alias belong to the
  // same camera even if the current one changes meanwhile.
  Client_Ptr client = current_client();
  const int cursor = get_cam_list_cursor();
  const int total = get_total_cam_num();
  const int32_t status = get_camera_status();
  tag.camera_hash = client ? client->GetDeviceHashValue() : 0;
  tag.channel = m_channel;
  CopyText(tag.name, client ? client->GetCameraName() : std::string("NONE"));
  CopyText(tag.ip_address, client ? client->GetIpAddr() : std::string("0.0.0.0"));
  tag.index = cursor + 1;
  tag.total = total;
  tag.full_screen = m_fullscreen ? 1 : 0;
  tag.audio = m_audio ? 1 : 0;
  // Tells whether the camera supports PTZ, not whether PTZ is switched on in this window.
  tag.ptz = client && client->SupportPTZ() ? 1 : 0;
  tag.loop = m_loop ? 1 : 0;
  tag.status = status;
  tag.fish_eye = client && client->IsFisheyeResolution() ? 1 : 0;
  tag.rotation = m_rotation;
  tag.flip = m_flip;
  CopyText(tag.alias, client ? ConnectDataText(client->GetConnectData().alias) : std::string("NONE"));
  tag.extend_screen = m_extendscreen ? 1 : 0;

  _Screen_CH_Info_ screen{m_channel, cursor + 1, total, Cam_Status_To_Screen_Status(status)};
  m_status.update_screen_channel_info(screen);
  const uint32_t protocol = client ? client->GetConnectData().protocol : 0;
  // Takes the cursor counted from 0, whereas the record and the screen entry above take it plus
  // one.
  _Cam_Attr_Info_ attr{m_channel,
                       total,
                       cursor,
                       client && client->SupportPTZ(),
                       client ? static_cast<int>(client->GetStreamMode()) : 0,
                       ProtocolText(protocol)};
  m_status.update_cam_list_info(attr);
  return tag;
}

// The record is built before the reply check, so the status files are refreshed even while replies
// are off.
int CameraGrid::reply_grid_status() {
  _DisplayStatusTag tag = get_cam_display_info();
  if (m_reply == nullptr || !m_reply->enabled()) return -1;
  return m_reply->send(tag);
}

void CameraGrid::update_grid_status() {
  const int32_t status = get_camera_status();
  const int32_t cursor = get_cam_list_cursor();
  // Compares the raw status, so going from connected to streaming counts as a change although both
  // share one screen value.
  if (status != m_last_status || cursor != m_last_cursor) {
    m_last_status = status;
    m_last_cursor = cursor;
    m_changed = true;
  }
  if (!m_changed) return;
  reply_grid_status();
  m_changed = false;
}

bool CameraGrid::next_camera() {
  if (!m_loop || get_total_cam_num() < 2) return false;
  const int64_t now = now_seconds();
  const int64_t elapsed = now - m_switch_time;
  // The order matters: next_cam() is only tried once the rule is due. If it does not move, the
  // switch time stays and the next round tries again.
  if (!loop_rule().due(elapsed) || !next_cam()) return false;
  m_switch_time = now;
  m_status.update_screen_channel_select_cam(m_channel, get_cam_list_cursor() + 1);
  return true;
}

// Looks for silence first, then a receive error, then a codec or size error that has lasted. Runs
// before handle_camera_connect_process() in each round.
void CameraGrid::handle_camera_disconnect_process() {
  long gap = -1;
  if (is_connected() && get_callback_time_interval(gap) && no_video_rule().due(gap)) {
    // The client stays connected until its command thread has run the
    // disconnect: say so once.
    if (!m_idle_dropped) {
      // Name and address only: the connect record's credentials stay out.
      LOG(WARNING) << "idx:" << m_channel << " " << get_camera_name() << ":" << get_camera_ipaddr()
                   << " the callback is error "
                   << "cb_interval:" << gap;
      LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kNoVideo>(oxa::WindowSubject(m_channel),
                                             std::to_string(gap));
      printf("CallBack Idle at Grid %d, interval %ld\n", m_channel, gap);
      printf("CallBack Idle, Need Disconnect\n");
      m_idle_dropped = true;
    }
    Disconnect();
    return;
  }
  // Reached as soon as the silence condition no longer holds, so a later silence is logged again.
  m_idle_dropped = false;
  const int32_t status = get_camera_status();
  if (status == CAM_STATUS_RECEIVE_ERROR) {
    Disconnect();
    return;
  }
  if (status == CAM_STATUS_CODEC_ERROR || status == CAM_STATUS_RESO_ERROR) {
    // The silence check may have left its own interval here.
    gap = -1;
    if (get_connect_time_interval(gap) && kStreamError.due(gap)) {
      printf("idx:%d %s:%s connect time interval : %ld\n", m_channel, get_camera_name().c_str(),
             get_camera_ipaddr().c_str(), gap);
      printf("Codec Error or Reso Error, Time to Reconnect at Grid %d\n", m_channel);
      printf("Get StreamInfo Fail, Need Disconnect\n");
      Disconnect();
    }
  }
}

// A window that is not disconnected is told to connect unless its current command is a disconnect,
// so a drop under way is not countermanded.
void CameraGrid::handle_camera_connect_process() {
  if (!is_disconnected()) {
    if (get_current_connect_cmd() != CONNECT_CMD_DISCONNECT) Connect(m_channel);
    return;
  }
  long gap = -1;
  if (get_connect_time_interval(gap) && gap != -1) {
    // Connect() is called on every round with a known connect time, Reconnect() only once the rule
    // is due: at 9 seconds just the former, at 20 seconds both.
    if (kReconnect.due(gap)) {
      // A disconnect that ended since the last round is reported before the
      // new attempt hides it.
      update_grid_status();
      Reconnect();
    }
    Connect(m_channel);
  }
}
