// The RTSP camera client: the URL and transport taken from the connect
// record, the shared library loader, and probe, streaming and disconnect
// through the box's librtspgate against the RTSP test camera on loopback.

#include <gtest/gtest.h>

#include <glog/logging.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "Camera_Hash.h"
#include "CreateIPCamera.h"
#include "OXA_Dual_Cam_Connect_Client.h"
#include "OXA_Single_Cam_Connect_Client.h"
#include "RTSP_CLIENT_KRS.h"
#include "decode_check.h"
#include "rtsp_camera.h"
#include "testproc/FakeClock.h"

namespace {

using namespace std::chrono_literals;

// The clients' clock: time stands still in these cases.
testproc::ManualClock g_clock;

// This process holds FFmpeg itself (it decodes what the client delivers), so
// the last client's unload unmaps librtspgate alone. FFmpeg's dependency tree
// allocates in its library constructors and loses that memory whenever it is
// unloaded, which the leak checker would report for every test.
class Ffmpeg_Resident : public ::testing::Environment {
 public:
  void SetUp() override { avformat_network_init(); }
  void TearDown() override { avformat_network_deinit(); }
};
::testing::Environment* const kFfmpeg = ::testing::AddGlobalTestEnvironment(new Ffmpeg_Resident);

constexpr uint32_t kUdp = 1, kTcp = 2, kHttp = 3;  // record's RTSP transport
// How long a test waits for frames or a state: a camera and a client on a
// loaded machine take many seconds; a minute only runs out when one hangs.
constexpr auto kEventWait = 60s;
const uint32_t kX264 = IPCamXFourCC('X', '2', '6', '4');
const uint32_t kHevc = IPCamXFourCC('H', 'E', 'V', 'C');

CameraConnectDataST RtspRecord(const std::string& url, uint32_t transport = kTcp,
                               const char* user = "", const char* password = "") {
  CameraConnectDataST data;
  std::memset(&data, 0, sizeof(data));
  data.protocol = OXA_IPCAM_PROTOCOL_RTSP;
  std::strcpy(data.name, "gate");
  std::strcpy(data.ip, "127.0.0.1");
  std::strncpy(data.user, user, sizeof(data.user) - 1);
  std::strncpy(data.password, password, sizeof(data.password) - 1);
  data.port = 554;
  data.device_type = 77;
  data.rtsp_transport = transport;
  std::strncpy(data.rtsp_url, url.c_str(), sizeof(data.rtsp_url) - 1);
  data.loop_time = 20;
  return data;
}

template <typename Pred>
bool WaitUntil(std::chrono::milliseconds limit, Pred pred) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The camera's count of open RTSP sessions once it has settled on `want`.
// A session outlives its connection on the test camera (for over a
// minute): one whose TEARDOWN did not come still fails this.
std::string SessionsSettled(RtspCamera& camera, int want) {
  const std::string expect = "SESSIONS " + std::to_string(want);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::string answer = camera.Cue("sessions");
  while (answer != expect && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    answer = camera.Cue("sessions");
  }
  return answer;
}

bool RtspGateMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("librtspgate.so") != std::string::npos) return true;
  return false;
}

// What the frame writers get from a camera client.
class Sink {
 public:
  struct Frame {
    std::vector<uint8_t> data;
    int width, height;
    uint32_t fourcc, key;
    bool need_key;
  };

  static int Video(void* context, void* record, uint32_t length, bool need_key) {
    auto* self = static_cast<Sink*>(context);
    auto* info = static_cast<tagVR_CODE_CALLBACK_INFO*>(record);
    std::lock_guard<std::mutex> hold(self->m_lock);
    if (self->closed) ++self->late;
    self->frames.push_back({std::vector<uint8_t>(info->data, info->data + length),
                            info->header.biWidth, info->header.biHeight,
                            info->header.biCompression, info->key_frame, need_key});
    return 0;
  }
  static int Event(void* context, void*, uint32_t, bool) {
    auto* self = static_cast<Sink*>(context);
    std::lock_guard<std::mutex> hold(self->m_lock);
    ++self->events;
    return 0;
  }

