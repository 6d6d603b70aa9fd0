/*
 * Owns the windows, their stream distributors and the monitor thread, and turns interface commands
 * into calls on single windows. A session runs through prepare_start(), which empties the windows,
 * add_camera(), which fills them, and start(), which creates clients and resumes the monitor. One
 * mutex guards the window map and is shared with the monitor's rounds. Commands that change time
 * rules end by notifying the monitor, so that it works out its deadlines again.
 */
#include "MosaicView.h"

#include <unistd.h>

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Cam_Connect_Client_Pool.h"
#include "CameraGrid.h"
#include "OXA_Cam_Connect_Client.h"
#include "Stream_Status_Writer.h"
#include "SystemConfig.h"
#include "UserStreamDistributor.h"
#include "Wnd_Ctrl_Info.h"
#include "oxa/run_program.h"
#include "vessant/OXA_SHM_CLIENT_DISTRIBUTOR.h"

namespace {

constexpr char kDualDtbSource[] = "/opt/dod/dual.dtb";
constexpr char kDeviceDtb[] = "/opt/user/conf/device.dtb";
// Both limits are inclusive for a second-screen loop time set through capability(): 10 and 600
// pass, 9 and 601 do not. Zero is handled apart, as the request to switch the second screen off.
constexpr uint32_t kLoopTimeMin = 10;
constexpr uint32_t kLoopTimeMax = 600;

// A whole decimal number (sign allowed); false for anything else.
bool ParseNumber(const std::string& text, long* out) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but never clears it, so an old error would spoil the test below.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // Refuses overflow, text without digits and trailing characters: "30" gives 30, "30s" fails.
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *out = v;
  return true;
}

const char* State(uint32_t value) { return value != 0 ? "enabled." : "disabled."; }

}  // namespace

MosaicView::MosaicView(const std::string& name, Viewer_Context& context)
    : m_ctx(context), m_switches(std::make_unique<Grid_Switches>()) {
  m_ctx.camera().resolution_lists.EnableSpeciallyResolution();

  int channels = 0;
  int streams = 0;
  // A refused entry does not end the program: the pointer stays null, no windows are made, and the
  // remaining methods work on an empty map.
  try {
    m_distributor = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR(name, true);
    channels = m_distributor->get_channel_num();
    streams = m_distributor->get_stream_num();
  } catch (const char* text) {
    LOG(ERROR) << "Stream center refused distributor " << name << ": " << text;
    m_distributor = nullptr;
  }
  VLOG(1) << "Create CameraGrid:" << channels << "Stream : " << streams << " shm_name: " << name;

  // The windows index the stream tables by window and stream: without nine
  // channels and two streams there is nothing to write into.
  if (m_distributor != nullptr && (channels < kGridCount || streams < 2)) {
    LOG(ERROR) << "Stream center entry " << name << " has " << channels << " channels and "
               << streams << " streams; the viewer needs " << kGridCount
               << " channels and 2 streams. No windows.";
  } else if (m_distributor != nullptr) {
    if (m_distributor->get_distributor() == nullptr)
      LOG(ERROR) << "Stream center did not register " << name << "; frames are refused.";
    for (int i = 0; i < channels; ++i) {
      for (int j = 0; j < 2; ++j) {
        // Pairs are appended in channel order, so the position in m_main and m_sub is the window
        // number that create_camera_grid() looks up.
        auto* d = new UserStreamDistributor;
        d->create_q_distributor(m_distributor, i, j);
        d->status = &m_ctx.status();
        (j == 0 ? m_main : m_sub).push_back(d);
      }
    }
    create_camera_grid();
  }
  // Both loads come after the windows exist, because they set rotation and the second-screen mark
  // on them.
  load_wnd_ctrl();
  load_systeminfo();

  // The thread starts paused; start() lets it run.
  if (!m_monitor.start()) LOG(ERROR) << "Monitor thread could not start.";
}

