// The run's status lines (scripts/box-status) of cameras that fail, end to
// end: the real viewer with the ONVIF, RTSP and maker's test cameras, the
// stream center host, and box-status reading the viewer's warning log and
// status file as the run does. Each case asserts the line the terminal gets
// for each window, and that no window shows another camera's failure.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Camera_Failure.h"
#include "mosaic_test_support.h"
#include "onvif_camera.h"
#include "rtsp_camera.h"

namespace mosaictest {
namespace {

using oxa::CameraReason;
using oxa::CameraReasonWords;

constexpr char kUser[] = "operator";
constexpr char kPassword[] = "Status#Lines4";
constexpr char kWrongPassword[] = "Status#Lines5";
constexpr char kTerminal[] = "/tmp/terminal";
// The viewer's own word for a refused account (Login_Failed) says it.
constexpr char kLoginRefused[] = "lost: login refused (user name or password)";

// A camera at 127.0.0.1 of the protocol, its port and account: the
// RTSP record of the viewer tests, the protocol and account changed.
CameraConnectDataST CameraRecord(uint32_t protocol, uint32_t port, const char* password,
                                 const std::string& url = "") {
  CameraConnectDataST r = RtspRecord("cam", "127.0.0.1", url, "Cam");
  r.protocol = protocol;
  r.port = port;
  std::strncpy(r.user, kUser, sizeof(r.user) - 1);
  std::strncpy(r.password, password, sizeof(r.password) - 1);
  return r;
}

std::string OnvifAddress(int port) { return "onvif://127.0.0.1:" + std::to_string(port); }

class StatusLines : public ViewerStack {
 protected:
  void TearDown() override {
    EXPECT_EQ(status_.Terminate(), 0) << status_.Output();
    ViewerStack::TearDown();
  }

  // box-status for the cameras (window, address), with its own receiver in
  // place of the media player, as the run starts it.
  void StartStatus(const std::vector<std::pair<int, std::string>>& cameras) {
    std::string text;
    for (const auto& c : cameras) text += std::to_string(c.first) + "\t" + c.second + "\n";
    WriteAll("/tmp/cameras", text);
    const char* source = std::getenv("OXA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(status_.Start({"/usr/bin/python3", std::string(source) + "/scripts/box-status", "--cameras",
                               "/tmp/cameras", "--player", SHMPLAYER_PROGRAM, "--logs", "/tmp/log", "--log",
                               "/tmp/player.out"},
                              kTerminal));
  }

  static std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(kTerminal));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // Waits for a line of the window (from 1) that starts with `state` after
  // the first `from` lines; its index, or -1.
  static int WaitLine(int window, const std::string& address, const std::string& state, size_t from = 0) {
    const std::string prefix = "window " + std::to_string(window) + ": " + address + ", " + state;
    int at = -1;
    WaitUntil(
        [&] {
          const std::vector<std::string> lines = Lines();
          for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) {
              at = int(i);
              return true;
            }
          return false;
        },
        kStartWaitMs);
    return at;
  }
  // Every state the window's lines showed.
  static std::set<std::string> States(int window, const std::string& address) {
    const std::string prefix = "window " + std::to_string(window) + ": " + address + ", ";
    std::set<std::string> states;
    for (const std::string& line : Lines())
      if (line.rfind(prefix, 0) == 0) states.insert(line.substr(prefix.size()));
    return states;
  }

  Process status_;
};

// The first recipe: an ONVIF camera streams, then its RTSP stream
// stops. The window is lost with the viewer's reason at once, before the
// viewer's own 30-second silence rule drops it.
TEST_F(StatusLines, OnvifCameraWhoseStreamStopsIsLostAtOnce) {
  RtspCamera rtsp({"--fps", "10", "--keyint", "10", "--user", kUser, "--password", kPassword});
  ASSERT_TRUE(rtsp.ready());
  OnvifCamera onvif({"--user", kUser, "--password", kPassword, "--rtsp-port", std::to_string(rtsp.port())});
  ASSERT_TRUE(onvif.ready());
  const std::string address = OnvifAddress(onvif.port());
  ASSERT_NO_FATAL_FAILURE(StartStatus({{0, address}}));
  ASSERT_TRUE(SendCameraList(events_, {{0, CameraRecord(3, uint32_t(onvif.port()), kPassword)}}));
  const int streaming = WaitLine(1, address, "streaming, ");
  ASSERT_GE(streaming, 0) << ReadAll(kTerminal) << viewer_.Output();

  ASSERT_EQ(rtsp.Cue("stop"), "STOPPED");
  const int lost = WaitLine(1, address, "lost: ", size_t(streaming) + 1);
  ASSERT_GE(lost, 0) << ReadAll(kTerminal) << viewer_.Output();
  // The loss, or the new try that fails at once after it when both come in
  // one look at the log.
  const std::string prefix = "window 1: " + address + ", lost: ";
  const std::string line = Lines()[size_t(lost)];
  EXPECT_TRUE(line == prefix + CameraReasonWords(CameraReason::kOnvifStreamLost) ||
              line == prefix + CameraReasonWords(CameraReason::kOnvifStreamNotOpened, "0"))
      << line;
  EXPECT_EQ(CountOf(viewer_.Output(), "the callback is error"), 0u)
      << "lost only by the silence rule\n" << ReadAll(kTerminal);
}