  size_t Count() {
    std::lock_guard<std::mutex> hold(m_lock);
    return frames.size();
  }
  int KeyCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    int keys = 0;
    for (const auto& f : frames) keys += f.key != 0;
    return keys;
  }
  std::vector<Frame> Frames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return frames;
  }
  void Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    closed = true;
  }
  int Late() {
    std::lock_guard<std::mutex> hold(m_lock);
    return late;
  }

 private:
  std::mutex m_lock;
  std::vector<Frame> frames;
  bool closed = false;
  int late = 0;
  int events = 0;
};

// Checks what a stream delivered: size and FourCC of every frame, a first
// key frame led by its parameter sets.
void ExpectStream(const std::vector<Sink::Frame>& frames, uint32_t fourcc, int width,
                  int height) {
  ASSERT_FALSE(frames.empty());
  const bool h265 = fourcc == kHevc;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames[i].fourcc, fourcc);
    EXPECT_EQ(frames[i].width, width);
    EXPECT_EQ(frames[i].height, height);
  }
  EXPECT_EQ(frames[0].key, 1u);
  EXPECT_TRUE(frames[0].need_key);  // the writer asked for a key frame and got one
  const auto types = NalTypes(frames[0].data, h265);
  const std::vector<int> sets = h265 ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8};
  const size_t first = !types.empty() && types[0] == (h265 ? 35 : 9) ? 1 : 0;
  ASSERT_GT(types.size(), first + sets.size());
  EXPECT_EQ(std::vector<int>(types.begin() + first, types.begin() + first + sets.size()), sets);
  // The first picture slice after them (SEI may come between) is an IDR one.
  int slice = -1;
  for (size_t i = first + sets.size(); i < types.size() && slice < 0; ++i) {
    if (h265 ? types[i] < 32 : (types[i] >= 1 && types[i] <= 5)) slice = types[i];
  }
  EXPECT_TRUE(h265 ? (slice >= 16 && slice <= 21) : slice == 5) << slice;
  EXPECT_GE(Decode(frames, h265, width, height), int(frames.size()) - 4);
}

class RtspClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env_), 0);
    EXPECT_FALSE(RTSP_CLIENT_KRS::IsRTSPLibLoaded(env_));
  }

  // A client on the record, its video and event call-backs going to `sink`.
  std::unique_ptr<RTSP_CLIENT_KRS> Client(const CameraConnectDataST& data, Sink* sink = nullptr) {
    auto client = std::make_unique<RTSP_CLIENT_KRS>(*use_);
    client->SetConnectData(data);
    client->Set_Max_Stream_Reso_Quality(1920 * 1080);
    if (sink != nullptr) {
      client->AssignVideoStreamCB(&Sink::Video, sink);
      client->AssignEventStreamCB(&Sink::Event, sink);
      client->EnableVideoStreamCB(true);
    }
    return client;
  }

  // The box's library and ARP table; use_ is the env the clients get.
  Camera_Env env_{g_clock};
  Camera_Env* use_ = &env_;
};

// =====================================================================
// Connect record

