// The window's time rules on a clock the tests move, with scripted camera
// clients; the status records a window sends; the window switches; the PTZ
// mapping and the start check of the command server.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <csignal>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Cam_Connect_Client_Pool.h"
#include "CameraGrid.h"
#include "Camera_Command_Server.h"
#include "Grid_Monitor.h"
#include "Viewer_Context.h"
#include "OXA_Cam_Connect_Client.h"
#include "OXA_Cam_Connect_Cmd.h"
#include "Reply_GUI_Status.h"
#include "fake_camera_client.h"
#include "oxa/atomic_file.h"
#include "testproc/ChildProcess.h"
#include "testproc/FakeClock.h"

namespace {

// A camera that behaves as a real client does on the commands the window
// causes: a probe starts connecting, a disconnect ends disconnected.
class Scripted_Camera : public Fake_Camera_Client {
 public:
  using Fake_Camera_Client::Fake_Camera_Client;
  int PreConnect() override {
    Fake_Camera_Client::PreConnect();
    UpdateConnectTime();
    SetStatus(CAM_STATUS_CONNECTING);
    return 0;
  }
  int Disconnect() override {
    Fake_Camera_Client::Disconnect();
    SetStatus(CAM_STATUS_DISCONNECTED);
    return 0;
  }
  bool SupportPTZ() override { return true; }
  Time_Rule NoVideoRule() const override { return no_video; }
  Time_Rule no_video = kNoVideo;
  size_t Count(const std::string& call) {
    size_t n = 0;
    for (const std::string& c : calls()) n += c == call;
    return n;
  }
};

std::mutex g_made_lock;
std::vector<Scripted_Camera*> g_made;
oxa_AbstractClient* MakeScripted(const CameraConnectDataST& data, Camera_Env& env) {
  auto* camera = new Scripted_Camera(env);
  camera->SetConnectData(data);
  std::lock_guard<std::mutex> hold(g_made_lock);
  g_made.push_back(camera);
  return camera;
}

CameraConnectDataST Record(int i, uint32_t loop_time) {
  CameraConnectDataST r;
  std::memset(&r, 0, sizeof(r));
  r.protocol = 0;
  std::snprintf(r.name, sizeof(r.name), "cam%d", i);
  std::snprintf(r.ip, sizeof(r.ip), "10.9.0.%hhu", static_cast<unsigned char>(i + 1));
  std::snprintf(r.alias, sizeof(r.alias), "alias%d", i);
  r.loop_time = loop_time;
  return r;
}

class Grid_Rules : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.camera().division = 9;
    g_made.clear();
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    reply_.attach(fds_[0]);
    reply_.enable(true);
  }
  void TearDown() override {
    grid_.reset();
    reply_.attach(-1);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

  // A window of n cameras with their clients, the first on screen.
  void MakeGrid(int n, uint32_t loop_time = 25) {
    grid_.reset();
    // The clients of the last window retire: each window gets new ones.
    ctx_.pool().save_to_recycle();
    ctx_.pool().recycle_conn_client();
    g_made.clear();
    grid_.reset(new CameraGrid(0, &reply_, switches_, ctx_));
    for (int i = 0; i < n; ++i) grid_->add_cam_info(Record(i, loop_time));
    ctx_.pool().save_to_recycle();
    grid_->create_cam_conn_client();
    ctx_.pool().recycle_conn_client();
    ASSERT_EQ(g_made.size(), static_cast<size_t>(n));
    grid_->start_first_cam();
    grid_->mark_switch_time();
    Settle();
  }
  Scripted_Camera* Camera(int i) { return g_made.at(static_cast<size_t>(i)); }

  // Connected, a stream chosen, video call-backs flowing from now.
  void Connected(Scripted_Camera* c) {
    c->index = 0;
    c->EnableVideoStreamCB(true);
    c->set_streaming(true);
    c->SetStatus(CAM_STATUS_CONNECTED);
    c->UpdateConnectTime();
    c->UpdateVideoStreamCBTime();
  }
  // Every queued camera command of every client has run.
  void Settle() {
    for (int i = 0; i < grid_->get_client_num(); ++i) {
      auto client = grid_->client_at(i);
      for (int k = 0; k < 5000 && client->get_current_connect_cmd() != kNoConnectCmd; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // One monitor round of the window.
  void Round() {
    grid_->handle_camera_disconnect_process();
    grid_->handle_camera_connect_process();
    Settle();
    grid_->update_grid_status();
    grid_->next_camera();
    grid_->update_grid_status();
    Settle();
  }
  // The display-status records sent since the last call.
  std::vector<_DisplayStatusTag> Sent() {
    std::vector<_DisplayStatusTag> tags;
    unsigned char buf[548];
    for (;;) {
      ssize_t r = ::recv(fds_[1], buf, sizeof(buf), MSG_DONTWAIT | MSG_WAITALL);
      if (r != static_cast<ssize_t>(sizeof(buf))) break;
      _DisplayStatusTag tag;
      std::memcpy(&tag, buf + 24, sizeof(tag));
      tags.push_back(tag);
    }
    return tags;
  }

  // The window's time rules count whole seconds of this clock.
  void Advance(int64_t seconds) { clock_.advance_s(seconds); }

  testproc::ManualClock clock_{int64_t(5000) * 1000};
  Viewer_Context ctx_{Viewer_Seams{clock_, oxa::SystemRunner(), MakeScripted}};
  Grid_Switches switches_;
  int fds_[2] = {-1, -1};
  Reply_GUI_Status reply_;
  std::unique_ptr<CameraGrid> grid_;
};

TEST_F(Grid_Rules, DisconnectRulesOnTheClock) {
  struct Row {
    const char* name;
    Cam_Conn_Status status;   // set after the connection
    bool callbacks_stop;      // no video call-back from the start
    int64_t quiet, trigger;   // no disconnect at `quiet` s, one at `trigger` s
  } rows[] = {
      {"video call-backs stop", CAM_STATUS_CONNECTED, true, 30, 31},
      {"codec error", CAM_STATUS_CODEC_ERROR, false, 60, 61},
      {"size error", CAM_STATUS_RESO_ERROR, false, 60, 61},
      {"receive error", CAM_STATUS_RECEIVE_ERROR, false, -1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MakeGrid(1);
    Scripted_Camera* cam = Camera(0);
    Connected(cam);
    if (r.status != CAM_STATUS_CONNECTED) cam->SetStatus(r.status);
    int64_t at = 0;
    if (r.quiet >= 0) {
      Advance(r.quiet);
      at = r.quiet;
      // Call-backs that go on keep an erroneous camera's video alive.
      if (!r.callbacks_stop) cam->UpdateVideoStreamCBTime();
      Round();
      EXPECT_EQ(cam->Count("Disconnect"), 0u) << "at " << at << " s";
    }
    Advance(r.trigger - at);
    if (!r.callbacks_stop) cam->UpdateVideoStreamCBTime();
    Round();
    EXPECT_EQ(cam->Count("Disconnect"), 1u) << "at " << r.trigger << " s";
    // Disconnected, and tried again at once when the last connect is more
    // than 15 s back (when the disconnect ran before the connect step).
    const int32_t now = grid_->get_camera_status();
    if (r.trigger > 15) {
      EXPECT_TRUE(now == CAM_STATUS_DISCONNECTED || now == CAM_STATUS_CONNECTING) << std::hex << now;
    } else {
      EXPECT_EQ(now, CAM_STATUS_DISCONNECTED);
    }
  }
}

TEST_F(Grid_Rules, DisconnectedCameraIsTriedAgainAfterFifteenSeconds) {
  MakeGrid(1);
  Scripted_Camera* cam = Camera(0);
  cam->SetStatus(CAM_STATUS_DISCONNECTED);
  cam->UpdateConnectTime();
  Advance(15);
  Round();
  EXPECT_EQ(cam->GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_EQ(cam->Count("PreConnect"), 0u);
  Advance(1);
  Round();
  // Set back to idle and probed again at once.
  EXPECT_EQ(cam->Count("PreConnect"), 1u);
  EXPECT_EQ(cam->GetStatus(), CAM_STATUS_CONNECTING);
}

// A silent camera whose disconnect ends between two rounds is tried again
// at once (its connect time is long past): the loss must still reach the GUI
// before the new attempt.
TEST_F(Grid_Rules, DropForSilenceIsReportedBeforeTheNewAttempt) {
  MakeGrid(1);
  Scripted_Camera* cam = Camera(0);
  Connected(cam);
  Round();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, CAM_STATUS_STREAMING);

  Advance(31);
  grid_->handle_camera_disconnect_process();
  Settle();  // the command thread is quicker than the next round
  grid_->handle_camera_connect_process();
  Settle();
  grid_->update_grid_status();
  EXPECT_EQ(cam->Count("Disconnect"), 1u);
  EXPECT_EQ(cam->Count("PreConnect"), 1u);
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].status, CAM_STATUS_DISCONNECTED);
  EXPECT_EQ(sent[1].status, CAM_STATUS_CONNECTING);
}

TEST_F(Grid_Rules, LoopMovesAfterTheLoopTimeOrTenSeconds) {
  // Connected: the camera's loop time (20 s) counts.
  MakeGrid(3, 20);
  Connected(Camera(0));
  Advance(20);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 0);
  Advance(1);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 1);

  // Not connecting or connected: ten seconds.
  Camera(1)->SetStatus(CAM_STATUS_DISCONNECTED);
  Camera(1)->UpdateConnectTime();
  Advance(10);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 1);
  Advance(1);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 2);
  // Connecting counts as in progress: its loop time.
  Camera(2)->SetStatus(CAM_STATUS_CONNECTING);
  Advance(15);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 2);
  Advance(6);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 0);  // wraps
  std::string screen;
  oxa::ReadFile("/tmp/Screen_Info", &screen);
  EXPECT_NE(screen.find("Screen.CH00.SelectCam=1"), std::string::npos) << screen;

  // One camera never moves.
  MakeGrid(1, 10);
  Advance(100);
  Round();
  EXPECT_EQ(grid_->get_cam_list_cursor(), 0);
}

