// The PTZ queue and the "JoystickPTZ" thread on the real SysV queue
// ftok("/tmp", 1999) and the real /tmp/ptz_id, inside the sandbox.
#include <dirent.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CameraPTZ.h"
#include "oxa/atomic_file.h"
#include "testproc/FakeClock.h"

namespace {

using Act = std::pair<int, int>;  // action, speed

bool WaitFor(const std::function<bool()>& cond, double seconds = 10) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return cond();
}

// The system call the PTZ thread of this process is in ("" when no such
// thread): its number, the first word of /proc's syscall file.
std::string PtzThreadSyscall() {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return "";
  std::string call;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + e->d_name;
    std::string comm;
    if (!oxa::ReadFile(base + "/comm", &comm) || comm.rfind("JoystickPTZ", 0) != 0) continue;
    std::string text;
    if (oxa::ReadFile(base + "/syscall", &text)) call = text.substr(0, text.find(' '));
  }
  closedir(dir);
  return call;
}

// A camera that records the PTZ actions it gets; it may hold an action until released.
class FakeCamera {
 public:
  void ActionPTZ(PTZ_CONTROL_TYPE action, int speed) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_actions.emplace_back(action, speed);
    m_in_action = true;
    m_cond.notify_all();
    m_cond.wait(lock, [this] { return !m_hold; });
    m_in_action = false;
  }
  std::vector<Act> actions() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_actions;
  }
  void hold(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = on;
    m_cond.notify_all();
  }
  bool in_action() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_in_action;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Act> m_actions;
  bool m_hold = false;
  bool m_in_action = false;
};

// A window whose camera on screen can be switched or retired at any time.
class FakeWindow : public PTZ_Window {
 public:
  explicit FakeWindow(std::shared_ptr<FakeCamera> cam = std::make_shared<FakeCamera>()) : m_cam(std::move(cam)) {}
  Action current_ptz_action() override {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<FakeCamera> cam = m_cam;
    if (!cam) return Action();
    return [cam](PTZ_CONTROL_TYPE a, int s) { cam->ActionPTZ(a, s); };
  }
  void set_camera(std::shared_ptr<FakeCamera> cam) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cam = std::move(cam);
  }
  std::shared_ptr<FakeCamera> camera() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cam;
  }

 private:
  std::mutex m_mutex;
  std::shared_ptr<FakeCamera> m_cam;
};

// Collects glog lines.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*, const char* message,
            size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(message, length);
  }
  int count(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& l : m_lines) n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

int QueueId() { return msgget(ftok("/tmp", 1999), IPC_CREAT | 0660); }

long Queued() {
  msqid_ds state;
  return msgctl(QueueId(), IPC_STAT, &state) == 0 ? static_cast<long>(state.msg_qnum) : -1;
}

// Sends as another process of the box would: type, then `body` bytes.
void SendRaw(int action, int speed, size_t body) {
  std::vector<char> msg(sizeof(long) + std::max<size_t>(body, 12), 0);
  long type = 7;
  std::memcpy(msg.data(), &type, sizeof(type));
  std::memcpy(msg.data() + sizeof(long), &action, 4);
  std::memcpy(msg.data() + sizeof(long) + 4, &speed, 4);
  ASSERT_EQ(msgsnd(QueueId(), msg.data(), body, IPC_NOWAIT), 0) << std::strerror(errno);
}

// Runs fn in a child process and waits for it.
void InChild(const std::function<void()>& fn) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    fn();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Another process takes PTZ over by writing its own pid.
void OtherProcessClaims() {
  InChild([] { oxa::WriteFileAtomic("/tmp/ptz_id", std::to_string(getpid())); });
}

int Threads() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}

// A PTZ object polled by hand with a clock of the test's own.
class PolledPTZ : public ::testing::Test {
 protected:
  void SetUp() override {
    ptz.Init();
    ASSERT_NE(ptz.queue()->id(), -1);
    ASSERT_EQ(ptz.Attach(&window), 0);
  }
  void Send(int action, int speed = 0) { ASSERT_TRUE(ptz.PTZCommand({action, speed})); }
  std::vector<Act> Seen() { return window.camera()->actions(); }

  testproc::ManualClock clock{1000};
  CameraPTZ ptz{clock};
  FakeWindow window;
};

struct DrainCase {
  const char* name;
  std::vector<int> queued;
  std::vector<int> executed;
};

