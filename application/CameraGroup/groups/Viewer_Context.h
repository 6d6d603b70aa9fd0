#pragma once
// One camera viewer as one object, made in the program's main and handed to
// the viewer, its windows and their camera groups: the seams it reaches the
// world through, what its camera clients share (Camera_Env), its status-file
// writer, its pool of connect clients with their recycler, its PTZ thread
// and the pipe that wakes its command server for the end. Two contexts in
// one process share none of it; calls run downward from it only.
//
// The viewer program's only process-wide values are its signal handler's:
// bExitFlag and g_exit_wake_fd (Camera_Command_Server.cpp, the write end of
// the serving context's exit pipe) and g_signal (Viewer_Process.cpp).

#include <memory>
#include <string>

#include "Camera_Env.h"
#include "PTZ_Move_Mapper.h"
#include "CreateIPCamera.h"
#include "Stream_Status_Writer.h"
#include "oxa/clock.h"
#include "oxa/run_program.h"

class Cam_Connect_Client_Pool;
class CameraPTZ;

// What the viewer reaches the world through: the clock every time rule
// reads, the runner of outside programs and the maker of camera clients.
// They outlive the context.
struct Viewer_Seams {
  oxa::Clock& clock;
  oxa::ProgramRunner& runner;
  Camera_Client_Factory make_camera = CreateIPCamera;
};

class Viewer_Context {
 public:
  explicit Viewer_Context(const Viewer_Seams& seams, Camera_Paths paths = {});
  // Stops the PTZ thread, retires every client, waits for the recycler.
  ~Viewer_Context();
  Viewer_Context(const Viewer_Context&) = delete;
  Viewer_Context& operator=(const Viewer_Context&) = delete;

  oxa::Clock& clock() const { return m_seams.clock; }
  oxa::ProgramRunner& runner() const { return m_seams.runner; }
  Camera_Client_Factory make_camera() const { return m_seams.make_camera; }
  Camera_Env& camera() { return m_camera; }
  Monitor_Wakeup& wake() { return m_camera.wake; }
  Stream_Status_Writer& status() { return m_status; }
  Cam_Connect_Client_Pool& pool() { return *m_pool; }

  // The PTZ thread on the context's clock, claiming PTZ through pid_path;
  // started once. Null before it starts and after it stops.
  CameraPTZ* start_ptz(const std::string& pid_path = "/tmp/ptz_id");
  void stop_ptz();
  CameraPTZ* ptz() const { return m_ptz.get(); }
  // The GUI's PTZ commands as actions, with the last move sent (the command
  // server's only).
  PTZ_Move_Mapper& ptz_moves() { return m_ptz_moves; }
  // Camera records announced by the last 0xF0204; -1 after a refused start,
  // so that only a new announcement allows the next one (the command
  // server's only).
  int& announced_records() { return m_announced_records; }

  // The pipe whose read end wakes the command server's wait when the end is
  // asked for: write a byte to exit_wake_fd() (from a signal handler too).
  int exit_wait_fd() const { return m_exit_pipe[0]; }
  int exit_wake_fd() const { return m_exit_pipe[1]; }

 private:
  const Viewer_Seams m_seams;
  Camera_Env m_camera;
  Stream_Status_Writer m_status;
  std::unique_ptr<Cam_Connect_Client_Pool> m_pool;
  std::unique_ptr<CameraPTZ> m_ptz;
  PTZ_Move_Mapper m_ptz_moves;
  int m_announced_records = 0;
  int m_exit_pipe[2] = {-1, -1};
};