// The monitor sleeps until the earliest rule ahead: each case's due time,
// seconds after its step, and none once every rule has run or none applies.
TEST_F(Grid_Rules, NextRuleDeadlineIsTheEarliestRuleAhead) {
  const int64_t kSecond = 1000000000;
  auto in = [&](int64_t seconds) { return clock_.now_ns() + seconds * kSecond; };
  MakeGrid(1);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), INT64_MAX) << "idle camera, no loop";

  Connected(Camera(0));
  EXPECT_EQ(grid_->next_rule_deadline_ns(), in(5)) << "streaming is shown no more";
  Advance(5);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), in(26)) << "the 30-second silence rule";
  Advance(26);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), INT64_MAX) << "silence rule due now";

  Camera(0)->UpdateVideoStreamCBTime();
  Camera(0)->UpdateConnectTime();
  Camera(0)->SetStatus(CAM_STATUS_CODEC_ERROR);
  Advance(10);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), in(21)) << "silence before the stream error";
  Advance(21);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), in(30)) << "the 61-second stream error";

  Camera(0)->SetStatus(CAM_STATUS_DISCONNECTED);
  Camera(0)->UpdateConnectTime();
  EXPECT_EQ(grid_->next_rule_deadline_ns(), in(16)) << "a new attempt after 15 s";

  // Two cameras loop: ten seconds while not connected, else the loop time.
  MakeGrid(2, 20);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), (clock_.now_s() + 11) * kSecond);
  Camera(0)->SetStatus(CAM_STATUS_CONNECTING);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), (clock_.now_s() + 21) * kSecond);
  grid_->loop(false);
  EXPECT_EQ(grid_->next_rule_deadline_ns(), INT64_MAX);
}

