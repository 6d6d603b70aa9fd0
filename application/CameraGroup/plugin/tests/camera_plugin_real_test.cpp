// The viewer's binding over the real camera plug-in: C_KOR_IPCAM loads
// /opt/box/lib/IPCam_Korvane.so from the box image and talks to the test
// camera (korcam) on loopback. Nothing in between is a stand-in: logins,
// the account update, the stream table, frames and status messages all
// cross the plug-in and the camera protocol.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "C_KOR_IPCAM.h"
#include "KorIPCamera.h"
#include "LibIPCam.h"
#include "korcam.h"
#include "viewer_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kUser = "Operator1";
constexpr const char* kPassword = "Camera#2024";
constexpr uint32_t kChannel = 1;
constexpr int kWaitMs = 10000;

// Frame data types of the camera protocol and the FourCC the plug-in gives them.
constexpr uint32_t kX264 = 25;  // "X264"
constexpr uint32_t kKavc = 10;  // "KAVC"
constexpr uint32_t kHevc = 28;  // "HEVC"
constexpr uint32_t kK264 = 6;   // "K264"
constexpr uint32_t kKjpg = 4;   // "KJPG"
constexpr uint32_t kMjpg = 5;   // "MJPG"

// Polls `done` until it holds, at most timeout_ms.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool WaitForStatus(oxa_AbstractClient& client, Cam_Conn_Status status) {
  return WaitUntil([&] { return client.GetStatus() == status; });
}

// Video frames the client writes, as the frame writer sees them; filled on
// the plug-in's data thread.
class Frame_Sink {
 public:
  struct Frame {
    uint32_t serial;
    Bytes data;
  };
  static int Video(void* context, void* record, uint32_t length, bool) {
    auto* self = static_cast<Frame_Sink*>(context);
    auto* info = static_cast<tagVR_CODE_CALLBACK_INFO*>(record);
    std::lock_guard<std::mutex> hold(self->m_lock);
    self->m_frames.push_back({info->serial, Bytes(info->data, info->data + length)});
    self->m_changed.notify_all();
    return 0;
  }
  // Waits until the frame with `serial` was written.
  bool WaitForSerial(uint32_t serial) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(kWaitMs), [&] {
      for (const Frame& f : m_frames)
        if (f.serial == serial) return true;
      return false;
    });
  }
  std::vector<uint32_t> Serials() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<uint32_t> serials;
    for (const Frame& f : m_frames) serials.push_back(f.serial);
    return serials;
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Frame> m_frames;
};

korcam::Config::Resolution Reso(uint8_t codec, uint16_t width, uint16_t height) {
  korcam::Config::Resolution r;
  r.codec = codec;
  r.width = width;
  r.height = height;
  return r;
}

