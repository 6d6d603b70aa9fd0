/*
 * Runs PTZ commands on a worker thread that takes them from a SysV queue and applies them to the
 * attached window. PTZCommand queues an action; the monitor loop receives it, Drain cuts the batch
 * down, and Execute passes what remains to command(), which calls the window's action. The pid
 * file decides whether this process may consume the queue. m_lock guards the window pointer and
 * the non-blocking queue calls, while the event's lock guards m_wake. Init must have created the
 * queue and the event before the thread starts, which Run ensures.
 */
#include "CameraPTZ.h"

#include <unistd.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by the action value, so the order must follow the enum; the assertion below checks only
// the count.
const char* const kActionNames[] = {
    "UP",           "DOWN",          "LEFT",         "RIGHT",         "ZOOMIN",     "ZOOMOUT",
    "FOCUSIN",      "FOCUSOUT",      "PRESET_SET",   "PRESET_GO",     "HOME",       "DOWNLEFT",
    "DOWNRIGHT",    "UPLEFT",        "UPRIGHT",      "IRIS_OPEN",     "IRIS_CLOSE", "AUTO_FOCUS_ON",
    "AUTO_FOCUS_OFF", "AUTO_IRIS_ON", "AUTO_IRIS_OFF", "SPEED_SET",    "PAN_STOP",   "TILT_STOP",
    "ZOOM_STOP",    "FOCUS_STOP",    "SLOPE_STOP",
};
static_assert(sizeof(kActionNames) / sizeof(kActionNames[0]) == SLOPE_STOP + 1, "one name per action");

bool is_stop(int action) { return action >= PAN_STOP && action <= SLOPE_STOP; }

}  // namespace

// An unlisted action is printed as its number into buf, so the result may be valid only as long as
// buf is. Sixteen characters hold any 32-bit int with its sign.
const char* ptz_action_name(int action, char (&buf)[16]) {
  if (action >= UP && action <= SLOPE_STOP) return kActionNames[action];
  std::snprintf(buf, sizeof(buf), "%d", action);
  return buf;
}

CameraPTZ::CameraPTZ(oxa::Clock& clock, const std::string& pid_path)
    : m_pid_file(pid_path), m_clock(clock) {}

CameraPTZ::~CameraPTZ() {
  // The thread uses the queue and the event, so it is joined before either is deleted.
  if (m_running) Term();
  if (m_queue) {
    m_queue->ClearQueues();
    delete m_queue;
  }
  delete m_event;
}

void CameraPTZ::Init() {
  if (access(m_pid_file.path().c_str(), F_OK) != 0) m_pid_file.Set(getpid());
  if (!m_queue) m_queue = new SysVMessageQueue(0);
  if (!m_event) m_event = new oXaEvent;
}

int CameraPTZ::Run() {
  if (m_running) return 1;
  Init();
  // The newest viewer child claims PTZ.
  m_pid_file.Set(getpid());
  // Set before the thread exists, because monitor() exits as soon as it reads false.
  m_running = true;
  int rc = pthread_create(&m_thread, nullptr, GridMonitorPTZCommand, this);
  if (rc != 0) {
    m_running = false;
    LOG(ERROR) << "cannot start the PTZ thread: " << std::strerror(rc);
    return 1;
  }
  pthread_setname_np(m_thread, "JoystickPTZ");
  return 1;
}

void CameraPTZ::Term() {
  if (!m_running) return;
  m_running = false;
  wake();
  // The thread sets m_in_receive before it looks at m_running: either it
  // sees the stop, or the message reaches its receive.
  if (m_in_receive && m_queue) {
    PTZ_Queue_Msg msg{};
    msg.type = kWakeType;
    // A refused send matters only when the queue is empty, since otherwise the blocked receive has
    // a message to return with.
    if (!m_queue->SendNoWait(&msg, kPTZBodySize) && m_queue->Count() == 0)
      LOG(ERROR) << "PTZ queue wake-up could not be sent";
  }
  pthread_join(m_thread, nullptr);
}

void CameraPTZ::wake() {
  if (!m_event) return;
  m_event->lock();
  // Set under the event's lock, so a wake-up between the thread's check and its sleep is not lost.
  m_wake = true;
  m_event->wakeup();
  m_event->unlock();
}

int CameraPTZ::Attach(PTZ_Window* group) {
  if (!group) return -1;
  m_lock.lock();
  m_pid_file.Set(getpid());
  m_group = group;
  m_lock.unlock();
  wake();
  return 0;
}