TEST(RtspUrl, RewriteTable) {
  const struct {
    const char* text;
    const char* url;
  } rows[] = {
      {"rtsp://10.0.0.5:554/live", "rtsp://10.0.0.5:554/live"},
      {"10.0.0.5:554/live", "rtsp://10.0.0.5:554/live"},
      {"", "rtsp://"},
      {"rtsp://", "rtsp://"},
      {"rtsp://admin:secret@10.0.0.5:554/live", "rtsp://10.0.0.5:554/live"},
      {"admin:secret@10.0.0.5/live", "rtsp://10.0.0.5/live"},
      // "@" in the password: the user information ends at the last "@".
      {"rtsp://admin:p@ss@10.0.0.5/live", "rtsp://10.0.0.5/live"},
      {"rtsp://admin:p@s@s@10.0.0.5", "rtsp://10.0.0.5"},
      // "@" in the path is no user information.
      {"rtsp://10.0.0.5/media@main", "rtsp://10.0.0.5/media@main"},
      {"10.0.0.5/media@main", "rtsp://10.0.0.5/media@main"},
      {"rtsp://admin:pw@10.0.0.5/a@b/c", "rtsp://10.0.0.5/a@b/c"},
      // An "@" with nothing before it is kept.
      {"rtsp://@10.0.0.5/live", "rtsp://@10.0.0.5/live"},
      // White space ends the URL of a step that applies.
      {"rtsp://10.0.0.5/live extra", "rtsp://10.0.0.5/live"},
      {"rtsp://10.0.0.5/live\r\n", "rtsp://10.0.0.5/live"},
      {"rtsp://10.0.0.5/live\tx@y", "rtsp://10.0.0.5/live"},
      {"admin:pw@10.0.0.5/live now", "rtsp://10.0.0.5/live"},
      {"rtsp://admin:pa ss@10.0.0.5/live", "rtsp://10.0.0.5/live"},
      {"10.0.0.5/live now", "rtsp://10.0.0.5/live now"},  // no step applies
      // The scheme is matched as written.
      {"rtsp:/10.0.0.5/live", "rtsp://rtsp:/10.0.0.5/live"},
  };
  for (const auto& r : rows) EXPECT_EQ(RTSP_CLIENT_KRS::MakeRtspUrl(r.text), r.url) << r.text;

  const std::string host(300, 'h');
  const std::string url = RTSP_CLIENT_KRS::MakeRtspUrl("rtsp://u:p@" + host + "/x");
  EXPECT_EQ(url.size(), RTSP_CLIENT_KRS::kUrlMax);
  EXPECT_EQ(url, "rtsp://" + host.substr(0, RTSP_CLIENT_KRS::kUrlMax - 7));
  EXPECT_EQ(RTSP_CLIENT_KRS::MakeRtspUrl(std::string(248, 'a')).size(), 255u);
}

TEST(RtspTransport, Table) {
  const struct {
    uint32_t transport;
    bool known;
    int mode;
    uint32_t device_type;
  } rows[] = {
      {0, false, RTSPGATE_TRANSPORT_TCP, 0},
      {kUdp, true, RTSPGATE_TRANSPORT_UDP, 132},
      {kTcp, true, RTSPGATE_TRANSPORT_TCP, 187},
      {kHttp, true, RTSPGATE_TRANSPORT_HTTP, 188},
      {4, false, RTSPGATE_TRANSPORT_TCP, 0},
      {0xFFFFFFFFu, false, RTSPGATE_TRANSPORT_TCP, 0},
  };
  for (const auto& r : rows) {
    int mode = -1;
    uint32_t type = 0;
    EXPECT_EQ(RTSP_CLIENT_KRS::TransportMode(r.transport, &mode, &type), r.known) << r.transport;
    EXPECT_EQ(mode, r.mode) << r.transport;
    EXPECT_EQ(type, r.device_type) << r.transport;
  }
}

