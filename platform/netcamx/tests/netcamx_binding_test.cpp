// libnetcamx from the box image through the viewer's camera binding
// (C_KOR_IPCAM, protocol 3) and its PTZ thread, against the ONVIF test
// camera (tests/peers/onvifcam) whose profiles point at the RTSP test camera.
// Both cameras start once for the suite; each case sets the ONVIF camera's
// mode it needs.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "C_KOR_IPCAM.h"
#include "CameraPTZ.h"
#include "LibIPCam.h"
#include "decode_check.h"
#include "onvif_camera.h"
#include "rtsp_camera.h"
#include "testproc/FakeClock.h"

namespace {

constexpr const char* kUser = "viewer";
constexpr const char* kPassword = "Onvif&Pass<1>";  // XML-special characters on purpose
constexpr const char* kPtzLog = "/tmp/onvif_ptz.log";
constexpr int kWaitMs = 20000;

bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Video frames as the frame writer would get them.
class Frame_Sink {
 public:
  struct Frame {
    std::vector<uint8_t> data;
    int width, height;
  };
  static int Video(void* context, void* record, uint32_t length, bool) {
    auto* self = static_cast<Frame_Sink*>(context);
    auto* info = static_cast<tagVR_CODE_CALLBACK_INFO*>(record);
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_frames.push_back({std::vector<uint8_t>(info->data, info->data + length),
                              info->header.biWidth, info->header.biHeight});
    return 0;
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames.size();
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
  }

 private:
  std::mutex m_lock;
  std::vector<Frame> m_frames;
};

// The PTZ requests the camera recorded, one JSON line each.
std::vector<std::string> PtzRequests() {
  std::ifstream in(kPtzLog);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// A window in PTZ mode for the PTZ thread: its camera is the ONVIF client.
class OnvifWindow : public PTZ_Window {
 public:
  explicit OnvifWindow(C_KOR_IPCAM* client) : m_client(client) {}
  Action current_ptz_action() override {
    C_KOR_IPCAM* client = m_client;
    return [client](PTZ_CONTROL_TYPE action, int speed) { client->ActionPTZ(action, speed); };
  }

 private:
  C_KOR_IPCAM* m_client;
};

class NetcamxBinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rtsp_ = new RtspCamera({"--main", "640x360", "--sub", "320x180", "--fps", "10", "--keyint", "5",
                            "--user", kUser, "--password", kPassword});
    ASSERT_TRUE(rtsp_->ready());
    onvif_ = new OnvifCamera({"--user", kUser, "--password", kPassword, "--rtsp-port",
                              std::to_string(rtsp_->port()), "--main", "640x360", "--sub",
                              "320x180", "--ptz-log", kPtzLog});
    ASSERT_TRUE(onvif_->ready());
  }
  static void TearDownTestSuite() {
    delete onvif_;
    onvif_ = nullptr;
    delete rtsp_;
    rtsp_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(rtsp_ != nullptr && rtsp_->ready());
    ASSERT_TRUE(onvif_ != nullptr && onvif_->ready());
    ASSERT_EQ(onvif_->Cue("mode normal"), "MODE normal");
  }
  void TearDown() override {
    if (ptz_) ptz_->Term();
    ptz_.reset();
    client_.reset();
  }

  static CameraConnectDataST Record(const std::string& password, uint32_t port) {
    CameraConnectDataST data;
    std::memset(&data, 0, sizeof(data));
    data.protocol = OXA_IPCAM_PROTOCOL_ONVIF;
    std::strcpy(data.name, "onvif");
    std::strcpy(data.ip, "127.0.0.1");
    std::strcpy(data.user, kUser);
    std::strncpy(data.password, password.c_str(), sizeof(data.password) - 1);
    data.port = port;
    data.loop_time = 20;
    return data;
  }
  C_KOR_IPCAM& NewClient(const std::string& password = kPassword, uint32_t port = 0) {
    client_.reset();
    sink_ = std::make_unique<Frame_Sink>();
    client_ = std::make_unique<C_KOR_IPCAM>(OXA_IPCAM_PROTOCOL_ONVIF, env_);
    client_->SetConnectData(Record(password, port != 0 ? port : uint32_t(onvif_->port())));
    client_->AssignVideoStreamCB(&Frame_Sink::Video, sink_.get());
    client_->EnableVideoStreamCB(true);
    client_->Set_Max_Stream_Reso_Quality(1920 * 1088);
    return *client_;
  }