// Later commands no longer find the window, but an action that command() has already fetched may
// still be running when this returns.
void CameraPTZ::Detach() {
  m_lock.lock();
  m_group = nullptr;
  m_lock.unlock();
}

bool CameraPTZ::IsEqual(PTZ_Window* group) const {
  if (!group) return false;
  m_lock.lock();
  bool equal = group == m_group;
  m_lock.unlock();
  return equal;
}

bool CameraPTZ::PTZCommand(_PTZ_Control_Command_Stru cmd) {
  PTZ_Queue_Msg msg{};
  msg.type = 1;
  msg.action = cmd.action;
  msg.speed = cmd.speed;
  return Send(&msg, kPTZBodySize);
}

bool CameraPTZ::Send(void* msg, unsigned body_len) {
  m_lock.lock();
  bool sent = m_queue && m_queue->SendNoWait(msg, body_len);
  m_lock.unlock();
  return sent;
}

bool CameraPTZ::Recv(std::vector<_PTZ_Control_Command_Stru>& actions) {
  return Drain(actions, nullptr, 0);
}

bool CameraPTZ::Drain(std::vector<_PTZ_Control_Command_Stru>& actions, const PTZ_Queue_Msg* head,
                      ssize_t head_len) {
  actions.clear();
  if (!m_queue) return false;
  std::vector<_PTZ_Control_Command_Stru> drained;
  bool received = false;
  auto take = [&](const PTZ_Queue_Msg& msg, ssize_t got) {
    if (msg.type == kWakeType) return;
    received = true;
    // Action and speed take 8 bytes, so a body without the spare word is accepted. A shorter one
    // is dropped but still counts as received.
    if (got < static_cast<ssize_t>(offsetof(PTZ_Queue_Msg, spare) - offsetof(PTZ_Queue_Msg, action))) {
      LOG(WARNING) << "PTZ message of " << got << " bytes dropped";
      return;
    }
    drained.push_back({msg.action, msg.speed});
  };
  if (head) take(*head, head_len);
  m_lock.lock();
  // The count is taken once, so a producer that keeps sending cannot hold this loop and its lock
  // indefinitely.
  long n = m_queue->Count();
  for (long i = 0; i < n; ++i) {
    PTZ_Queue_Msg msg{};
    ssize_t got = m_queue->ReceiveNoWait(&msg, kPTZBodySize);
    if (got < 0) break;
    take(msg, got);
  }
  m_lock.unlock();
  // The newest move wins; a stop queued after it is never dropped (a
  // released joystick queues two stops at once).
  size_t first = 0;
  // Searches backwards for the newest move. UP, PAN_STOP, LEFT, PAN_STOP, TILT_STOP gives first =
  // 2, so LEFT and the two stops after it remain. Without a move first stays 0 and all stops are
  // kept.
  for (size_t i = drained.size(); i-- > 0;) {
    if (!is_stop(drained[i].action)) {
      first = i;
      break;
    }
  }
  for (size_t i = first; i < drained.size(); ++i)
    if (i == first || is_stop(drained[i].action)) actions.push_back(drained[i]);
  return received;
}

int CameraPTZ::command(PTZ_CONTROL_TYPE action, int speed, bool* attached) {
  // Take the camera under the lock; the call object keeps it alive for the
  // action, which runs without the lock.
  m_lock.lock();
  PTZ_Window* group = m_group;
  PTZ_Window::Action act = group ? group->current_ptz_action() : PTZ_Window::Action();
  m_lock.unlock();
  // Separates a missing window from a window without a camera action, as both return 0.
  if (attached) *attached = group != nullptr;
  if (!group) return 0;
  char buf[16];
  VLOG(3) << "PTZ action " << ptz_action_name(action, buf) << " speed " << speed;
  if (!act) return 0;
  act(action, speed);
  return 1;
}

int CameraPTZ::Command(PTZ_CONTROL_TYPE action, int speed) { return command(action, speed, nullptr); }

void CameraPTZ::Execute(const std::vector<_PTZ_Control_Command_Stru>& actions) {
  for (const auto& a : actions) {
    bool attached = false;
    command(static_cast<PTZ_CONTROL_TYPE>(a.action), a.speed, &attached);
    if (!attached) {
      char buf[16];
      VLOG(5) << "Drop PTZ action " << ptz_action_name(a.action, buf) << " speed " << a.speed;
      continue;
    }
    // Relies on the two zoom and two focus actions being adjacent in the enum. Each such action
    // restarts the automatic stop.
    if (a.action >= ZOOMIN && a.action <= FOCUSOUT) {
      uint32_t now = tick();
      // Zero means nothing pending, so a tick of exactly 0 is stored as 1.
      m_start_ms = now != 0 ? now : 1;
    } else if (a.action >= PAN_STOP && a.action <= FOCUS_STOP) {
      m_start_ms = 0;
    }
  }
}