// The monitor thread wakes for the current camera's own no-video rule: a
// camera whose rule is n seconds is dropped n + 1 s after its last video,
// whatever the box's 30 s. The clock moves only once the monitor waits.
TEST_F(Grid_Rules, MonitorWakesForEachCamerasNoVideoRule) {
  for (int64_t limit : {8, 30, 45, 2}) {
    SCOPED_TRACE(limit);
    MakeGrid(1);
    Scripted_Camera* cam = Camera(0);
    cam->no_video = Time_Rule{limit};
    Connected(cam);
    std::mutex lock;
    std::map<int, CameraGrid*> grids{{0, grid_.get()}};
    Grid_Monitor monitor(lock, grids, clock_, ctx_.wake());
    ASSERT_TRUE(monitor.start());
    monitor.pause(false);
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    const int64_t start = clock_.now_s();
    ASSERT_TRUE(clock_.AdvanceAndSettle(limit * 1000));
    Settle();
    EXPECT_EQ(cam->Count("Disconnect"), 0u) << "at " << limit << " s";
    ASSERT_TRUE(clock_.AdvanceAndSettle(1000));
    // Only against a hang: the drop follows the monitor's round at once.
    ASSERT_TRUE(testproc::WaitFor([&] { return cam->Count("Disconnect") == 1; }, 20))
        << "not dropped at " << clock_.now_s() - start << " s";
    monitor.stop();
  }
}