class Camera_Plugin_Real_Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Real H.264 from ffmpeg: a key frame every 5 pictures.
    const std::string path = "/tmp/camera_plugin_real.h264";
    ASSERT_TRUE(korcam::MakeH264(path, 320, 240, 10, 5));
    std::ifstream in(path, std::ios::binary);
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto& unit : korcam::SplitAccessUnits(stream))
      (korcam::IsKeyUnit(unit) ? key_units_ : delta_units_).push_back(unit);
    ASSERT_FALSE(key_units_.empty());
    ASSERT_FALSE(delta_units_.empty());
  }

  void TearDown() override {
    client_.reset();
    if (cam_) cam_->Stop();
  }

  // A camera with three streams and the client's account.
  static korcam::Config CameraConfig() {
    korcam::Config config;
    config.user = kUser;
    config.password = kPassword;
    config.stream_count = 3;
    config.entry_counts = {2, 1, 3};  // non-zero bytes right after the count byte
    config.resolutions = {Reso(CAMERA_CODEC_H264, 1920, 1080), Reso(CAMERA_CODEC_H265, 1280, 720),
                          Reso(CAMERA_CODEC_H264, 640, 360)};
    return config;
  }
  void StartCamera(const korcam::Config& config = CameraConfig()) {
    cam_ = std::make_unique<korcam::Camera>(config);
    ASSERT_TRUE(cam_->Start());
  }

  CameraConnectDataST Record(const char* user, const char* password, uint32_t port) {
    CameraConnectDataST data;
    std::memset(&data, 0, sizeof(data));
    data.protocol = OXA_IPCAM_PROTOCOL_KOR;
    std::strcpy(data.name, "gate");
    std::strcpy(data.ip, "127.0.0.1");
    std::strcpy(data.user, user);
    std::strcpy(data.password, password);
    data.port = port;
    data.camera_index = kChannel;
    data.loop_time = 20;
    return data;
  }
  // A client of the maker's protocol for the camera, video into sink_.
  C_KOR_IPCAM& NewClient(const char* user = kUser, const char* password = kPassword,
                         uint32_t port = 0) {
    client_.reset();
    sink_ = std::make_unique<Frame_Sink>();
    serial_ = 0;
    client_ = std::make_unique<C_KOR_IPCAM>(OXA_IPCAM_PROTOCOL_KOR, env_);
    client_->SetConnectData(Record(user, password, port != 0 ? port : cam_->port()));
    client_->AssignVideoStreamCB(&Frame_Sink::Video, sink_.get());
    client_->EnableVideoStreamCB(true);
    client_->Set_Max_Stream_Reso_Quality(1920 * 1088);
    return *client_;
  }
  // Logged in, stream 0 chosen and video running.
  C_KOR_IPCAM& Streaming() {
    C_KOR_IPCAM& client = NewClient();
    EXPECT_TRUE(client.SetStreamIndex(0));  // not connected yet: remembered
    EXPECT_EQ(client.Connect(), 1);
    EXPECT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
    EXPECT_TRUE(client.is_streaming());
    EXPECT_TRUE(cam_->WaitForDataReady(1, kWaitMs));
    return client;
  }

  // The camera sends a frame on the data connection; returns its serial.
  uint32_t Push(uint32_t type, bool key, uint32_t width = 640, uint32_t height = 360) {
    korcam::FrameFields f;
    f.data_type = type;
    f.serial = ++serial_;
    f.key = key;
    f.payload = key ? key_units_[0] : delta_units_[serial_ % delta_units_.size()];
    f.width = width;
    f.height = height;
    cam_->PushDataRaw(korcam::Frame(f));
    return serial_;
  }
  // The camera sends a status message; a keep-alive after it comes back as
  // a request once the plug-in has handled both.
  void PushStatus(uint32_t id, const Bytes& payload) {
    const size_t keep_alives = cam_->Count(193);
    cam_->PushStatus(id, payload);
    cam_->PushStatus(0x80B2, {});
    ASSERT_TRUE(cam_->WaitForCount(193, keep_alives + 1, kWaitMs));
  }
  static Bytes VideoLostPayload(uint16_t camera, uint16_t flag) {
    return {uint8_t(camera), uint8_t(camera >> 8), uint8_t(flag), uint8_t(flag >> 8)};
  }

  // The command logins the camera saw, by user name.
  std::vector<std::string> CommandLogins() {
    std::vector<std::string> users;
    for (const auto& r : cam_->Requests())
      if (r.id == 1 && r.type == 0) users.push_back(r.user);
    return users;
  }
  size_t AccountUpdates() {
    size_t n = 0;
    for (const auto& r : cam_->Requests())
      n += r.id == 2561 && r.inner.size() >= 12 && korcam::Get32(&r.inner[8]) == 2564;
    return n;
  }

  static std::vector<Bytes> key_units_;
  static std::vector<Bytes> delta_units_;
  std::unique_ptr<korcam::Camera> cam_;
  std::unique_ptr<Frame_Sink> sink_;
  Camera_Env env_{oxa::SystemClock()};  // the box image's plug-in
  std::unique_ptr<C_KOR_IPCAM> client_;
  uint32_t serial_ = 0;
};

std::vector<Bytes> Camera_Plugin_Real_Test::key_units_;
std::vector<Bytes> Camera_Plugin_Real_Test::delta_units_;

// =====================================================================
// Login

TEST_F(Camera_Plugin_Real_Test, LoginResultsGiveTheirStatus) {
  // The maker's plug-in reports 0 (logged in), 1 (failed), 2 (the camera
  // refused the account) and 10 (factory account, below); 3 and 8 come only
  // from other plug-ins.
  const struct {
    const char* name;
    uint32_t camera_result;  // forced by the camera; kOk: the account is checked
    bool close_after_greeting;
    const char* password;
    bool no_camera;
    Cam_Conn_Status status;
  } rows[] = {
      {"accepted", korcam::kOk, false, kPassword, false, CAM_STATUS_CONNECTED},
      {"wrong password", korcam::kOk, false, "Wrong#2024x", false, CAM_STATUS_LOGIN_FAILED},
      {"camera refuses", 0xF0000001, false, kPassword, false, CAM_STATUS_LOGIN_FAILED},
      {"camera hangs up", korcam::kOk, true, kPassword, false, CAM_STATUS_DISCONNECTED},
      {"nothing listening", korcam::kOk, false, kPassword, true, CAM_STATUS_DISCONNECTED},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    korcam::Config config = CameraConfig();
    config.login_result = r.camera_result;
    config.close_after_identify = r.close_after_greeting;
    StartCamera(config);
    C_KOR_IPCAM& client = NewClient(kUser, r.password, r.no_camera ? 1 : 0);
    EXPECT_EQ(client.PreConnect(), 0);
    EXPECT_EQ(client.GetStatus(), r.status);
    const bool ok = r.status == CAM_STATUS_CONNECTED;
    EXPECT_EQ(client.GetCamera()->IsConnected(), ok);
    EXPECT_EQ(client.GetTotalStream(), ok ? 3 : 0);
    if (ok) {
      EXPECT_TRUE(cam_->WaitForOpen(0, 1, kWaitMs));
      EXPECT_TRUE(cam_->WaitForOpen(3, 1, kWaitMs));
      EXPECT_EQ(client.Disconnect(), 0);
      EXPECT_EQ(client.GetStatus(), CAM_STATUS_DISCONNECTED);
    }
    EXPECT_TRUE(cam_->WaitForAllClosed(kWaitMs));  // a failed login leaves nothing open
    client_.reset();
    cam_->Stop();
  }
}