TEST_F(RtspClientTest, ConnectRecordGivesUrlModeAndDeviceType) {
  RTSP_CLIENT_KRS client(env_);
  EXPECT_EQ(client.GetTransportMode(), RTSPGATE_TRANSPORT_TCP);
  EXPECT_EQ(client.GetStreamIndex(), -1);
  EXPECT_EQ(client.GetStatus(), CAM_STATUS_IDLE);
  EXPECT_EQ(client.GetUrl(), "");

  const struct {
    uint32_t transport;
    int mode;
    uint32_t device_type;
  } rows[] = {{kUdp, RTSPGATE_TRANSPORT_UDP, 132},
              {0, RTSPGATE_TRANSPORT_TCP, 77},  // the record's own device type
              {kHttp, RTSPGATE_TRANSPORT_HTTP, 188},
              {kTcp, RTSPGATE_TRANSPORT_TCP, 187},
              {9, RTSPGATE_TRANSPORT_TCP, 77}};
  for (const auto& r : rows) {
    client.SetConnectData(RtspRecord("rtsp://cam:p@ss@10.0.0.5/live", r.transport));
    EXPECT_EQ(client.GetTransportMode(), r.mode) << r.transport;
    EXPECT_EQ(client.GetDeviceType(), r.device_type) << r.transport;
  }
  EXPECT_EQ(client.GetUrl(), "rtsp://10.0.0.5/live");
  // The stored record keeps its text.
  EXPECT_STREQ(client.GetConnectData().rtsp_url, "rtsp://cam:p@ss@10.0.0.5/live");
  EXPECT_EQ(client.GetIpAddr(), "127.0.0.1");
  EXPECT_EQ(client.GetDeviceName(), "gate");

  // A URL field filled to its last byte without a terminator.
  CameraConnectDataST data = RtspRecord("");
  std::memset(data.rtsp_url, 'a', sizeof(data.rtsp_url));
  client.SetConnectData(data);
  EXPECT_EQ(client.GetUrl(), "rtsp://" + std::string(sizeof(data.rtsp_url), 'a'));

  EXPECT_TRUE(client.SetStreamIndex(1));
  EXPECT_EQ(client.GetStreamIndex(), 1);
  client.ResetStreamIndex();
  EXPECT_EQ(client.GetStreamIndex(), -1);
}

TEST_F(RtspClientTest, FactoryMakesTheRtspClient) {
  std::unique_ptr<oxa_AbstractClient> client(
      CreateIPCamera(RtspRecord("rtsp://10.0.0.5/live", kUdp), env_));
  auto* rtsp = dynamic_cast<RTSP_CLIENT_KRS*>(client.get());
  ASSERT_NE(rtsp, nullptr);
  EXPECT_EQ(rtsp->GetUrl(), "rtsp://10.0.0.5/live");
  EXPECT_EQ(rtsp->GetTransportMode(), RTSPGATE_TRANSPORT_UDP);
  EXPECT_EQ(client->GetDeviceType(), 132u);
}

// =====================================================================
// The shared library

TEST_F(RtspClientTest, ThreeClientsLoadTheLibraryOnceAndTheLastUnloadsIt) {
  EXPECT_FALSE(RtspGateMapped());
  testing::internal::CaptureStdout();
  {
    auto a = std::make_unique<RTSP_CLIENT_KRS>(env_);
    EXPECT_TRUE(RtspGateMapped());
    auto b = std::make_unique<RTSP_CLIENT_KRS>(env_);
    auto c = std::make_unique<RTSP_CLIENT_KRS>(env_);
    EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env_), 3);
    a.reset();
    c.reset();
    EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env_), 1);
    EXPECT_TRUE(RTSP_CLIENT_KRS::IsRTSPLibLoaded(env_));
    EXPECT_TRUE(RtspGateMapped());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count 3\n"
            "In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count 2\n"
            "In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count 1\n"
            "In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count 0, dlclose\n");
  EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env_), 0);
  EXPECT_FALSE(RtspGateMapped());

  // The next client loads it again.
  {
    RTSP_CLIENT_KRS again(env_);
    EXPECT_TRUE(RtspGateMapped());
  }
  EXPECT_FALSE(RtspGateMapped());
}

TEST_F(RtspClientTest, ClientsMadeAndDroppedOnManyThreadsShareOneLoad) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 12;
  std::atomic<int> unloaded_while_held{0};
  std::atomic<int> made{0};
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<RTSP_CLIENT_KRS>> held;
        for (int n = 0; n <= (t + round) % 3; ++n) {
          held.push_back(std::make_unique<RTSP_CLIENT_KRS>(env_));
          held.back()->SetConnectData(RtspRecord("rtsp://127.0.0.1:9/x"));
          ++made;
        }
        if (!RTSP_CLIENT_KRS::IsRTSPLibLoaded(env_) || RTSP_CLIENT_KRS::GetRTSPLibCount(env_) < 1)
          ++unloaded_while_held;
        std::this_thread::yield();
      }
    });
  }
  for (auto& t : threads) t.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(unloaded_while_held.load(), 0);
  EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env_), 0);
  EXPECT_FALSE(RtspGateMapped());
  // One count line per client, a close after the last of every run.
  std::istringstream lines(out);
  std::string line, last;
  int counts = 0, closes = 0;
  while (std::getline(lines, line)) {
    if (line.find(", dlclose") != std::string::npos)
      ++closes;
    else if (line.rfind("In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count ", 0) == 0)
      ++counts;
    last = line;
  }
  EXPECT_EQ(counts, made.load());
  EXPECT_GE(closes, 1);
  EXPECT_EQ(last, "In RTSP_CLIENT_KRS UnLoadRTSP_Lib lib_count 0, dlclose");
}