// Two viewers' contexts side by side in one process share nothing they
// own: each pool makes its own client for the same camera, each camera wakes
// its own viewer's monitor, each context's division and frame delay reach
// only its own cameras, each viewer's switches are its own, and each time
// rule runs on its own clock. (The status files, the PTZ queue and its pid
// file are the box's fixed paths and keys: two viewers would share those.)
TEST(Viewer_Contexts, TwoSideBySideShareNothingTheyOwn) {
  struct Viewer {
    testproc::ManualClock clock{int64_t(5000) * 1000};
    Viewer_Context ctx{Viewer_Seams{clock, oxa::SystemRunner(), MakeScripted}};
    Grid_Switches switches;
    Reply_GUI_Status reply;
    std::unique_ptr<CameraGrid> grid;
    Scripted_Camera* camera = nullptr;
    std::mutex lock;
    std::map<int, CameraGrid*> grids;
    std::unique_ptr<Grid_Monitor> monitor;

    void Start() {
      grid = std::make_unique<CameraGrid>(0, &reply, switches, ctx);
      grid->add_cam_info(Record(0, 25));
      const size_t before = g_made.size();
      ctx.pool().save_to_recycle();
      grid->create_cam_conn_client();
      ctx.pool().recycle_conn_client();
      ASSERT_EQ(g_made.size(), before + 1) << "a client of this viewer's own";
      camera = g_made.back();
      grid->start_first_cam();
      grids[0] = grid.get();
      monitor = std::make_unique<Grid_Monitor>(lock, grids, clock, ctx.wake());
      ASSERT_TRUE(monitor->start());
    }
    ~Viewer() {
      if (monitor) monitor->stop();
      grid.reset();
    }
  };
  g_made.clear();
  Viewer a, b;
  ASSERT_NO_FATAL_FAILURE(a.Start());
  ASSERT_NO_FATAL_FAILURE(b.Start());
  ASSERT_NE(a.camera, b.camera);

  // A camera's change wakes its own viewer only.
  const uint64_t woken_a = a.ctx.wake().Count(), woken_b = b.ctx.wake().Count();
  a.camera->SetStatus(CAM_STATUS_CONNECTING);
  EXPECT_NE(a.ctx.wake().Count(), woken_a);
  EXPECT_EQ(b.ctx.wake().Count(), woken_b);

  // Settings for every camera reach one viewer's cameras.
  a.ctx.camera().division = 4;
  a.ctx.camera().frame_delay_ms = 300;
  EXPECT_EQ(b.ctx.camera().division.load(), -1);
  EXPECT_EQ(a.camera->GetFrameDelayTime(), 300);
  EXPECT_EQ(b.camera->GetFrameDelayTime(), 0);
  a.grid->ptz(true);
  EXPECT_EQ(a.switches.grid_index_ptz.load(), 0);
  EXPECT_EQ(b.switches.grid_index_ptz.load(), -1);
  a.grid->ptz(false);

  // Both connected with video; only A's clock passes its no-video rule.
  for (Viewer* v : {&a, &b}) {
    v->camera->index = 0;
    v->camera->EnableVideoStreamCB(true);
    v->camera->set_streaming(true);
    v->camera->SetStatus(CAM_STATUS_CONNECTED);
    v->camera->UpdateConnectTime();
    v->camera->UpdateVideoStreamCBTime();
    v->monitor->pause(false);
    ASSERT_TRUE(v->clock.WaitForWaiters(1));
  }
  ASSERT_TRUE(a.clock.AdvanceAndSettle(31 * 1000));
  ASSERT_TRUE(testproc::WaitFor([&] { return a.camera->Count("Disconnect") == 1; }, 20));
  ASSERT_TRUE(b.clock.AdvanceAndSettle(1000));
  EXPECT_EQ(b.camera->Count("Disconnect"), 0u);
}