// The plug-in refuses time-outs in the wrong unit with a text the binding
// knows; the binding rescales them and logs in on its second try.
TEST_F(Camera_Plugin_Real_Test, TimeOutUnitTextsOfThePluginRescaleInTheBinding) {
  const struct {
    const char* name;
    uint32_t recv, send, connect;
    const char* binding_line;
  } rows[] = {
      {"connect time-out in ms", 45000, 10000, 15000, "set ConnectTimeout to second\n"},
      {"receive and send in s", 45, 10, 10, "set recv send to msec\n"},
  };
  StartCamera();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    KorIPCamera camera(OXA_IPCAM_PROTOCOL_KOR, IPCamPluginPath(Camera_Paths{}, OXA_IPCAM_PROTOCOL_KOR));
    CONNECT_INFO info;
    std::strcpy(info.host, "127.0.0.1");
    info.cmd_port = cam_->port();
    info.channel = kChannel;
    std::strcpy(info.user, kUser);
    std::strcpy(info.password, kPassword);
    info.login_flag = 1;
    info.recv_timeout = r.recv;
    info.send_timeout = r.send;
    info.connect_timeout = r.connect;
    testing::internal::CaptureStdout();
    const bool connected = camera.Connect(info);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(connected) << out;
    EXPECT_NE(out.find(r.binding_line), std::string::npos) << out;
    EXPECT_TRUE(camera.IsConnected());
    camera.Disconnect();
    EXPECT_TRUE(cam_->WaitForAllClosed(kWaitMs));
  }
}

TEST_F(Camera_Plugin_Real_Test, FactoryAccountIsReplacedAndLoggedInAgain) {
  korcam::Config config = CameraConfig();
  config.account_initialised = false;
  config.factory_user = ViewerCameraFactoryCredential();
  config.factory_password = ViewerCameraFactoryCredential();
  StartCamera(config);
  C_KOR_IPCAM& client = NewClient();
  client.PreConnect();
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(cam_->Account(), std::make_pair(std::string(kUser), std::string(kPassword)));
  EXPECT_EQ(CommandLogins(),
            (std::vector<std::string>{kUser, ViewerCameraFactoryCredential(), kUser}));
  EXPECT_EQ(AccountUpdates(), 1u);
  EXPECT_EQ(client.GetTotalStream(), 3);
  // The factory account's session is gone; the client's own stays.
  EXPECT_TRUE(WaitUntil([&] { return cam_->OpenConnections(0) == 1 && cam_->OpenConnections(3) == 1; }));
}