// Teardown goes from user to used: first the thread that visits the windows, then the clients, the
// windows, the stream distributors the windows point to, and last the shared memory distributor
// beneath them.
MosaicView::~MosaicView() {
  printf("Wait Monitor Thread Exit...\n");
  m_monitor.stop();
  m_ctx.pool().retire_all();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_grids) {
      // Lets go of a window about to be deleted, so the PTZ control does not keep a dangling
      // pointer.
      if (CameraPTZ* ptz = m_ctx.ptz(); ptz != nullptr && ptz->IsEqual(entry.second)) ptz->Detach();
      delete entry.second;
    }
    m_grids.clear();
  }
  for (UserStreamDistributor* d : m_main) {
    d->release();
    delete d;
  }
  for (UserStreamDistributor* d : m_sub) {
    d->release();
    delete d;
  }
  m_main.clear();
  m_sub.clear();
  delete m_distributor;
  VLOG(1) << "~MosaicView";
}

// Needs at least kGridCount entries in both stream tables, which the constructor checks before
// calling. Windows that already exist are kept.
void MosaicView::create_camera_grid() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (int i = 0; i < kGridCount; ++i) {
    if (m_grids.count(i) != 0) continue;
    auto* grid = new CameraGrid(i, &m_reply, *m_switches, m_ctx);
    grid->Set_User_Main_Stream_Distributor(m_main[static_cast<size_t>(i)]);
    grid->Set_User_Sub_Stream_Distributor(m_sub[static_cast<size_t>(i)]);
    m_grids[i] = grid;
  }
}

bool MosaicView::has_grids() {
  std::lock_guard<std::mutex> hold(m_lock);
  return !m_grids.empty();
}

void MosaicView::load_wnd_ctrl() {
  Wnd_Ctrl_Info info;
  if (!info.load()) return;
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& entry : m_grids) {
    int degrees = 0;
    if (!info.get_wnd_ctrl_rotate_value(entry.first, degrees)) continue;
    // Turns degrees into quarter turns: 90 gives 1, 270 gives 3. Values below 90, or from 360 up,
    // give 0.
    entry.second->set_rotation(degrees > 89 && degrees / 90 <= 3 ? degrees / 90 : 0);
  }
}

// Each value that cannot be read ends the load and keeps what is set so far. With the second
// screen enabled but no numeric loop time, the default of 30 stays and the window ID is not read.
void MosaicView::load_systeminfo() {
  const std::string enable = SystemConfigGetValue("Display.ExtendScreen.Enable");
  if (enable != "1") {
    m_switches->grid_extend_enable = false;
    return;
  }
  m_switches->grid_extend_enable = true;
  long loop_time = 0;
  if (!ParseNumber(SystemConfigGetValue("Display.ExtendScreen.LoopTime"), &loop_time)) return;
  m_switches->grid_extend_looptime = static_cast<uint32_t>(loop_time);
  long id = -1;
  if (!ParseNumber(SystemConfigGetValue("Display.ExtendScreen.ID"), &id)) return;
  if (id < 0 || id >= kGridCount) return;
  // Takes the viewer's lock itself, so this method must not be called with it held.
  CameraGrid* grid = get_camera_grid(static_cast<int>(id));
  m_switches->grid_index_extendscreen = static_cast<int32_t>(id);
  m_ctx.status().update_screen_extendscreen(static_cast<int>(id));
  if (grid != nullptr) grid->set_extendscreen_field(true);
}

// The number is remembered because prepare_start() clears the status files and has to write it
// back.
void MosaicView::set_division(int n) {
  VLOG(1) << "Window division: " << n;
  m_division = n;
  m_ctx.status().update_screen_division(n);
  m_ctx.camera().division = n;
}

// Clients go before the camera lists are cleared. The second-screen index is not reset, so that
// window keeps its role across sessions.
void MosaicView::clear_camera_info() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_grids) {
      CameraGrid* grid = entry.second;
      grid->delete_cam_conn_client();
      grid->reset();
      grid->clear_cam_info();
    }
  }
  m_switches->grid_index_ptz = -1;
  m_switches->grid_index_speaker = -1;
  m_switches->grid_index_fullscreen = -1;
}