  // A logged-in client with PTZ, in PTZ mode on the viewer's PTZ thread,
  // whose clock only the test moves; the camera's PTZ log starts empty.
  void StartPtz() {
    ::unlink(kPtzLog);
    C_KOR_IPCAM& client = NewClient();
    ASSERT_EQ(client.PreConnect(), 0);
    ASSERT_TRUE(client.SupportPTZ());
    window_ = std::make_unique<OnvifWindow>(&client);
    ptz_ = std::make_unique<CameraPTZ>(ptz_clock_);
    ptz_->Run();
    ASSERT_EQ(ptz_->Attach(window_.get()), 0);
  }

  static RtspCamera* rtsp_;
  static OnvifCamera* onvif_;
  Camera_Env env_{oxa::SystemClock()};  // the box image's libnetcamx
  std::unique_ptr<C_KOR_IPCAM> client_;
  std::unique_ptr<Frame_Sink> sink_;
  testproc::ManualClock ptz_clock_;
  std::unique_ptr<OnvifWindow> window_;
  std::unique_ptr<CameraPTZ> ptz_;
};

RtspCamera* NetcamxBinding::rtsp_ = nullptr;
OnvifCamera* NetcamxBinding::onvif_ = nullptr;

// Login outcomes as the viewer reports them.
TEST_F(NetcamxBinding, LoginTable) {
  struct Case {
    const char* what;
    const char* mode;
    std::string password;
    bool closed_port;
    Cam_Conn_Status status;
    int streams;
  };
  const Case cases[] = {
      {"right account", "normal", kPassword, false, CAM_STATUS_CONNECTED, 2},
      {"right account, HTTP digest asked for", "digest", kPassword, false, CAM_STATUS_CONNECTED, 2},
      {"right account, camera clock two hours ahead", "skewed", kPassword, false, CAM_STATUS_CONNECTED, 2},
      {"wrong password", "normal", "Onvif&Pass<2>", false, CAM_STATUS_LOGIN_FAILED, 0},
      {"wrong password, HTTP digest asked for", "digest", "nope", false, CAM_STATUS_LOGIN_FAILED, 0},
      {"camera unreachable", "normal", kPassword, true, CAM_STATUS_DISCONNECTED, 0},
      {"camera without a media service", "nomedia", kPassword, false, CAM_STATUS_LOGIN_ERROR, 0},
      {"malformed XML", "garbled", kPassword, false, CAM_STATUS_LOGIN_ERROR, 0},
      {"answer larger than any camera's", "huge", kPassword, false, CAM_STATUS_LOGIN_ERROR, 0},
  };
  // Everything the plug-in and the viewer log, to look for the password.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(onvif_->Cue(std::string("mode ") + c.mode), std::string("MODE ") + c.mode);
    // A loopback port nobody listens on: the camera's own port, once it has
    // been probed free, is not stable; port 1 needs root to listen on.
    C_KOR_IPCAM& client = NewClient(c.password, c.closed_port ? 1 : 0);
    EXPECT_EQ(client.PreConnect(), 0);
    EXPECT_EQ(client.GetStatus(), c.status);
    EXPECT_EQ(client.GetTotalStream(), c.streams);
    client.Disconnect();
  }
  const std::string logged = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("account refused"), std::string::npos) << logged;
  EXPECT_NE(logged.find("without a media service"), std::string::npos) << logged;
  EXPECT_NE(logged.find("not XML"), std::string::npos) << logged;
  EXPECT_NE(logged.find("answer over 262144 bytes refused"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("Onvif&Pass"), std::string::npos) << logged;
}

