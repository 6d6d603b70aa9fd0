#pragma once
// PTZ of the viewer child: actions go into the SysV queue ftok("/tmp", 1999)
// and the "JoystickPTZ" thread executes them on the window in PTZ mode. The
// pid file /tmp/ptz_id names the one process that consumes the queue.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ipcamx/PTZ_CONTROL_TYPE.h"
#include "PTZ_Window.h"
#include "PidFile.h"
#include "SysVMessageQueue.h"
#include "oxa/clock.h"
#include "vessant/oxaSyncLock.h"

// An action as producers hand it over.
struct _PTZ_Control_Command_Stru {
  int32_t action;  // PTZ_CONTROL_TYPE
  int32_t speed;   // speed word, carried unchanged to the camera
};

// A message of the queue: the type word and a 12-byte body.
struct PTZ_Queue_Msg {
  long type;
  int32_t action;
  int32_t speed;
  int32_t spare;
};
constexpr unsigned kPTZBodySize = 12;
static_assert(sizeof(PTZ_Queue_Msg) - offsetof(PTZ_Queue_Msg, action) >= kPTZBodySize, "PTZ body");

class CameraPTZ {
 public:
  // The automatic stop counts milliseconds of `clock` (wrapping at 2^32);
  // tests hand in their own pid file.
  explicit CameraPTZ(oxa::Clock& clock, const std::string& pid_path = "/tmp/ptz_id");
  ~CameraPTZ();
  CameraPTZ(const CameraPTZ&) = delete;
  CameraPTZ& operator=(const CameraPTZ&) = delete;

  // Starts the thread (once) and claims PTZ for this process; 1.
  int Run();
  // Stops and joins the thread when it runs.
  void Term();
  // Pid file when missing, the queue and the wake-up event.
  void Init();

  // Writes the own pid and attaches the window; -1 for null.
  int Attach(PTZ_Window* group);
  void Detach();
  bool IsEqual(PTZ_Window* group) const;

  // Queues the action without waiting; false when it could not be queued.
  bool PTZCommand(_PTZ_Control_Command_Stru cmd);
  bool Send(void* msg, unsigned body_len);
  // Drains what is queued now. `actions` gets what is to be executed: the
  // newest move and every stop queued after it (all stops when no move came).
  // True when a message was taken.
  bool Recv(std::vector<_PTZ_Control_Command_Stru>& actions);
  // One poll of the queue; 1.
  int RecvCommand();
  // Waits for the next message and runs what it and the queue behind it
  // ask for. Returns without running anything for Term's wake-up message,
  // and hands the message back to the queue when another process owns PTZ.
  void WaitCommand();
  // The action on the attached window's camera; 0 without a window or camera.
  int Command(PTZ_CONTROL_TYPE action, int speed);
  // Discards everything queued.
  void ResetCommand();
  // The pid file names this process.
  bool IsInstanceProc();

  static void* GridMonitorPTZCommand(void* self);

  bool is_running() const { return m_running; }
  SysVMessageQueue* queue() const { return m_queue; }

  static constexpr uint32_t kAutoStopMs = 500;
  // Poll period while a zoom or focus waits for its automatic stop.
  static constexpr int kPollMs = 100;
  // Type of the message Term puts into the queue to end a waiting receive;
  // never taken for an action.
  static constexpr long kWakeType = 0x5054575A;

 private:
  // 1 when the camera took it; `attached` tells whether a window was attached.
  int command(PTZ_CONTROL_TYPE action, int speed, bool* attached);
  void wake();
  void monitor();
  // Drains the queue behind `head` (when given) into the actions to run.
  bool Drain(std::vector<_PTZ_Control_Command_Stru>& actions, const PTZ_Queue_Msg* head, ssize_t head_len);
  void Execute(const std::vector<_PTZ_Control_Command_Stru>& actions);

  PTZ_Window* m_group = nullptr;
  SysVMessageQueue* m_queue = nullptr;
  PidFile m_pid_file;
  oXaEvent* m_event = nullptr;
  uint32_t m_start_ms = 0;  // last zoom or focus action, 0 = none pending
  std::atomic<bool> m_running{false};
  pthread_t m_thread{};
  bool m_wake = false;  // a wake-up not yet seen by the thread, under the event's lock
  // The thread is in (or about to enter) its blocking receive: Term then
  // sends the wake-up message.
  std::atomic<bool> m_in_receive{false};
  // Milliseconds of the clock, wrapping at 2^32.
  uint32_t tick() { return static_cast<uint32_t>(m_clock.now_ms()); }

  oxa::Clock& m_clock;
  mutable oxaSyncLock m_lock;
};
