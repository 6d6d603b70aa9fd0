#pragma once
// One display window of the viewer: its cameras (CameraConnectGroup), the
// window switches (loop, PTZ, audio, full screen, second screen, rotation,
// flip) and the time rules that connect, disconnect and loop its cameras.

#include <atomic>
#include <cstdint>

#include "CameraConnectGroup.h"
#include "Cam_Conn_Status.h"
#include "Time_Rule.h"
#include "ipc_message/DisplayStatusTag.h"
#include "oxa/clock.h"

class Stream_Status_Writer;

class Reply_GUI_Status;
class Viewer_Context;

// What the windows of one viewer share: each of PTZ, audio, full screen and
// second screen belongs to at most one window, named by these indexes (-1:
// none); the second screen's settings and the last volume set.
struct Grid_Switches {
  std::atomic<int32_t> grid_index_ptz{-1};
  std::atomic<int32_t> grid_index_speaker{-1};
  std::atomic<int32_t> grid_index_fullscreen{-1};
  std::atomic<int32_t> grid_index_extendscreen{-1};
  std::atomic<uint32_t> grid_extend_looptime{30};
  std::atomic<bool> grid_extend_enable{false};
  std::atomic<uint32_t> grid_volume{0};
};

// The window switches.
class Abstract_Grid_Action {
 public:
  virtual ~Abstract_Grid_Action() = default;
  virtual void loop(bool on) = 0;
  virtual void ptz(bool on) = 0;
  virtual void speaker(bool on) = 0;
  virtual bool pickout(unsigned index) = 0;
  virtual void fullscreen(bool on) = 0;
};

// Status value of the status files for a connection status.
int Cam_Status_To_Screen_Status(int32_t status);

class CameraGrid : public Abstract_Grid_Action, public CameraConnectGroup {
 public:
  // The window's time rules, in whole seconds of the clock handed in; each
  // is both checked and woken for from here (the no-video rule is the
  // camera's own, OXA_Cam_Connect_Client::NoVideoRule).
  static constexpr Time_Rule kStreamError{61, true};  // codec or size error held: disconnect
  static constexpr Time_Rule kReconnect{15};          // disconnected: try again
  static constexpr Time_Rule kNotConnectedLoop{10};   // loop on from a camera not connecting

  // The reply channel, the shared switches and the context are the
  // viewer's and outlive the window.
  CameraGrid(int channel, Reply_GUI_Status* reply, Grid_Switches& switches, Viewer_Context& context);
  ~CameraGrid() override = default;

  void loop(bool on) override;
  void ptz(bool on) override;
  void speaker(bool on) override;
  bool pickout(unsigned index) override;
  void fullscreen(bool on) override;
  void extendscreen(bool on);
  // Loop on, full screen, audio and PTZ off.
  void reset();

  // The window's record; updates the status files as well.
  _DisplayStatusTag get_cam_display_info();
  // Sends the record when replies are on; the send result, else -1.
  int reply_grid_status();
  // Sends the record when the reported status or the cursor changed.
  void update_grid_status();
  // The loop rule: true when the window moved to its next camera.
  bool next_camera();
  void handle_camera_disconnect_process();
  void handle_camera_connect_process();

  // The clock's time in ns at which the next of the window's time rules
  // (silence, stream error, reconnect, loop, the end of "streaming") comes
  // due; INT64_MAX when none lies ahead.
  int64_t next_rule_deadline_ns();

  // Switch time := now (a start).
  void mark_switch_time();
  // The loop is suspended (dewarp): loop in effect off.
  void suspend_loop();

  int channel() const { return m_channel; }
  bool loop_setting() const { return m_loop_setting; }
  bool loop_in_effect() const { return m_loop; }
  bool ptz_on() const { return m_ptz; }
  bool audio_on() const { return m_audio; }
  bool fullscreen_on() const { return m_fullscreen; }
  bool extendscreen_on() const { return m_extendscreen; }
  int32_t rotation() const { return m_rotation; }
  int32_t flip() const { return m_flip; }
  void set_rotation(int32_t quarter_turns) { m_rotation = quarter_turns; }
  void set_flip(int32_t flip) { m_flip = flip; }
  void set_extendscreen_field(bool on) { m_extendscreen = on; }

 private:
  int64_t now_seconds() { return m_clock.now_s(); }
  // The loop rule of the current camera: its loop time while it connects or
  // is connected, else kNotConnectedLoop.
  Time_Rule loop_rule();
  // The current camera's no-video rule.
  Time_Rule no_video_rule();

  int32_t m_channel;
  std::atomic<bool> m_loop_setting{true};
  std::atomic<bool> m_loop{true};
  std::atomic<bool> m_ptz{false};
  std::atomic<bool> m_audio{false};
  std::atomic<bool> m_fullscreen{false};
  std::atomic<int32_t> m_rotation{0};
  std::atomic<int32_t> m_flip{0};
  std::atomic<bool> m_extendscreen{false};
  Reply_GUI_Status* m_reply;
  Grid_Switches& m_switches;
  Stream_Status_Writer& m_status;
  oxa::Clock& m_clock;
  int64_t m_switch_time = 0;
  int32_t m_last_status = CAM_STATUS_IDLE;
  int32_t m_last_cursor = 0;
  bool m_changed = true;
  bool m_idle_dropped = false;  // the silence drop of the current client is logged
};