// Touches m_start_ms without a lock, so while the monitor thread runs, this belongs on that
// thread.
int CameraPTZ::RecvCommand() {
  std::vector<_PTZ_Control_Command_Stru> actions;
  if (Recv(actions)) {
    // The timeout is tested only when no message was taken. Unsigned subtraction survives the
    // wrap: a start 100 ms before 2^32 and a tick of 401 give 501, which exceeds 500 and sends
    // both stops.
    Execute(actions);
  } else if (m_start_ms != 0 && static_cast<uint32_t>(tick() - m_start_ms) > kAutoStopMs) {
    m_start_ms = 0;
    Command(ZOOM_STOP, 0);
    Command(FOCUS_STOP, 0);
  }
  return 1;
}

void CameraPTZ::WaitCommand() {
  if (!m_queue) return;
  PTZ_Queue_Msg first{};
  ssize_t got = -1;
  m_in_receive = true;
  if (m_running) got = m_queue->Receive(&first, kPTZBodySize);
  m_in_receive = false;
  // An interrupted receive returns at once and the monitor loop starts it again; other errors wait
  // up to kPollMs first.
  if (got < 0) {
    if (m_running && errno != EINTR) {
      // No usable queue: look again later rather than spin.
      m_event->lock();
      if (m_running && !m_wake) m_event->timewait(kPollMs);
      m_event->unlock();
    }
    return;
  }
  if (first.type == kWakeType) return;
  // Ownership is checked again because the pid file may have changed while the receive was
  // blocked.
  if (!IsInstanceProc()) {
    // Another process owns PTZ now: the message is its to take.
    if (!m_queue->SendNoWait(&first, static_cast<size_t>(got)))
      LOG(WARNING) << "PTZ message could not be handed back to the queue";
    return;
  }
  std::vector<_PTZ_Control_Command_Stru> actions;
  if (Drain(actions, &first, got)) Execute(actions);
}

void CameraPTZ::ResetCommand() {
  LOG(INFO) << "Delete message queue " << (m_queue ? m_queue->id() : -1);
  if (!m_queue) return;
  m_lock.lock();
  m_queue->ClearQueues();
  m_lock.unlock();
}

bool CameraPTZ::IsInstanceProc() {
  if (m_pid_file.Get() == getpid()) return true;
  LOG(INFO) << "PTZ instance failure. Maybe is different process ID."
            << " Only PID(" << getpid() << ") can use ptz command.";
  return false;
}

void* CameraPTZ::GridMonitorPTZCommand(void* self) {
  static_cast<CameraPTZ*>(self)->monitor();
  return nullptr;
}

void CameraPTZ::monitor() {
  for (;;) {
    // Wake-ups before this point are answered by the checks that follow:
    // Attach writes the pid first, Term clears running first.
    m_event->lock();
    m_wake = false;
    m_event->unlock();
    if (!m_running) {
      SYSLOG(INFO) << "Exit PTZ Command monitor.";
      return;
    }
    if (IsInstanceProc()) {
      if (m_start_ms != 0) {
        // A zoom or focus runs: its automatic stop is a timer of its own,
        // polled on the clock the stop counts on while it still pends.
        RecvCommand();
        // The stop has just been sent or cleared, so go straight to the blocking receive instead
        // of sleeping another period.
        if (m_start_ms == 0) continue;
        m_clock.wait_until(m_clock.now_ms() + kPollMs, [this](int slice_ms) {
          m_event->lock();
          if (m_running && !m_wake) m_event->timewait(slice_ms);
          // Read again after the sleep, still under the lock, so a wake() that arrived meanwhile
          // is reported.
          const bool woken = !m_running || m_wake;
          m_event->unlock();
          return woken;
        });
      } else {
        // Nothing pending: sleep in the queue until a message comes (Term
        // sends one to end the wait).
        WaitCommand();
      }
      continue;
    }
    LOG(INFO) << "Waiting PTZ enabled !!";
    m_event->lock();
    while (m_running && !m_wake) m_event->wait();
    m_event->unlock();
    // Commands queued while another process owned PTZ are stale and must not move the camera after
    // a takeover.
    ResetCommand();
  }
}