TEST_F(Camera_Plugin_Real_Test, FactoryAccountFailuresEndAsLoginFailures) {
  const struct {
    const char* name;
    const char* user;
    const char* factory;  // the camera's factory credential
    bool refuse_update;
    std::vector<std::string> logins;
    size_t updates;
  } rows[] = {
      {"update refused", kUser, ViewerCameraFactoryCredential(), true,
       {kUser, ViewerCameraFactoryCredential()}, 1},
      {"other factory credential", kUser, "Factory#Other1", false,
       {kUser, ViewerCameraFactoryCredential()}, 0},
      {"weak account is not sent", "admin", ViewerCameraFactoryCredential(), false, {"admin"}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    korcam::Config config = CameraConfig();
    config.account_initialised = false;
    config.user = "unset";
    config.password = "unset";
    config.factory_user = r.factory;
    config.factory_password = r.factory;
    StartCamera(config);
    if (r.refuse_update) {
      korcam::Reply refused;
      refused.result = 0xF0000001;
      cam_->SetReply(2561, refused);
    }
    C_KOR_IPCAM& client = NewClient(r.user, kPassword);
    client.PreConnect();
    EXPECT_EQ(client.GetStatus(), CAM_STATUS_LOGIN_FAILED);
    EXPECT_TRUE(client.is_disconnected());  // the grid's rules move on
    EXPECT_FALSE(client.GetCamera()->IsConnected());
    EXPECT_EQ(CommandLogins(), r.logins);
    EXPECT_EQ(AccountUpdates(), r.updates);
    EXPECT_EQ(cam_->Account(), std::make_pair(std::string("unset"), std::string("unset")));
    EXPECT_TRUE(cam_->WaitForAllClosed(kWaitMs));
    client_.reset();
    cam_->Stop();
  }
}

// =====================================================================
// Stream table

TEST_F(Camera_Plugin_Real_Test, StreamTableReadsTheCountByteAndTheRecordAtOffset40) {
  StartCamera();
  C_KOR_IPCAM& client = NewClient();
  client.PreConnect();
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  // The codec block's count byte is followed by the entry counts 2, 1, 3: a
  // 32-bit read of the count sees 0x03010203.
  ASSERT_EQ(client.GetTotalStream(), 3);
  const struct {
    int width, height;
    const char* codec;
  } want[] = {{1920, 1080, "H264"}, {1280, 720, "HEVC"}, {640, 360, "H264"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    int width = 0, height = 0;
    std::string codec;
    ASSERT_TRUE(client.GetStreamReso(i, width, height, codec));
    EXPECT_EQ(width, want[i].width);
    EXPECT_EQ(height, want[i].height);
    EXPECT_EQ(codec, want[i].codec);
  }
  std::vector<uint16_t> asked;
  for (const auto& r : cam_->Requests())
    if (r.id == 289) asked.push_back(korcam::Get16(&r.bytes[18]));
  EXPECT_EQ(asked, (std::vector<uint16_t>{0, 1, 2}));

  // Choosing a stream gives its size and codec as the selected stream.
  EXPECT_TRUE(client.SetStreamIndex(1));
  EXPECT_EQ(client.Get_Select_Stream_Info().width, 1280);
  EXPECT_EQ(client.Get_Select_Stream_Info().codec, "HEVC");
}

TEST_F(Camera_Plugin_Real_Test, StreamCountsFromTheCamera) {
  const struct {
    const char* name;
    uint32_t count;
    int total;
  } rows[] = {{"one", 1, 1}, {"eight", 8, 8}, {"twelve, capped", 12, 8}, {"none", 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    korcam::Config config = CameraConfig();
    config.stream_count = r.count;
    config.entry_counts.assign(12, 6);
    config.resolutions.clear();
    for (uint16_t i = 0; i < 12; ++i)
      config.resolutions.push_back(Reso(CAMERA_CODEC_H264, uint16_t(320 + 16 * i), 240));
    StartCamera(config);
    C_KOR_IPCAM& client = NewClient();
    client.PreConnect();
    EXPECT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
    ASSERT_EQ(client.GetTotalStream(), r.total);
    for (int i = 0; i < r.total; ++i) {
      int width = 0, height = 0;
      std::string codec;
      ASSERT_TRUE(client.GetStreamReso(i, width, height, codec));
      EXPECT_EQ(width, 320 + 16 * i);
    }
    client_.reset();
    cam_->Stop();
  }
}

// =====================================================================
// Frames

TEST_F(Camera_Plugin_Real_Test, AfterALossVideoPassesOnlyFromTheNextKeyFrame) {
  StartCamera();
  C_KOR_IPCAM& client = Streaming();
  const uint32_t first = Push(kX264, true);
  const uint32_t second = Push(kX264, false);
  ASSERT_TRUE(sink_->WaitForSerial(second));

  PushStatus(IPCAMX_STA_VIDEO_LOST, VideoLostPayload(kChannel, 1));
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_VIDEO_LOST);
  Push(kX264, false);
  Push(kX264, false);
  PushStatus(IPCAMX_STA_VIDEO_RESUME, VideoLostPayload(kChannel, 0));
  ASSERT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
  Push(kX264, false);
  const uint32_t key = Push(kX264, true);
  const uint32_t after = Push(kX264, false);
  ASSERT_TRUE(sink_->WaitForSerial(after));
  EXPECT_EQ(sink_->Serials(), (std::vector<uint32_t>{first, second, key, after}));
  // Plain H.264 goes to the writer as it came.
  const auto frames = sink_->Frames();
  EXPECT_EQ(frames[0].data, key_units_[0]);
  EXPECT_EQ(frames[2].data, key_units_[0]);
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_CONNECTED);
}

TEST_F(Camera_Plugin_Real_Test, VideoLostMessagesOfOtherCamerasOrTooShortAreIgnored) {
  StartCamera();
  C_KOR_IPCAM& client = Streaming();
  const struct {
    const char* name;
    Bytes payload;
    Cam_Conn_Status status;
  } rows[] = {
      {"other camera", VideoLostPayload(kChannel + 1, 1), CAM_STATUS_CONNECTED},
      {"flag 0", VideoLostPayload(kChannel, 0), CAM_STATUS_CONNECTED},
      {"too short", {uint8_t(kChannel), 0}, CAM_STATUS_CONNECTED},
      {"no payload", {}, CAM_STATUS_CONNECTED},  // the header alone: too short too
      {"this camera", VideoLostPayload(kChannel, 1), CAM_STATUS_VIDEO_LOST},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    PushStatus(IPCAMX_STA_VIDEO_LOST, r.payload);
    EXPECT_EQ(client.GetStatus(), r.status);
  }
}

TEST_F(Camera_Plugin_Real_Test, RefusedFramesGiveTheirErrorAndCloseTheGate) {
  StartCamera();
  const struct {
    const char* name;
    uint32_t type;
    uint32_t width, height;
    Cam_Conn_Status status;  // CONNECTED: the frame is written
  } rows[] = {
      {"K264", kK264, 640, 360, CAM_STATUS_CODEC_ERROR},
      {"KJPG", kKjpg, 640, 360, CAM_STATUS_CODEC_ERROR},
      {"MJPG", kMjpg, 640, 360, CAM_STATUS_CODEC_ERROR},
      {"oversized", kX264, 2560, 1440, CAM_STATUS_RESO_ERROR},
      {"oversized HEVC", kHevc, 1920, 1090, CAM_STATUS_RESO_ERROR},
      {"HEVC within the limit", kHevc, 1920, 1080, CAM_STATUS_CONNECTED},
      {"KAVC", kKavc, 1280, 720, CAM_STATUS_CONNECTED},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    C_KOR_IPCAM& client = Streaming();
    const uint32_t opening = Push(kX264, true);
    const uint32_t tested = Push(r.type, true, r.width, r.height);
    const uint32_t delta = Push(kX264, false);
    const uint32_t key = Push(kX264, true);
    ASSERT_TRUE(sink_->WaitForSerial(key));
    EXPECT_EQ(client.GetStatus(), r.status);
    EXPECT_TRUE(client.is_connected());
    const bool written = r.status == CAM_STATUS_CONNECTED;
    const std::vector<uint32_t> want =
        written ? std::vector<uint32_t>{opening, tested, delta, key} : std::vector<uint32_t>{opening, key};
    EXPECT_EQ(sink_->Serials(), want);
    client_.reset();
    ASSERT_TRUE(cam_->WaitForAllClosed(kWaitMs));
  }
}

// =====================================================================
// The camera going away

TEST_F(Camera_Plugin_Real_Test, CameraClosingGivesTheReceiveError) {
  const struct {
    const char* name;
    int32_t connections;  // login type closed by the camera, -1 all
  } rows[] = {{"every connection", -1}, {"status connection", 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    StartCamera();
    C_KOR_IPCAM& client = Streaming();
    const uint32_t serial = Push(kX264, true);
    ASSERT_TRUE(sink_->WaitForSerial(serial));
    cam_->CloseConnections(r.connections);
    EXPECT_TRUE(WaitForStatus(client, CAM_STATUS_RECEIVE_ERROR));
    EXPECT_TRUE(client.is_connected());  // the grid disconnects on this status
    EXPECT_EQ(client.Disconnect(), 0);
    EXPECT_EQ(client.GetStatus(), CAM_STATUS_DISCONNECTED);
    EXPECT_TRUE(cam_->WaitForAllClosed(kWaitMs));
    client_.reset();
    cam_->Stop();
  }
}

// =====================================================================
// The plug-in library

TEST_F(Camera_Plugin_Real_Test, ThePluginStaysMappedAfterItsLastClient) {
  // IPCamXDisconnect returns while the plug-in's detached threads still run
  // their last steps in the library: unmapping it then crashes them.
  StartCamera();
  for (int round = 0; round < 3; ++round) {
    Streaming();
    const uint32_t serial = Push(kX264, true);
    ASSERT_TRUE(sink_->WaitForSerial(serial));
    client_.reset();  // the last holder of the library
    void* still = dlopen(kKorvanePluginPath, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr) << "unmapped after the last client";
    dlclose(still);
  }
}

}  // namespace
