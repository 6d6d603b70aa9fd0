#pragma once
// The viewer object of the camera viewer's child: nine windows (CameraGrid
// 0 to 8) writing through the stream center's distributor, the monitor
// thread that runs the grid rules on every change of a camera's state and
// when the next of their time rules comes due, the window switches of the
// GUI and the display status sent back to the event service.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CameraConnectData.h"
#include "CameraPTZ.h"
#include "Grid_Monitor.h"
#include "Reply_GUI_Status.h"
#include "Viewer_Context.h"
#include "ipc_message/IPC_Header.h"

class CameraGrid;
struct Grid_Switches;
class OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR;
struct UserStreamDistributor;

// Window capabilities applied by MosaicView::capability.
enum CAPA_TYPE : uint32_t {
  CAPA_PTZ = 1,
  CAPA_LOOP = 2,
  CAPA_AUDIO = 3,
  CAPA_DEWARP = 5,
  CAPA_FULLSCREEN = 6,
  CAPA_VOLUME = 7,
  CAPA_EXTENDSCREEN = 8,
  CAPA_EXTENDSCREEN_LOOPTIME = 10,
};

class MosaicView {
 public:
  static constexpr int kGridCount = 9;
  static constexpr int kMaxTotalCamera = 64;
  // Connects the distributor `name` of the stream center and makes the
  // windows. A center entry with fewer than 9 channels or 2 streams is
  // refused: the viewer then has no windows and refuses every start. The
  // context is the caller's and outlives the viewer.
  MosaicView(const std::string& name, Viewer_Context& context);
  virtual ~MosaicView();
  MosaicView(const MosaicView&) = delete;
  MosaicView& operator=(const MosaicView&) = delete;

  void set_division(int n);
  void prepare_start();
  void abort_start();
  void clear_camera_info();
  void start();
  void stop();
  void ui_state_reply(bool on);
  int ui_idx_state(uint32_t code, uint32_t value);
  void ui_socket_fd(int fd);
  // The reply channel is the connection fd.
  bool is_reply_socket(int fd) const;
  void ui_camera_info();
  int ui_camera_info(int window);
  // The start reply {code, 0xFFFF} and every window's record after it, with
  // no status change of the monitor in between.
  void ui_start_reply(uint32_t code);
  int get_total_camera_size();
  int get_total_camera_extra_size();
  void add_camera(int window, const CameraConnectDataST& record);
  void add_camera_extra(int window, const CameraExtraConnectDataST& record);
  void pickout_camera(int window, unsigned index);
  void reget_key_frame(int window);
  void camera_stream_delay_msec(int ms);
  bool query_capability(int window, uint32_t type, uint32_t* out = nullptr);
  int capability(int window, uint32_t type, uint32_t value);
  int wnd_ctrl(int window, const VIDEO_WND_CTRL_Packet& packet);
  CameraGrid* get_camera_grid(int window);

  // The windows exist (the stream center offers what the viewer needs).
  bool has_grids();
  int division() const { return m_division; }
  bool is_paused() const { return m_monitor.paused(); }

  // Queues the action for the context's PTZ thread; false without one.
  bool PTZCommand(_PTZ_Control_Command_Stru cmd);
  Viewer_Context& context() const { return m_ctx; }

 private:
  void create_camera_grid();
  void load_wnd_ctrl();
  void load_systeminfo();

  Viewer_Context& m_ctx;
  // What the windows share (PTZ, audio, full-screen and second-screen
  // windows, second-screen settings, volume).
  std::unique_ptr<Grid_Switches> m_switches;
  OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* m_distributor = nullptr;
  std::mutex m_lock;
  std::map<int, CameraGrid*> m_grids;
  Grid_Monitor m_monitor{m_lock, m_grids, m_ctx.clock(), m_ctx.wake()};
  std::vector<UserStreamDistributor*> m_main;
  std::vector<UserStreamDistributor*> m_sub;
  std::atomic<int> m_division{1};
  Reply_GUI_Status m_reply;
};