TEST_F(Grid_Rules, PtzAudioAndDewarpHoldTheLoop) {
  MakeGrid(2, 10);
  struct Hold {
    const char* name;
    std::function<void(CameraGrid&)> on, off;
  } holds[] = {
      {"ptz", [](CameraGrid& g) { g.ptz(true); }, [](CameraGrid& g) { g.ptz(false); }},
      {"audio", [](CameraGrid& g) { g.speaker(true); }, [](CameraGrid& g) { g.speaker(false); }},
      {"dewarp", [](CameraGrid& g) { g.suspend_loop(); }, [](CameraGrid& g) { g.loop(true); }},
  };
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.name);
    const int cursor = grid_->get_cam_list_cursor();
    h.on(*grid_);
    EXPECT_FALSE(grid_->loop_in_effect());
    Advance(100);
    Round();
    EXPECT_EQ(grid_->get_cam_list_cursor(), cursor);
    h.off(*grid_);
    EXPECT_TRUE(grid_->loop_in_effect());
    Round();
    EXPECT_NE(grid_->get_cam_list_cursor(), cursor);
  }
  // The loop switched off by the GUI stays off after PTZ.
  grid_->loop(false);
  grid_->ptz(true);
  grid_->ptz(false);
  EXPECT_FALSE(grid_->loop_in_effect());
}

TEST_F(Grid_Rules, StatusIsSentOnChangeOnly) {
  MakeGrid(2, 10);
  Round();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);  // the first round reports
  EXPECT_EQ(sent[0].status, CAM_STATUS_CONNECTING);
  EXPECT_STREQ(sent[0].name, "cam0");
  EXPECT_STREQ(sent[0].alias, "alias0");
  EXPECT_EQ(sent[0].index, 1);
  EXPECT_EQ(sent[0].total, 2);
  EXPECT_EQ(sent[0].ptz, 1);
  Round();
  EXPECT_TRUE(Sent().empty());

  // Streaming: connected with video call-backs running.
  Connected(Camera(0));
  Round();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].status, CAM_STATUS_STREAMING);
  std::string screen;
  oxa::ReadFile("/tmp/Screen_Info", &screen);
  EXPECT_NE(screen.find("Screen.CH00.Status=Connected"), std::string::npos) << screen;

  // A switch by the loop is reported in the same round, once.
  Advance(11);
  Camera(0)->UpdateVideoStreamCBTime();
  Round();
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 2);
  EXPECT_STREQ(sent[0].name, "cam1");

  // Replies off: the files follow, nothing is sent, nor later.
  reply_.enable(false);
  Camera(1)->SetStatus(CAM_STATUS_LOGIN_FAILED);
  Round();
  oxa::ReadFile("/tmp/Screen_Info", &screen);
  EXPECT_NE(screen.find("Screen.CH00.Status=Login_Failed"), std::string::npos) << screen;
  reply_.enable(true);
  Round();
  EXPECT_TRUE(Sent().empty());
}

