/*
 * One thread visits the windows in turn and gathers the earliest deadline they report, then waits
 * for that time or for a change of the wake-up count. The flags are atomics, read between steps so
 * that a pause or exit cuts a round short. Pausing does not wait for the round in progress;
 * stopping does.
 */
#include "Grid_Monitor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "CameraGrid.h"

Grid_Monitor::Grid_Monitor(std::mutex& lock, std::map<int, CameraGrid*>& grids, oxa::Clock& clock,
                           Monitor_Wakeup& wake)
    : m_lock(lock), m_grids(grids), m_clock(clock), m_wake(wake) {}

Grid_Monitor::~Grid_Monitor() { stop(); }

bool Grid_Monitor::start() {
  if (m_running) return true;
  m_exit = false;
  m_running = pthread_create(&m_thread, nullptr, &Grid_Monitor::Run, this) == 0;
  return m_running;
}

// Do not call this with the viewer's lock held: the join would wait for a round that needs that
// lock.
void Grid_Monitor::stop() {
  set_flag(m_exit, true);
  if (m_running) pthread_join(m_thread, nullptr);
  m_running = false;
}

void* Grid_Monitor::Run(void* self) {
  static_cast<Grid_Monitor*>(self)->run();
  return nullptr;
}

void Grid_Monitor::set_flag(std::atomic<bool>& flag, bool value) {
  {
    // Without the mutex a change could fall between the paused thread's test and its wait, and the
    // wake-up would be lost.
    std::lock_guard<std::mutex> hold(m_pause_mutex);
    flag = value;
  }
  m_pause_cv.notify_all();
  // Reaches the thread when it sleeps on the clock instead of the condition variable.
  m_wake.Notify();
}

void Grid_Monitor::run() {
  // Read before each round: what changes during a round brings the next one.
  uint64_t seen = m_wake.Count();
  int64_t next_ns = INT64_MAX;
  while (!m_exit) {
    if (m_paused) {
      // Paused: only a start or the end wakes it.
      std::unique_lock<std::mutex> hold(m_pause_mutex);
      m_pause_cv.wait(hold, [this] { return !m_paused || m_exit; });
      continue;
    }
    next_ns = INT64_MAX;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      for (auto& entry : m_grids) {
        if (m_exit) break;
        if (m_paused) {
          printf("============= Pause Monitor ===========================\n");
          break;
        }
        CameraGrid* grid = entry.second;
        if (grid->get_total_cam_num() == 0) continue;
        grid->handle_camera_disconnect_process();
        grid->handle_camera_connect_process();
        if (m_paused) {
          printf("============= Pause Monitor ===========================\n");
          break;
        }
        grid->update_grid_status();
        grid->next_camera();
        grid->update_grid_status();
        next_ns = std::min(next_ns, grid->next_rule_deadline_ns());
      }
    }
    // Sleeps until a change or the next rule's time; no round without either.
    const int64_t deadline_ms = next_ns == INT64_MAX ? oxa::Clock::kNoDeadline : (next_ns + 999999) / 1000000;
    m_clock.wait_until(deadline_ms, [&](int slice_ms) {
      const uint64_t now = m_wake.WaitFor(seen, slice_ms);
      const bool changed = now != seen;
      seen = now;
      return changed;
    });
  }
}