void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

class Drain : public PolledPTZ, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(Drain, NewestMoveAndEveryStopAfterIt) {
  const DrainCase& c = GetParam();
  for (size_t i = 0; i < c.queued.size(); ++i) Send(c.queued[i], static_cast<int>(10 + i));
  ptz.RecvCommand();
  std::vector<int> executed;
  for (const auto& a : Seen()) executed.push_back(a.first);
  EXPECT_EQ(executed, c.executed);
  EXPECT_EQ(Queued(), 0);
  // The speed word travels unchanged with its action.
  if (!Seen().empty()) {
    size_t last_move = 0;
    for (size_t i = 0; i < c.queued.size(); ++i)
      if (c.queued[i] == c.executed[0]) last_move = i;
    EXPECT_EQ(Seen()[0].second, static_cast<int>(10 + last_move));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Queue, Drain,
    ::testing::Values(
        DrainCase{"burst_of_moves", {UP, LEFT, UPRIGHT}, {UPRIGHT}},
        DrainCase{"release_after_move", {LEFT, TILT_STOP, ZOOM_STOP}, {LEFT, TILT_STOP, ZOOM_STOP}},
        DrainCase{"release_alone", {TILT_STOP, ZOOM_STOP}, {TILT_STOP, ZOOM_STOP}},
        DrainCase{"stop_before_newer_move", {UP, PAN_STOP, RIGHT}, {RIGHT}},
        DrainCase{"mixed", {ZOOMIN, ZOOM_STOP, DOWN, PAN_STOP, LEFT, SLOPE_STOP, FOCUS_STOP},
                  {LEFT, SLOPE_STOP, FOCUS_STOP}},
        DrainCase{"preset", {PRESET_GO}, {PRESET_GO}},
        DrainCase{"unknown_action_passed_on", {99}, {99}}),
    [](const ::testing::TestParamInfo<DrainCase>& i) { return std::string(i.param.name); });

TEST_F(PolledPTZ, ZoomThenSilenceStopsBothOnceAfterMoreThan500ms) {
  Send(ZOOMIN, 3);
  ptz.RecvCommand();
  clock.advance_ms(100);
  ptz.RecvCommand();
  clock.set_ms(1500);  // exactly 500 ms: not yet
  ptz.RecvCommand();
  EXPECT_EQ(Seen(), (std::vector<Act>{{ZOOMIN, 3}}));
  clock.set_ms(1501);
  ptz.RecvCommand();
  clock.set_ms(5000);
  ptz.RecvCommand();
  EXPECT_EQ(Seen(), (std::vector<Act>{{ZOOMIN, 3}, {ZOOM_STOP, 0}, {FOCUS_STOP, 0}}));
}

TEST_F(PolledPTZ, ZoomThenZoomStopGivesNoAutomaticStop) {
  Send(ZOOMIN, 3);
  ptz.RecvCommand();
  clock.advance_ms(200);
  Send(ZOOM_STOP);
  ptz.RecvCommand();
  clock.advance_ms(10000);
  ptz.RecvCommand();
  EXPECT_EQ(Seen(), (std::vector<Act>{{ZOOMIN, 3}, {ZOOM_STOP, 0}}));
}

TEST_F(PolledPTZ, FocusThenMoveStillStopsBoth) {
  Send(FOCUSIN, 2);
  ptz.RecvCommand();
  clock.advance_ms(300);
  Send(UP, 0x30000);
  ptz.RecvCommand();
  clock.advance_ms(300);  // 600 ms after the focus
  ptz.RecvCommand();
  EXPECT_EQ(Seen(), (std::vector<Act>{{FOCUSIN, 2}, {UP, 0x30000}, {ZOOM_STOP, 0}, {FOCUS_STOP, 0}}));
}

TEST_F(PolledPTZ, TickWrapStillStops) {
  clock.set_ms(0xFFFFFF00);
  Send(ZOOMOUT, 255);
  ptz.RecvCommand();
  clock.set_ms(0x1000000F4);  // 500 ms later, past the wrap
  ptz.RecvCommand();
  EXPECT_EQ(Seen().size(), 1u);
  clock.set_ms(0x1000000F5);
  ptz.RecvCommand();
  EXPECT_EQ(Seen().size(), 3u);
}

TEST_F(PolledPTZ, DetachedActionsAreDroppedAndStartNoTimer) {
  ptz.Detach();
  EXPECT_FALSE(ptz.IsEqual(&window));
  Send(ZOOMIN, 3);
  ptz.RecvCommand();
  EXPECT_EQ(Queued(), 0);
  ASSERT_EQ(ptz.Attach(&window), 0);
  clock.advance_ms(1000);
  ptz.RecvCommand();
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(ptz.Attach(nullptr), -1);
  EXPECT_TRUE(ptz.IsEqual(&window));
  EXPECT_FALSE(ptz.IsEqual(nullptr));
}

TEST_F(PolledPTZ, WindowWithoutCameraTakesNothing) {
  window.set_camera(nullptr);
  EXPECT_EQ(ptz.Command(LEFT, 1), 0);
  auto cam = std::make_shared<FakeCamera>();
  window.set_camera(cam);
  EXPECT_EQ(ptz.Command(LEFT, 1), 1);
  EXPECT_EQ(cam->actions(), (std::vector<Act>{{LEFT, 1}}));
}

// Messages of other sizes from other processes never stop the queue: a
// longer one is cut to its first 12 bytes, a shorter one is dropped.
TEST_F(PolledPTZ, ForeignMessageSizesDoNotBlockTheQueue) {
  InChild([] { SendRaw(LEFT, 5, 200); });
  ptz.RecvCommand();
  EXPECT_EQ(Seen(), (std::vector<Act>{{LEFT, 5}}));
  EXPECT_EQ(Queued(), 0);
  InChild([] { SendRaw(RIGHT, 6, 4); });
  Send(DOWN, 7);
  InChild([] { SendRaw(UP, 8, 12); });
  ptz.RecvCommand();
  EXPECT_EQ(Seen(), (std::vector<Act>{{LEFT, 5}, {UP, 8}}));
  EXPECT_EQ(Queued(), 0);
  // Clearing takes every message, whatever its size.
  SendRaw(UP, 1, 4);
  SendRaw(UP, 1, 12);
  SendRaw(UP, 1, 2000);
  SendRaw(UP, 1, 12);
  testing::internal::CaptureStdout();
  ptz.ResetCommand();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(Queued(), 0);
  EXPECT_NE(out.find("Removd len 507 num 4"), std::string::npos) << out;
}

// The thread, as the viewer child runs it.
class ThreadPTZ : public ::testing::Test {
 protected:
  void TearDown() override { ptz.reset(); }
  std::unique_ptr<CameraPTZ> ptz{new CameraPTZ(oxa::SystemClock())};
  FakeWindow window;
  LogCapture log;
};

TEST_F(ThreadPTZ, ConsumesWhileItsPidIsInTheFile) {
  const int before = Threads();
  ptz->Run();
  ptz->Run();
  EXPECT_EQ(Threads(), before + 1);
  std::string pid;
  ASSERT_TRUE(oxa::ReadFile("/tmp/ptz_id", &pid));
  EXPECT_EQ(pid, std::to_string(getpid()));
  ASSERT_EQ(ptz->Attach(&window), 0);
  ASSERT_TRUE(ptz->PTZCommand({HOME, 0}));
  ASSERT_TRUE(WaitFor([&] { return window.camera()->actions().size() == 1; }));
  // A deleted pid file changes nothing.
  ASSERT_EQ(unlink("/tmp/ptz_id"), 0);
  ASSERT_TRUE(ptz->PTZCommand({LEFT, 4}));
  ASSERT_TRUE(WaitFor([&] { return window.camera()->actions().size() == 2; }));
  EXPECT_EQ(window.camera()->actions()[1], Act(LEFT, 4));
  ptz->Term();
  // A joined thread can stay listed a moment while the kernel reaps it.
  EXPECT_TRUE(WaitFor([&] { return Threads() == before; })) << Threads() << " threads, " << before << " before";
  EXPECT_EQ(log.count("Exit PTZ Command monitor."), 1);
}

// With nothing to do, the thread sleeps in the queue's receive instead of
// waking to poll it.
TEST_F(ThreadPTZ, IdleThreadWaitsInTheQueue) {
  ptz->Run();
  ASSERT_EQ(ptz->Attach(&window), 0);
  const std::string msgrcv = std::to_string(SYS_msgrcv);
  ASSERT_TRUE(WaitFor([&] { return PtzThreadSyscall() == msgrcv; })) << PtzThreadSyscall();
  ASSERT_TRUE(ptz->PTZCommand({HOME, 0}));
  ASSERT_TRUE(WaitFor([&] { return window.camera()->actions().size() == 1; }));
  EXPECT_TRUE(WaitFor([&] { return PtzThreadSyscall() == msgrcv; })) << PtzThreadSyscall();
  ptz->Term();
  EXPECT_EQ(PtzThreadSyscall(), "");
  // Term's wake-up message went to the thread, not to the queue's next reader.
  EXPECT_EQ(Queued(), 0);
}

TEST_F(ThreadPTZ, AnotherProcessTakesOverAndAttachTakesBack) {
  ptz->Run();
  ASSERT_EQ(ptz->Attach(&window), 0);
  OtherProcessClaims();
  // The thread finds out at the next message, which stays for the other
  // consumer with the ones after it.
  ASSERT_TRUE(ptz->PTZCommand({LEFT, 1}));
  ASSERT_TRUE(WaitFor([&] { return log.count("Waiting PTZ enabled !!") == 1; }));
  EXPECT_GE(log.count("PTZ instance failure. Maybe is different process ID. Only PID(" + std::to_string(getpid()) +
                      ") can use ptz command."),
            1);
  ASSERT_TRUE(ptz->PTZCommand({ZOOMIN, 1}));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * CameraPTZ::kPollMs));
  EXPECT_EQ(Queued(), 2);
  EXPECT_TRUE(window.camera()->actions().empty());
  // PTZ mode switched on here again: the backlog goes, new actions run.
  ASSERT_EQ(ptz->Attach(&window), 0);
  // The line comes before the clearing: wait for both. The clearing holds the
  // lock that sending takes, so the next action cannot be cleared with them.
  ASSERT_TRUE(WaitFor([&] { return log.count("Delete message queue") == 1 && Queued() == 0; })) << Queued();
  ASSERT_TRUE(ptz->PTZCommand({RIGHT, 2}));
  ASSERT_TRUE(WaitFor([&] { return !window.camera()->actions().empty(); }));
  EXPECT_EQ(window.camera()->actions(), (std::vector<Act>{{RIGHT, 2}}));
}