TEST_F(RtspClientTest, LibraryErrorsThrowAndLeaveNothingLoaded) {
  const struct {
    std::string path;
    const char* what;
  } rows[] = {
      {"/nonexistent/librtspgate.so", "Load fail"},
      {NO_ENTRY_PLUGIN, "dlsym CreateKSR"},
      {RTSP_CREATE_ONLY, "dlsym ReleaseKSR"},
  };
  for (const auto& r : rows) {
    Camera_Env env(g_clock, Camera_Paths{"", "", r.path, ""});
    testing::internal::CaptureStderr();
    try {
      std::unique_ptr<oxa_AbstractClient> client(CreateIPCamera(RtspRecord("10.0.0.5/x"), env));
      ADD_FAILURE() << "no exception for " << r.path;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), r.what);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find('\n'), std::string::npos) << r.path;  // the loader's error text
    EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env), 0);
    EXPECT_FALSE(RTSP_CLIENT_KRS::IsRTSPLibLoaded(env));
  }
  // A good library after the failures.
  RTSP_CLIENT_KRS client(env_);
  EXPECT_EQ(RTSP_CLIENT_KRS::GetRTSPLibCount(env_), 1);
}

// =====================================================================
// Probe

TEST_F(RtspClientTest, ProbeConnectsAndLeavesNoSessionOpen) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  auto client = Client(RtspRecord(camera.Url("/main"), kTcp));
  EXPECT_EQ(client->PreConnect(), 1);
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_TRUE(client->is_connected());
  EXPECT_FALSE(client->is_streaming());
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");

  // Connect is the same probe; a camera that is not there fails it.
  EXPECT_EQ(camera.Cue("stop"), "STOPPED");
  client->SetStatus(CAM_STATUS_IDLE);
  EXPECT_EQ(client->Connect(), 1);
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_TRUE(client->is_disconnected());
  EXPECT_EQ(client->Disconnect(), 0);  // not connected: nothing to do
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_DISCONNECTED);

  EXPECT_EQ(camera.Cue("start"), "STARTED");
  EXPECT_EQ(client->Connect(), 1);
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");
}

TEST_F(RtspClientTest, CameraHashFromTheArpTableAfterAProbe) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  const std::string table = "/tmp/arp";
  const char* titles =
      "IP address       HW type     Flags       HW address            Mask     Device\n";
  {
    std::ofstream(table) << titles << "127.0.0.1        0x1         0x2         "
                                      "02:42:0a:4d:00:09     *        eth0\n";
  }
  Camera_Env arp(g_clock, Camera_Paths{"", "", "", table});
  use_ = &arp;

  // A failed probe computes nothing: the record's hardware address stays.
  CameraConnectDataST data = RtspRecord(camera.Url("/sub"), kUdp);
  const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x10};
  std::memcpy(data.mac, mac, sizeof(mac));
  auto client = Client(data);
  EXPECT_EQ(camera.Cue("stop"), "STOPPED");
  client->PreConnect();
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_EQ(client->GetDeviceHashValue(), 0u);
  EXPECT_EQ(client->GetDeviceHwAddress(), "02:00:00:00:00:10");

  EXPECT_EQ(camera.Cue("start"), "STARTED");
  client->SetStatus(CAM_STATUS_IDLE);
  client->PreConnect();
  ASSERT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(client->GetDeviceHwAddress(), "02:42:0a:4d:00:09");
  const uint32_t hash = CameraDeviceHash(132, "02:42:0a:4d:00:09");
  EXPECT_NE(hash, 0u);
  EXPECT_EQ(client->GetDeviceHashValue(), hash);

  // Computed once: a later probe keeps it.
  {
    std::ofstream(table) << titles << "127.0.0.1 0x1 0x2 02:00:00:00:00:01 * eth0\n";
  }
  client->SetStatus(CAM_STATUS_IDLE);
  client->PreConnect();
  EXPECT_EQ(client->GetDeviceHashValue(), hash);

  // An address the table does not hold leaves the hash at 0.
  CameraConnectDataST other = data;
  std::strcpy(other.ip, "127.0.0.2");
  auto unknown = Client(other);
  unknown->PreConnect();
  EXPECT_EQ(unknown->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(unknown->GetDeviceHashValue(), 0u);
  EXPECT_EQ(unknown->GetDeviceHwAddress(), "02:00:00:00:00:10");
  // An explicit table path.
  unknown->SetCameraHash("/nonexistent/arp");
  EXPECT_EQ(unknown->GetDeviceHashValue(), 0u);
}

