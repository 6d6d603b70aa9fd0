// The PTZ queue ftok("/tmp", 1999) and /tmp/ptz_id as the "JoystickPTZ"
// thread reads them, inside a private box: any process of the box may queue
// bodies of any length and type, and the pid file may hold any text.
// Input: one byte, then that many bytes (% 32) of pid file text (bit 7 of the
// byte puts this process's id in front), then messages as [length % 24]
// [type byte] [body bytes].
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "CameraPTZ.h"
#include "oxa/atomic_file.h"
#include "private_box.h"
#include "testproc/FakeClock.h"

namespace {

testproc::ManualClock g_clock{1};
std::set<std::pair<int, int>> g_queued;  // action, speed of whole bodies this input
bool g_bad_action = false;

class Window : public PTZ_Window {
 public:
  Action current_ptz_action() override {
    return [](PTZ_CONTROL_TYPE action, int speed) {
      // Only what was queued, or the thread's own stops after a zoom or focus.
      const bool own_stop = (action == ZOOM_STOP || action == FOCUS_STOP) && speed == 0;
      if (!own_stop && !g_queued.count({action, speed})) g_bad_action = true;
    };
  }
};

CameraPTZ* g_ptz = nullptr;
Window g_window;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  oxa_fuzz::EnterPrivateBox();
  oxa_fuzz::QuietStdout();
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  g_ptz = new CameraPTZ(g_clock);
  g_ptz->Init();
  g_ptz->Attach(&g_window);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t pos = 1;
  const size_t pid_len = data[0] % 32 < size - pos ? data[0] % 32 : size - pos;
  std::string pid_text(reinterpret_cast<const char*>(data + pos), pid_len);
  if (data[0] & 0x80) pid_text = std::to_string(getpid()) + pid_text;
  pos += pid_len;
  oxa::WriteFileAtomic("/tmp/ptz_id", pid_text);

  g_queued.clear();
  g_bad_action = false;
  struct {
    long type;
    char body[32];
  } msg;
  const int qid = g_ptz->queue()->id();
  while (pos + 2 <= size) {
    const size_t len = data[pos] % 24 < size - pos - 2 ? data[pos] % 24 : size - pos - 2;
    msg.type = 1 + data[pos + 1];
    std::memset(msg.body, 0, sizeof msg.body);
    std::memcpy(msg.body, data + pos + 2, len);
    pos += 2 + len;
    if (len >= 8) {
      int32_t action, speed;
      std::memcpy(&action, msg.body, 4);
      std::memcpy(&speed, msg.body + 4, 4);
      g_queued.insert({action, speed});
    }
    if (msgsnd(qid, &msg, len, IPC_NOWAIT) != 0) break;
  }

  // One pass of the thread's loop; the clock moves on between polls.
  if (g_ptz->IsInstanceProc()) {
    g_ptz->RecvCommand();
    g_clock.advance_ms(300);
    g_ptz->RecvCommand();
  }
  g_ptz->ResetCommand();
  if (g_bad_action) __builtin_trap();
  return 0;
}