TEST(Grid_Status, MappingOfConnectionStatus) {
  const struct {
    int32_t status;
    int screen;
  } rows[] = {
      {0xC002, 1}, {0xC00E, 1}, {0xC00D, 2}, {0xC003, 3}, {0xC009, 3}, {0xC008, 4}, {0xC007, 5},
      {0xC00B, 6}, {0xC004, 7}, {0xC006, 8}, {0xC000, 0}, {0xC001, 0}, {0xC005, 0}, {0xC00F, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(Cam_Status_To_Screen_Status(r.status), r.screen) << std::hex << r.status;
}

// ---------------------------------------------------------------------------
// Command server pieces without the viewer

TEST(PtzMapping, HeaderCommandsAndMovesWithTheRepeatDrop) {
  PTZ_Move_Mapper mapper;
  using Actions = std::vector<_PTZ_Control_Command_Stru>;
  auto Same = [](const Actions& a, const Actions& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i].action != b[i].action || a[i].speed != b[i].speed) return false;
    return true;
  };
  Actions out;
  const struct {
    uint32_t code;
    Actions want;
  } header_only[] = {
      {0xF0501, {{FOCUSIN, 2}}},  {0xF0502, {{FOCUSOUT, 2}}},   {0xF0504, {{AUTO_FOCUS_ON, 0}}},
      {0xF0505, {{HOME, 0}}},     {0xF0506, {{ZOOMIN, 1}}},     {0xF0507, {{ZOOMOUT, 255}}},
      {0xF0508, {{TILT_STOP, 0}, {ZOOM_STOP, 0}}},              {0xF0503, {}},
      {0xF0509, {}},
  };
  for (const auto& h : header_only) {
    EXPECT_TRUE(mapper.map(h.code, nullptr, out)) << std::hex << h.code;
    EXPECT_TRUE(Same(out, h.want)) << std::hex << h.code;
  }
  EXPECT_FALSE(mapper.map(0xF0510, nullptr, out));

  PTZ_MOVE_Packet left{0, 0x00050000};
  EXPECT_TRUE(mapper.map(0xF0509, &left, out));
  EXPECT_TRUE(Same(out, {{LEFT, 0x00050000}}));
  EXPECT_FALSE(mapper.map(0xF0509, &left, out));  // the same move again
  EXPECT_FALSE(mapper.map(0xF0501, &left, out));  // only 0xF0509 carries a packet
  PTZ_MOVE_Packet bad{9, 1};
  EXPECT_FALSE(mapper.map(0xF0509, &bad, out));

  const int32_t directions[] = {LEFT, RIGHT, UP, DOWN, UPLEFT, UPRIGHT, DOWNLEFT, DOWNRIGHT};
  for (int d = 1; d < 8; ++d) {
    PTZ_MOVE_Packet p{d, 7};
    EXPECT_TRUE(mapper.map(0xF0509, &p, out));
    EXPECT_TRUE(Same(out, {{directions[d], 7}})) << d;
  }
  // Stop without speed after a move: both stops once, then nothing.
  PTZ_MOVE_Packet stop{8, 0};
  EXPECT_TRUE(mapper.map(0xF0509, &stop, out));
  EXPECT_TRUE(Same(out, {{TILT_STOP, 0}, {ZOOM_STOP, 0}}));
  EXPECT_TRUE(mapper.map(0xF0509, &stop, out));
  EXPECT_TRUE(out.empty());
  // Stop with a speed: the pan stop, then the stops with that speed word.
  PTZ_MOVE_Packet up{2, 3};
  EXPECT_TRUE(mapper.map(0xF0509, &up, out));
  PTZ_MOVE_Packet stop3{8, 3};
  EXPECT_TRUE(mapper.map(0xF0509, &stop3, out));
  EXPECT_TRUE(Same(out, {{PAN_STOP, 3}, {TILT_STOP, 3}, {ZOOM_STOP, 3}}));
  EXPECT_EQ(mapper.last_ctrl().action, TILT_STOP);
  EXPECT_EQ(mapper.last_ctrl().speed, 0);
  // 0xF050A remembers the tilt stop, so a stop packet after it sends nothing.
  EXPECT_TRUE(mapper.map(0xF0509, &up, out));
  EXPECT_TRUE(mapper.map(0xF050A, nullptr, out));
  EXPECT_TRUE(mapper.map(0xF0509, &stop, out));
  EXPECT_TRUE(out.empty());
}

TEST(StartCheck, CountsOfRecordsAndExtraRecords) {
  EXPECT_TRUE(start_check(3, 0, 3));
  EXPECT_TRUE(start_check(3, 3, 3));
  EXPECT_TRUE(start_check(0, 0, 0));
  EXPECT_FALSE(start_check(2, 0, 3));
  EXPECT_FALSE(start_check(3, 2, 3));
  EXPECT_FALSE(start_check(0, 0, -1));  // after a refusal, until a new announcement
}

// The reply channel remembers which connection it belongs to after a send to
// a vanished peer failed, so the command server still sees that connection
// close as the reply channel's and hands the channel on.
TEST(Reply_Channel, FailedSendStillNamesTheConnection) {
  ::signal(SIGPIPE, SIG_IGN);  // as the viewer runs
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Reply_GUI_Status reply;
  reply.attach(pair[0]);
  ASSERT_TRUE(reply.is_attached_to(pair[0]));
  EXPECT_FALSE(reply.is_attached_to(pair[1]));
  ::close(pair[1]);
  EXPECT_LT(reply.send(0xF0206, 0xFFFF), 0);  // the peer is gone
  EXPECT_FALSE(reply.is_attached());
  EXPECT_TRUE(reply.is_attached_to(pair[0]));
  EXPECT_LT(reply.send(0xF0206, 0xFFFF), 0);  // nothing to send on
  reply.attach(-1);
  EXPECT_FALSE(reply.is_attached_to(pair[0]));
  ::close(pair[0]);
}

}  // namespace