// =====================================================================
// Streaming

struct StreamCase {
  const char* name;
  const char* path;
  uint32_t transport;
  uint32_t fourcc;
  int width, height;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class RtspStreaming : public RtspClientTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(RtspStreaming, DeliversFramesFromAKeyFrameUntilStopped) {
  const StreamCase& c = GetParam();
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Sink sink;
  auto client = Client(RtspRecord(camera.Url(c.path), c.transport), &sink);

  EXPECT_FALSE(client->Streaming(true));  // not connected yet
  client->PreConnect();
  ASSERT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_TRUE(client->SetStreamIndex(0));
  EXPECT_TRUE(client->Streaming(true));
  EXPECT_TRUE(client->is_streaming());
  EXPECT_TRUE(client->Streaming(true));  // already streaming
  ASSERT_TRUE(WaitUntil(kEventWait, [&] { return sink.KeyCount() >= 2 && sink.Count() >= 12; }))
      << sink.Count() << " frames";
  EXPECT_TRUE(client->IsVideoStreamCBRunning());
  EXPECT_EQ(SessionsSettled(camera, 1), "SESSIONS 1");

  EXPECT_TRUE(client->Streaming(false));
  sink.Close();
  EXPECT_FALSE(client->is_streaming());
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");
  EXPECT_EQ(sink.Late(), 0);

  ExpectStream(sink.Frames(), c.fourcc, c.width, c.height);
  const Brief_Camera_Stream_Info selected = client->Get_Select_Stream_Info();
  EXPECT_EQ(selected.width, c.width);
  EXPECT_EQ(selected.height, c.height);
  EXPECT_EQ(selected.codec, c.fourcc == kHevc ? "HEVC" : "H264");

  EXPECT_EQ(client->Disconnect(), 1);
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_EQ(client->GetStreamIndex(), -1);
  EXPECT_FALSE(client->Streaming(true));
}

INSTANTIATE_TEST_SUITE_P(
    Rtsp, RtspStreaming,
    ::testing::Values(StreamCase{"H264MainTcp", "/h264/main", kTcp, kX264, 640, 360},
                      StreamCase{"H264SubUdp", "/h264/sub", kUdp, kX264, 320, 180},
                      StreamCase{"H265MainUdp", "/h265/main", kUdp, kHevc, 640, 360},
                      StreamCase{"H265SubTcp", "/h265/sub", kTcp, kHevc, 320, 180},
                      StreamCase{"H264HttpTunnel", "/main", kHttp, kX264, 640, 360}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST_F(RtspClientTest, DisconnectEndsARunningStream) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Sink sink;
  auto client = Client(RtspRecord(camera.Url("/h265/sub"), kTcp), &sink);
  client->PreConnect();
  client->SetStreamIndex(0);
  client->Streaming(true);
  ASSERT_TRUE(WaitUntil(kEventWait, [&] { return sink.Count() >= 3; }));
  EXPECT_EQ(client->Disconnect(), 1);
  sink.Close();
  EXPECT_EQ(client->GetStatus(), CAM_STATUS_DISCONNECTED);
  EXPECT_FALSE(client->is_streaming());
  EXPECT_EQ(client->GetStreamIndex(), -1);
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");
  EXPECT_EQ(sink.Late(), 0);
}

TEST_F(RtspClientTest, FramesOverThePixelLimitAreRefused) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Sink sink;
  auto client = Client(RtspRecord(camera.Url("/h264/main"), kTcp), &sink);
  client->Set_Max_Stream_Reso_Quality(320 * 180);
  client->PreConnect();
  client->SetStreamIndex(0);
  client->Streaming(true);
  EXPECT_TRUE(WaitUntil(kEventWait, [&] { return client->GetStatus() == CAM_STATUS_RESO_ERROR; }));
  client.reset();  // destruction ends the stream
  EXPECT_EQ(sink.Count(), 0u);
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");
}

// =====================================================================
// Authentication

TEST_F(RtspClientTest, AuthenticationRightAndWrong) {
  const char* secret = "p@ss:w%rd #1";
  for (const char* method : {"basic", "digest"}) {
    SCOPED_TRACE(method);
    RtspCamera camera({"--user", "admin", "--password", secret, "--auth", method});
    ASSERT_TRUE(camera.ready());
    const struct {
      std::string url;
      const char* user;
      const char* password;
      Cam_Conn_Status status;
    } rows[] = {
        {camera.Url("/sub"), "admin", secret, CAM_STATUS_CONNECTED},
        // Credentials in the URL give way to the record's.
        {"rtsp://admin:p@ss@127.0.0.1:" + std::to_string(camera.port()) + "/sub", "admin",
         secret, CAM_STATUS_CONNECTED},
        {camera.Url("/sub"), "admin", "p@ss:w%rd #2", CAM_STATUS_DISCONNECTED},
        {camera.Url("/sub"), "root", secret, CAM_STATUS_DISCONNECTED},
        {camera.Url("/sub"), "", "", CAM_STATUS_DISCONNECTED},
    };
    // Nothing logs the credentials, right or wrong.
    const int verbosity = FLAGS_v;
    const bool to_stderr = FLAGS_logtostderr;
    FLAGS_v = 3;
    FLAGS_logtostderr = true;
    testing::internal::CaptureStderr();
    for (const auto& r : rows) {
      SCOPED_TRACE(r.url + " " + r.user);
      auto client = Client(RtspRecord(r.url, kTcp, r.user, r.password));
      client->PreConnect();
      EXPECT_EQ(client->GetStatus(), r.status);
    }
    EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");

    // Streaming with the right credentials.
    Sink sink;
    {
      auto client =
          Client(RtspRecord("rtsp://admin:" + std::string(secret) + "@127.0.0.1:" +
                                std::to_string(camera.port()) + "/sub",
                            kUdp, "admin", secret),
                 &sink);
      client->PreConnect();
      client->SetStreamIndex(0);
      client->Streaming(true);
      EXPECT_TRUE(WaitUntil(kEventWait, [&] { return sink.Count() >= 2; }));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    FLAGS_v = verbosity;
    FLAGS_logtostderr = to_stderr;
    EXPECT_NE(log.find("RTSP URL:rtsp://127.0.0.1:"), std::string::npos) << log;
    for (const char* secret_part : {"w%rd", "w%25rd", "p@ss", "p%40ss"})
      EXPECT_EQ(log.find(secret_part), std::string::npos) << secret_part << " in\n" << log;
  }
}

// =====================================================================
// Camera lost

class RtspCameraGone : public RtspClientTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RtspCameraGone, GivesTheReceiveErrorAndRecovers) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Sink sink;
  auto client = Client(RtspRecord(camera.Url("/sub"), GetParam()), &sink);
  client->PreConnect();
  client->SetStreamIndex(0);
  client->Streaming(true);
  ASSERT_TRUE(WaitUntil(kEventWait, [&] { return sink.Count() >= 3; }));