// A camera whose account is refused, for each protocol: the window says why.
TEST_F(StatusLines, WrongPasswordIsNamedForEachProtocol) {
  RtspCamera rtsp({"--fps", "10", "--user", kUser, "--password", kPassword});
  ASSERT_TRUE(rtsp.ready());
  OnvifCamera onvif({"--user", kUser, "--password", kPassword, "--rtsp-port", std::to_string(rtsp.port())});
  ASSERT_TRUE(onvif.ready());
  Process kor;
  ASSERT_TRUE(kor.Start({KORCAM_PROGRAM, "--user", kUser, "--password", kPassword}, "/tmp/korcam.out"));
  ASSERT_TRUE(kor.WaitOutput("port ", kStartWaitMs)) << kor.Output();
  const std::string out = kor.Output();
  const int kor_port = std::atoi(out.c_str() + out.find("port ") + 5);

  struct Row {
    int window;
    std::string address;
    CameraConnectDataST record;
    std::string state;  // what the window's line says
  } rows[] = {
      {0, OnvifAddress(onvif.port()), CameraRecord(3, uint32_t(onvif.port()), kWrongPassword), kLoginRefused},
      {1, rtsp.Url("/main"), CameraRecord(1, 0, kWrongPassword, rtsp.Url("/main")), "lost: "},
      {2, "127.0.0.1:" + std::to_string(kor_port), CameraRecord(0, uint32_t(kor_port), kWrongPassword),
       kLoginRefused},
  };
  std::vector<std::pair<int, std::string>> cameras;
  std::vector<std::pair<int, CameraConnectDataST>> list;
  for (const Row& r : rows) {
    cameras.emplace_back(r.window, r.address);
    list.emplace_back(r.window, r.record);
  }
  ASSERT_NO_FATAL_FAILURE(StartStatus(cameras));
  ASSERT_TRUE(SendCameraList(events_, list, 4));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.address);
    const int at = WaitLine(r.window + 1, r.address, r.state);
    EXPECT_GE(at, 0) << ReadAll(kTerminal) << viewer_.Output();
  }
  // The RTSP library's own words on the refusal.
  for (const std::string& state : States(2, rows[1].address))
    EXPECT_TRUE(state == "connecting" || state.find("401 Unauthorized") != std::string::npos) << state;
  EXPECT_EQ(kor.Terminate(), 0);
}

// ONVIF cameras at one address, told apart by port: one whose service is
// stopped, one that refuses the account. A camera streaming in another
// window stops last; once its line is there, box-status has read every
// failure before it, and no window has shown the other camera's reason.
struct SharedAddressCase {
  std::vector<int> ports;      // the cameras' ports, in window order
  std::vector<bool> stopped;   // service stopped, else a wrong password
  std::vector<int> windows;    // the window of each (from 0)
};

void PrintTo(const SharedAddressCase& c, std::ostream* os) {
  for (size_t i = 0; i < c.ports.size(); ++i)
    *os << (i ? ", " : "") << "port " << c.ports[i] << (c.stopped[i] ? " stopped" : " refusing") << " in window "
        << c.windows[i];
}