void MosaicView::prepare_start() {
  clear_camera_info();
  m_ctx.status().clear();
  m_ctx.status().update_screen_division(m_division);
}

void MosaicView::abort_start() { prepare_start(); }

// The clients are created under the lock, which is released for the pool and monitor calls and
// taken again to start the first cameras. Windows without cameras are skipped both times.
void MosaicView::start() {
  Cam_Connect_Client_Pool& pool = m_ctx.pool();
  pool.save_to_recycle();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_grids)
      if (entry.second->get_total_cam_num() > 0) entry.second->create_cam_conn_client();
  }
  pool.recycle_conn_client();
  m_monitor.pause(false);
  m_reply.enable(true);
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& entry : m_grids) {
    if (entry.second->get_total_cam_num() == 0) continue;
    entry.second->start_first_cam();
    // Starts the loop time afresh; otherwise the time since the last session would count and the
    // window could leave its first camera at once.
    entry.second->mark_switch_time();
  }
  // The monitor may already be asleep on deadlines worked out before the cameras were started.
  m_ctx.wake().Notify();
}

// Replies stop before the monitor is paused, so a round still finishing sends no more records.
// Clients are left as they are.
void MosaicView::stop() {
  m_reply.enable(false);
  m_monitor.pause(true);
}

void MosaicView::ui_state_reply(bool on) { m_reply.enable(on); }

int MosaicView::ui_idx_state(uint32_t code, uint32_t value) { return m_reply.send(code, value); }

void MosaicView::ui_socket_fd(int fd) { m_reply.attach(fd); }

bool MosaicView::is_reply_socket(int fd) const { return m_reply.is_attached_to(fd); }

void MosaicView::ui_camera_info() {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto& entry : m_grids) entry.second->reply_grid_status();
}

void MosaicView::ui_start_reply(uint32_t code) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Sent under the lock, so the monitor cannot slip a window's record in before the code.
  m_reply.send(code, IPC_ALL_WINDOWS);
  for (auto& entry : m_grids) entry.second->reply_grid_status();
}

// Gives -1 for an unknown window as well as when replies are off.
int MosaicView::ui_camera_info(int window) {
  CameraGrid* grid = get_camera_grid(window);
  return grid != nullptr ? grid->reply_grid_status() : -1;
}

int MosaicView::get_total_camera_size() {
  int total = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& entry : m_grids) total += entry.second->get_total_cam_num();
  }
  if (total > kMaxTotalCamera) {
    printf("Too Much Cam %d\n", total);
    total = kMaxTotalCamera;
  }
  return total;
}

// Unlike get_total_camera_size(), this sum is not capped.
int MosaicView::get_total_camera_extra_size() {
  std::lock_guard<std::mutex> hold(m_lock);
  int total = 0;
  for (auto& entry : m_grids) total += entry.second->get_total_cam_extra_num();
  return total;
}

// The count is read under the lock and written to the status files after its release. A record for
// an unknown window is dropped.
void MosaicView::add_camera(int window, const CameraConnectDataST& record) {
  int count = 0;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_grids.find(window);
    if (it == m_grids.end()) return;
    it->second->add_cam_info(record);
    count = it->second->get_total_cam_num();
  }
  m_ctx.status().update_screen_channel_total_cam(window, count);
  m_ctx.status().update_cam_list_total_cam(window, count);
}

void MosaicView::add_camera_extra(int window, const CameraExtraConnectDataST& record) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_grids.find(window);
  if (it != m_grids.end()) it->second->add_cam_extra_info(record);
}

void MosaicView::pickout_camera(int window, unsigned index) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_grids.find(window);
  if (it != m_grids.end()) it->second->pickout(index);
  // A pick stops the loop and moves the switch time, so the monitor's current deadline may no
  // longer hold.
  m_ctx.wake().Notify();
}

void MosaicView::reget_key_frame(int window) {
  CameraGrid* grid = get_camera_grid(window);
  if (grid != nullptr) grid->reget_camera_key_frame();
}

void MosaicView::camera_stream_delay_msec(int ms) { m_ctx.camera().frame_delay_ms = ms; }

