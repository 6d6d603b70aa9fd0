#pragma once
// The viewer's monitor thread: runs the windows' rules (disconnect, connect,
// status, loop) in window order under the viewer's lock, then sleeps until a
// camera's state changes or the next rule of a window comes due on the
// clock. Paused, it does nothing until started again.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "Monitor_Wakeup.h"
#include "oxa/clock.h"

class CameraGrid;

class Grid_Monitor {
 public:
  // The windows, their lock and the wake-up are the caller's and outlive
  // the monitor.
  Grid_Monitor(std::mutex& lock, std::map<int, CameraGrid*>& grids, oxa::Clock& clock, Monitor_Wakeup& wake);
  ~Grid_Monitor();
  Grid_Monitor(const Grid_Monitor&) = delete;
  Grid_Monitor& operator=(const Grid_Monitor&) = delete;

  // Starts the thread, paused; false when it cannot start.
  bool start();
  // Ends the thread and waits for it.
  void stop();
  void pause(bool paused) { set_flag(m_paused, paused); }
  bool paused() const { return m_paused; }

 private:
  static void* Run(void* self);
  void run();
  // Sets the flag under m_pause_mutex and wakes a paused monitor.
  void set_flag(std::atomic<bool>& flag, bool value);

  std::mutex& m_lock;
  std::map<int, CameraGrid*>& m_grids;
  oxa::Clock& m_clock;
  Monitor_Wakeup& m_wake;
  std::atomic<bool> m_exit{false};
  std::atomic<bool> m_paused{true};
  std::mutex m_pause_mutex;  // a paused monitor waits on m_pause_cv
  std::condition_variable m_pause_cv;
  pthread_t m_thread{};
  bool m_running = false;
};