class SharedAddressRun : public StatusLines {
 protected:
  void Run(const SharedAddressCase& c) {
    RtspCamera rtsp({"--fps", "10", "--keyint", "10", "--user", kUser, "--password", kPassword});
    ASSERT_TRUE(rtsp.ready());
    std::vector<std::unique_ptr<OnvifCamera>> onvif;
    std::vector<std::pair<int, std::string>> cameras;
    std::vector<std::pair<int, CameraConnectDataST>> list;
    std::set<int> used;
    for (size_t i = 0; i < c.ports.size(); ++i) {
      auto camera = std::make_unique<OnvifCamera>(std::vector<std::string>{
          "--user", kUser, "--password", kPassword, "--rtsp-port", std::to_string(rtsp.port()), "--port",
          std::to_string(c.ports[i])});
      ASSERT_TRUE(camera->ready()) << c.ports[i];
      if (c.stopped[i]) camera.reset();  // its service stopped: nothing listens there
      onvif.push_back(std::move(camera));
      cameras.emplace_back(c.windows[i], OnvifAddress(c.ports[i]));
      list.emplace_back(c.windows[i],
                        CameraRecord(3, uint32_t(c.ports[i]), c.stopped[i] ? kPassword : kWrongPassword));
      used.insert(c.windows[i]);
    }
    int last = 0;
    while (used.count(last) != 0) ++last;
    const std::string url = rtsp.Url("/main");
    cameras.emplace_back(last, url);
    list.emplace_back(last, CameraRecord(1, 0, kPassword, url));
    ASSERT_NO_FATAL_FAILURE(StartStatus(cameras));
    ASSERT_TRUE(SendCameraList(events_, list, 9));

    // What each window comes to say, and what else of its own it may say on
    // the way: a refused account's reason may come before the viewer's word.
    const std::string unreachable =
        "lost: " + CameraReasonWords(CameraReason::kOnvifUnreachable, "Couldn't connect to server");
    const std::string refused = "lost: " + CameraReasonWords(CameraReason::kOnvifRefused);
    auto state = [&](size_t i) -> std::string { return c.stopped[i] ? unreachable : kLoginRefused; };
    auto own = [&](size_t i, const std::string& seen) {
      return seen == "connecting" || seen == state(i) || (!c.stopped[i] && seen == refused);
    };
    for (size_t i = 0; i < c.ports.size(); ++i)
      ASSERT_GE(WaitLine(c.windows[i] + 1, cameras[i].second, state(i)), 0)
          << cameras[i].second << "\n" << ReadAll(kTerminal) << viewer_.Output();
    const int streaming = WaitLine(last + 1, url, "streaming, ");
    ASSERT_GE(streaming, 0) << ReadAll(kTerminal) << viewer_.Output();
    ASSERT_EQ(rtsp.Cue("stop"), "STOPPED");
    ASSERT_GE(WaitLine(last + 1, url, "lost: stream lost", size_t(streaming) + 1), 0)
        << ReadAll(kTerminal) << viewer_.Output();

    for (size_t i = 0; i < c.ports.size(); ++i) {
      SCOPED_TRACE(cameras[i].second);
      for (const std::string& seen : States(c.windows[i] + 1, cameras[i].second))
        EXPECT_TRUE(own(i, seen)) << seen << "\n" << ReadAll(kTerminal);
    }
  }
};

class SharedAddress : public SharedAddressRun, public ::testing::WithParamInterface<SharedAddressCase> {};

TEST_P(SharedAddress, EachWindowShowsItsOwnCamerasReason) { Run(GetParam()); }

// The second recipe first: ports 8080 (service stopped) and 8081
// (wrong password); then the ports, failures and windows the other way round.
INSTANTIATE_TEST_SUITE_P(Cameras, SharedAddress,
                         ::testing::Values(SharedAddressCase{{8080, 8081}, {true, false}, {3, 4}},
                                           SharedAddressCase{{8081, 8080}, {true, false}, {0, 1}},
                                           SharedAddressCase{{8080, 8081}, {false, true}, {5, 2}}));

// Three cameras at one address on random ports of one range, one stopped,
// one refusing and one either way, in random windows.
TEST_F(SharedAddressRun, RandomPortsFailuresAndWindows) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  SharedAddressCase c;
  std::vector<int> ports = {8080, 8081, 8082, 8083, 8084, 8085};
  std::vector<int> windows = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::shuffle(ports.begin(), ports.end(), random);
  std::shuffle(windows.begin(), windows.end(), random);
  for (int i = 0; i < 3; ++i) {
    c.ports.push_back(ports[size_t(i)]);
    c.windows.push_back(windows[size_t(i)]);
  }
  c.stopped = {true, false, random() % 2 == 0};
  Run(c);
}

}  // namespace
}  // namespace mosaictest