// For PTZ and audio the result tells whether this window holds the function, and the output is
// left untouched. For dewarp the output receives the camera's hash, which capability() expects
// back.
bool MosaicView::query_capability(int window, uint32_t type, uint32_t* out) {
  CameraGrid* grid = get_camera_grid(window);
  if (grid == nullptr) return false;
  switch (type) {
    case CAPA_PTZ:
      return m_ctx.ptz() != nullptr && m_ctx.ptz()->IsEqual(grid);
    case CAPA_AUDIO:
      return m_switches->grid_index_speaker == window;
    case CAPA_DEWARP:
      if (out == nullptr) return false;
      *out = grid->get_camera_hash_key();
      return true;
    default:
      return false;
  }
}

// Returns 0 for an unknown window or a dewarp hash that does not match, otherwise 1, even for a
// type without a case. Except for dewarp, each request ends with a wake-up and the records of all
// windows.
int MosaicView::capability(int window, uint32_t type, uint32_t value) {
  CameraGrid* grid = get_camera_grid(window);
  if (grid == nullptr) return 0;
  switch (type) {
    case CAPA_PTZ:
      LOG(INFO) << "Channel " << window << " Camera PTZ " << State(value);
      if (value != 0) {
        // The guard must end with this block: ui_camera_info() at the end locks the same mutex,
        // which is not recursive.
        std::lock_guard<std::mutex> hold(m_lock);
        // Every other window lets go first, so the one that held PTZ gets
        // its loop back whatever its number.
        for (auto& entry : m_grids)
          if (entry.first != window) entry.second->ptz(false);
        if (m_ctx.ptz() != nullptr) m_ctx.ptz()->Attach(grid);
        grid->ptz(true);
      } else {
        // Another window may hold PTZ by now, and its hold must survive this one's switching off.
        if (m_ctx.ptz() != nullptr && m_ctx.ptz()->IsEqual(grid)) m_ctx.ptz()->Detach();
        grid->ptz(false);
      }
      break;
    case CAPA_LOOP:
      LOG(INFO) << "Channel " << window << " loop video " << State(value);
      grid->loop(value != 0);
      break;
    case CAPA_AUDIO:
      LOG(INFO) << "Channel " << window << " Camera Audio " << State(value);
      if (value != 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        // The previous holder gives up audio before the index moves, since speaker(false) restores
        // the loop only while the index still names that window.
        for (auto& entry : m_grids)
          if (entry.first != window) entry.second->speaker(false);
        grid->speaker(true);
      } else {
        grid->speaker(false);
      }
      break;
    case CAPA_DEWARP:
      // The hash ties the request to one camera: if the window has looped on since the hash was
      // queried, the request is refused and the loop keeps running.
      if (value != grid->get_camera_hash_key()) return 0;
      grid->suspend_loop();
      return 1;
    case CAPA_FULLSCREEN:
      LOG(INFO) << "Channel " << window << " Camera FullScreen " << State(value);
      if (value != 0) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& entry : m_grids)
          if (entry.first != window) entry.second->fullscreen(false);
        grid->fullscreen(true);
      } else {
        grid->fullscreen(false);
      }
      break;
    case CAPA_VOLUME:
      m_switches->grid_volume = value;
      SystemConfigSetValue("System.Volume", std::to_string(value));
      break;
    case CAPA_EXTENDSCREEN:
      if (!m_switches->grid_extend_enable) break;
      if (value != 0) {
        {
          std::lock_guard<std::mutex> hold(m_lock);
          for (auto& entry : m_grids)
            if (entry.first != window) entry.second->extendscreen(false);
        }
        // Index and status file are written here and only the flag is set on the window, while the
        // other windows have already let go above.
        m_switches->grid_index_extendscreen = window;
        m_ctx.status().update_screen_extendscreen(window);
        grid->set_extendscreen_field(true);
        SystemConfigSetValue("Display.ExtendScreen.ID", std::to_string(window));
      } else {
        // With the index already cleared, extendscreen(false) below just clears the window's flag
        // and does not write the status file again.
        if (m_switches->grid_index_extendscreen == window) {
          m_ctx.status().update_screen_extendscreen(-1);
          m_switches->grid_index_extendscreen = -1;
          // load_systeminfo() turns down a negative ID, so no window takes the second screen at
          // the next start.
          SystemConfigSetValue("Display.ExtendScreen.ID", "-1");
        }
        grid->extendscreen(false);
      }
      break;
    case CAPA_EXTENDSCREEN_LOOPTIME: {
      const bool in_range = value >= kLoopTimeMin && value <= kLoopTimeMax;
      if (m_switches->grid_extend_enable) {
        if (value != 0) {
          // An unchanged loop time is not written to the configuration again, and one out of range
          // is ignored.
          if (in_range && value != m_switches->grid_extend_looptime) {
            SystemConfigSetValue("Display.ExtendScreen.LoopTime", std::to_string(value));
            m_switches->grid_extend_looptime = value;
          }
        } else {
          SystemConfigSetValue("Display.ExtendScreen.Enable", "0");
          SystemConfigSetValue("Display.ExtendScreen.ID", "-1");
          // A file that is already gone counts as removed.
          if (::unlink(kDeviceDtb) != 0 && errno != ENOENT)
            LOG(ERROR) << "Remove " << kDeviceDtb << " failed: " << strerror(errno);
          printf("Remove Dual dtb, Config Changed Reboot\n");
          // Buffered output would be lost in the reboot, so it is pushed out first.
          fflush(stdout);
          // Writes cached file data to disk, so the new settings and the removed file survive the
          // restart.
          m_ctx.runner().run({"sync"});
          m_ctx.runner().run({"reboot"});
        }
      } else if (in_range) {
        SystemConfigSetValue("Display.ExtendScreen.Enable", "1");
        SystemConfigSetValue("Display.ExtendScreen.LoopTime", std::to_string(value));
        m_ctx.runner().run({"cp", kDualDtbSource, kDeviceDtb});
        printf("Copy Dual dtb, Config Changed Reboot\n");
        fflush(stdout);
        m_ctx.runner().run({"sync"});
        m_ctx.runner().run({"reboot"});
      }
      break;
    }
    default:
      break;
  }
  // Loop, PTZ and audio settle which time rules apply.
  m_ctx.wake().Notify();
  ui_camera_info();
  return 1;
}