// The camera an action runs on stays alive until the action returns, even
// when the window drops it meanwhile.
TEST_F(ThreadPTZ, CameraOutlivesItsRunningAction) {
  std::weak_ptr<FakeCamera> weak = window.camera();
  window.camera()->hold(true);
  ptz->Run();
  ASSERT_EQ(ptz->Attach(&window), 0);
  ASSERT_TRUE(ptz->PTZCommand({ZOOMIN, 1}));
  ASSERT_TRUE(WaitFor([&] { return weak.lock() && weak.lock()->in_action(); }));
  window.set_camera(nullptr);
  std::shared_ptr<FakeCamera> held = weak.lock();
  ASSERT_TRUE(held);
  held->hold(false);
  held.reset();
  ASSERT_TRUE(WaitFor([&] { return weak.expired(); }));
  // Detached while nothing runs: the thread never reaches the window again.
  ptz->Detach();
  auto cam = std::make_shared<FakeCamera>();
  window.set_camera(cam);
  ASSERT_TRUE(ptz->PTZCommand({LEFT, 1}));
  ASSERT_TRUE(WaitFor([] { return Queued() == 0; }));
  ptz->Term();
  EXPECT_TRUE(cam->actions().empty());
}

// Term reaches the thread wherever it is: polling, about to wait or waiting.
TEST_F(ThreadPTZ, TermReturnsPromptlyAThousandTimes) {
  const int before = Threads();
  for (int i = 0; i < 1000; ++i) {
    if (i % 100 == 0) ptz.reset(new CameraPTZ(oxa::SystemClock()));
    ptz->Run();
    if (i % 3 == 1) oxa::WriteFileAtomic("/tmp/ptz_id", "1");
    if (i % 3 == 2) {
      oxa::WriteFileAtomic("/tmp/ptz_id", "1");
      ASSERT_EQ(ptz->Attach(&window), 0);
    }
    ptz->Term();
    ASSERT_FALSE(ptz->is_running());
  }
  ptz.reset();
  EXPECT_TRUE(WaitFor([&] { return Threads() == before; })) << Threads() << " threads, " << before << " before";
}

}  // namespace