  EXPECT_EQ(camera.Cue("stop"), "STOPPED");
  // Within the library's time-out of 30 s; a closed connection shows at once.
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(RTSP_CLIENT_KRS::kOpenTimeoutS + 3),
                        [&] { return client->GetStatus() == CAM_STATUS_RECEIVE_ERROR; }));
  EXPECT_TRUE(client->is_connected());  // the flags stay: the grid decides
  EXPECT_FALSE(client->GetStreamingCallback()->key_frame_seen());

  // The grid's way back: disconnect, probe again, stream again.
  EXPECT_EQ(client->Disconnect(), 1);
  EXPECT_EQ(camera.Cue("start"), "STARTED");
  const size_t before = sink.Count();
  client->SetStatus(CAM_STATUS_IDLE);
  client->PreConnect();
  ASSERT_EQ(client->GetStatus(), CAM_STATUS_CONNECTED);
  client->SetStreamIndex(0);
  client->Streaming(true);
  ASSERT_TRUE(WaitUntil(kEventWait, [&] { return sink.Count() >= before + 3; }));
  const auto frames = sink.Frames();
  EXPECT_EQ(frames[before].key, 1u);
}

INSTANTIATE_TEST_SUITE_P(Rtsp, RtspCameraGone, ::testing::Values(kTcp, kUdp),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return std::string(info.param == kUdp ? "Udp" : "Tcp");
                         });