int MosaicView::wnd_ctrl(int window, const VIDEO_WND_CTRL_Packet& packet) {
  CameraGrid* grid = get_camera_grid(window);
  if (grid == nullptr) return 0;
  if (packet.type == 0) {
    grid->set_rotation(static_cast<int32_t>(packet.value));
    // The window keeps quarter turns and the status file degrees: a value of 3 is written as 270.
    m_ctx.status().set_ch_wnd_rotate(window, static_cast<int>(packet.value) * 90);
  } else if (packet.type == 1) {
    // The value combines two flips: 1 sets the first flag, 2 the second and 3 both. Anything else,
    // such as 7, means no flip.
    const int32_t flip = packet.value >= 1 && packet.value <= 3 ? static_cast<int32_t>(packet.value) : 0;
    grid->set_flip(flip);
    m_ctx.status().set_ch_wnd_flip(window, flip == 1 || flip == 3, flip == 2 || flip == 3);
  }
  grid->reply_grid_status();
  return 1;
}

// The lock covers only the lookup. The pointer can be used afterwards because windows are deleted
// only in the destructor; callers must not hold the lock already.
CameraGrid* MosaicView::get_camera_grid(int window) {
  if (window < 0 || window > kGridCount) return nullptr;
  std::lock_guard<std::mutex> hold(m_lock);
  auto it = m_grids.find(window);
  return it != m_grids.end() ? it->second : nullptr;
}

// False as well when the context has no PTZ control.
bool MosaicView::PTZCommand(_PTZ_Control_Command_Stru cmd) {
  return m_ctx.ptz() != nullptr && m_ctx.ptz()->PTZCommand(cmd);
}