// The profiles become the stream table, the largest first whatever the
// camera's order; each stream's frames decode at the profile's size.
TEST_F(NetcamxBinding, ProfilesAreTheStreamTableAndEachStreamsItsSize) {
  C_KOR_IPCAM& client = NewClient();
  ASSERT_EQ(client.PreConnect(), 0);
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  ASSERT_EQ(client.GetTotalStream(), 2);
  struct Want {
    int width, height;
  };
  const Want want[] = {{640, 360}, {320, 180}};
  for (int i = 0; i < 2; ++i) {
    int w = 0, h = 0;
    std::string codec;
    ASSERT_TRUE(client.GetStreamReso(i, w, h, codec));
    EXPECT_EQ(w, want[i].width);
    EXPECT_EQ(h, want[i].height);
    EXPECT_EQ(codec, "H264");
  }
  EXPECT_FALSE(client.SetStreamIndex(2));

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(client.SetStreamIndex(i));
    const size_t before = sink_->Count();
    ASSERT_TRUE(client.Streaming(true));
    ASSERT_TRUE(WaitUntil([&] { return sink_->Count() >= before + 10; }));
    ASSERT_TRUE(client.Streaming(false));
    std::vector<Frame_Sink::Frame> frames = sink_->Frames();
    frames.erase(frames.begin(), frames.begin() + long(before));
    for (const auto& f : frames) {
      EXPECT_EQ(f.width, want[i].width);
      EXPECT_EQ(f.height, want[i].height);
    }
    const std::vector<int> nals = NalTypes(frames.front().data, false);
    EXPECT_NE(std::find(nals.begin(), nals.end(), 5), nals.end()) << "a key frame first";
    EXPECT_GE(Decode(frames, false, want[i].width, want[i].height), 5);
  }
  client.Disconnect();
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_DISCONNECTED);
}

// The stream stops: a receive error for the client; the camera back, a new
// connection streams again.
TEST_F(NetcamxBinding, LostStreamIsAReceiveErrorAndANewConnectionStreamsAgain) {
  C_KOR_IPCAM& client = NewClient();
  ASSERT_TRUE(client.SetStreamIndex(1));
  ASSERT_EQ(client.Connect(), 1);
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  ASSERT_TRUE(WaitUntil([&] { return sink_->Count() >= 3; }));

  ASSERT_EQ(rtsp_->Cue("stop"), "STOPPED");
  EXPECT_TRUE(WaitUntil([&] { return client.GetStatus() == CAM_STATUS_RECEIVE_ERROR; }, 30000))
      << std::hex << client.GetStatus();
  ASSERT_EQ(rtsp_->Cue("start"), "STARTED");

  client.Disconnect();
  ASSERT_TRUE(client.SetStreamIndex(1));
  ASSERT_EQ(client.Connect(), 1);
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  const size_t before = sink_->Count();
  EXPECT_TRUE(WaitUntil([&] { return sink_->Count() >= before + 3; }));
}

// The start of streaming right after the profile choice keeps the stream
// the choice opened: a second connection at once may find the camera still
// closing the first and be refused. A stream that was lost is opened again.
TEST_F(NetcamxBinding, StreamingKeepsTheStreamTheProfileChoiceOpened) {
  auto connections = [] {
    const std::string answer = rtsp_->Cue("connections");
    return answer.rfind("CONNECTIONS ", 0) == 0 ? std::atoi(answer.c_str() + 12) : -1;
  };
  C_KOR_IPCAM& client = NewClient();
  ASSERT_EQ(client.PreConnect(), 0);
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  const int before = connections();
  ASSERT_GE(before, 0);
  ASSERT_TRUE(client.SetStreamIndex(1));
  ASSERT_TRUE(client.Streaming(true));
  ASSERT_TRUE(WaitUntil([&] { return sink_->Count() >= 3; }));
  EXPECT_EQ(connections(), before + 1);

  ASSERT_EQ(rtsp_->Cue("stop"), "STOPPED");
  ASSERT_TRUE(WaitUntil([&] { return client.GetStatus() == CAM_STATUS_RECEIVE_ERROR; }, 30000))
      << std::hex << client.GetStatus();
  ASSERT_EQ(rtsp_->Cue("start"), "STARTED");
  const size_t frames = sink_->Count();
  EXPECT_TRUE(client.GetCamera()->VideoRecv(true));  // the same profile
  EXPECT_TRUE(WaitUntil([&] { return sink_->Count() >= frames + 3; }));
}