// =====================================================================
// Through the viewer's connect clients

struct Dual_Sinks {
  Sink main, sub;
};

TEST_F(RtspClientTest, SingleConnectClientStreamsTheCamera) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Sink sink;
  {
    OXA_Single_Cam_Connect_Client connect(RtspRecord(camera.Url("/h265/main"), kUdp), env_);
    connect.set_video_stream_cb(&Sink::Video, &sink);
    connect.Enable_Streaming_Callback(true);
    EXPECT_TRUE(WaitUntil(kEventWait, [&] {
      connect.Connect(0);
      return sink.Count() >= 3;
    }));
    EXPECT_EQ(connect.GetStatus(), CAM_STATUS_CONNECTED);
    EXPECT_TRUE(connect.IsVideoStreamCBRunning());
  }
  sink.Close();
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");
  ExpectStream(sink.Frames(), kHevc, 640, 360);
}

TEST_F(RtspClientTest, DualConnectClientStreamsMainAndSub) {
  RtspCamera camera;
  ASSERT_TRUE(camera.ready());
  Dual_Sinks sinks;
  {
    CameraConnectDataST data = RtspRecord(camera.Url("/h264/main"), kTcp);
    data.stream_mode = kStreamModeDual;
    CameraExtraConnectDataST extra;
    std::memset(&extra, 0, sizeof(extra));
    const std::string sub = camera.Url("/h264/sub").substr(7);  // without the scheme
    std::strncpy(extra.sub_rtsp_url, sub.c_str(), sizeof(extra.sub_rtsp_url) - 1);
    OXA_Dual_Cam_Connect_Client connect(data, extra, env_);
    connect.set_first_video_stream_cb(&Sink::Video, &sinks.main);
    connect.set_second_video_stream_cb(&Sink::Video, &sinks.sub);
    connect.Enable_Streaming_Callback(true);
    EXPECT_TRUE(WaitUntil(kEventWait, [&] {
      connect.Connect(0);
      return sinks.main.Count() >= 3 && sinks.sub.Count() >= 3;
    }));
    EXPECT_TRUE(connect.is_connected());
    EXPECT_EQ(SessionsSettled(camera, 2), "SESSIONS 2");
  }
  sinks.main.Close();
  sinks.sub.Close();
  EXPECT_EQ(SessionsSettled(camera, 0), "SESSIONS 0");
  ExpectStream(sinks.main.Frames(), kX264, 640, 360);
  ExpectStream(sinks.sub.Frames(), kX264, 320, 180);
  EXPECT_EQ(sinks.main.Late(), 0);
  EXPECT_EQ(sinks.sub.Late(), 0);
}

}  // namespace