// A drag's actions through the viewer's PTZ thread reach the camera as
// ContinuousMove and Stop with the direction and speed. The zoom's automatic
// stop stays out of the way: while the zoom runs the thread polls the queue on
// its clock, which moves one poll only.
TEST_F(NetcamxBinding, DragThroughThePtzThreadMovesAndStopsTheCamera) {
  ASSERT_NO_FATAL_FAILURE(StartPtz());
  struct Step {
    PTZ_CONTROL_TYPE action;
    int speed;
    const char* request;
    bool polled;  // the thread finds it at its next poll on the clock
  };
  const Step drag[] = {
      {RIGHT, 3, R"({"op": "ContinuousMove", "profile": "main", "pan": 0.6, "tilt": 0.0})", false},
      {UPLEFT, 5, R"({"op": "ContinuousMove", "profile": "main", "pan": -1.0, "tilt": 1.0})", false},
      {DOWN, 1, R"({"op": "ContinuousMove", "profile": "main", "pan": 0.0, "tilt": -0.2})", false},
      {ZOOMIN, 2, R"({"op": "ContinuousMove", "profile": "main", "zoom": 0.4})", false},
      {PAN_STOP, 0, R"({"op": "Stop", "profile": "main", "pantilt": true, "zoom": true})", true},
      {PRESET_GO, 0, R"({"op": "GotoPreset", "profile": "main", "preset": "0"})", false},
      {PRESET_SET, 0, R"({"op": "SetPreset", "profile": "main", "preset": "0"})", false},
  };
  size_t n = 0;
  for (const Step& s : drag) {
    SCOPED_TRACE(s.request);
    if (s.polled) {
      ASSERT_TRUE(ptz_clock_.WaitForWaiters(1)) << "the zoom's poll";
    }
    ASSERT_TRUE(ptz_->PTZCommand({s.action, s.speed}));
    if (s.polled) ptz_clock_.advance_ms(CameraPTZ::kPollMs);
    ++n;
    ASSERT_TRUE(WaitUntil([&] { return PtzRequests().size() >= n; })) << PtzRequests().size();
    EXPECT_EQ(PtzRequests()[n - 1], s.request);
  }
}

// A zoom the viewer does not stop ends by itself at the first poll of the
// PTZ thread's clock past the automatic stop: the camera gets Stop. The clock
// moves once the thread has taken the zoom's start time and waits on it.
TEST_F(NetcamxBinding, UnstoppedZoomEndsWithStopOnThePtzClock) {
  ASSERT_NO_FATAL_FAILURE(StartPtz());
  ASSERT_TRUE(ptz_->PTZCommand({ZOOMOUT, 3}));
  ASSERT_TRUE(WaitUntil([] { return PtzRequests().size() >= 1; }));
  EXPECT_EQ(PtzRequests()[0], R"({"op": "ContinuousMove", "profile": "main", "zoom": -0.6})");
  ASSERT_TRUE(ptz_clock_.WaitForWaiters(1));
  // Exactly the automatic stop's time: the thread polls, and waits again.
  ASSERT_TRUE(ptz_clock_.AdvanceAndSettle(CameraPTZ::kAutoStopMs));
  EXPECT_EQ(PtzRequests().size(), 1u);
  ptz_clock_.advance_ms(CameraPTZ::kPollMs);
  ASSERT_TRUE(WaitUntil([] { return PtzRequests().size() >= 2; }));
  EXPECT_EQ(PtzRequests()[1], R"({"op": "Stop", "profile": "main", "pantilt": true, "zoom": true})");
  ptz_->Term();
  EXPECT_EQ(PtzRequests().size(), 2u);
}

TEST_F(NetcamxBinding, CameraWithoutPtzServiceOffersNoPtz) {
  ASSERT_EQ(onvif_->Cue("mode noptz"), "MODE noptz");
  C_KOR_IPCAM& client = NewClient();
  ASSERT_EQ(client.PreConnect(), 0);
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_FALSE(client.SupportPTZ());
  EXPECT_EQ(client.GetTotalStream(), 2);
}

}  // namespace
