// A connected window whose camera goes silent with its connection left up:
// the camera process frozen, or its media stalled. Real processes: the test
// cameras, MosaicView, the stream center host, the receiver peer and a framed
// peer as the event service. The window's 30-second rule runs on the viewer's
// clock, which the test moves on.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "mosaic_test_support.h"
#include "rtsp_camera.h"

namespace mosaictest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "Quiet#Cam-7319";

bool IsLoss(const _DisplayStatusTag& t) {
  return t.status == CAM_STATUS_DISCONNECTED || t.status == CAM_STATUS_RECEIVE_ERROR;
}

class Silence : public ViewerStack {
 protected:
  // The receiver peer; it ends by itself after `frames` frames.
  void StartPlayer(int frames) {
    ::unlink("/tmp/player.ready");
    ::unlink("/tmp/summary.txt");
    ASSERT_TRUE(player_.Start({SHMPLAYER_PROGRAM, "--decode", "--frames", std::to_string(frames), "--dump",
                               "/tmp/frames.bin", "--summary", "/tmp/summary.txt", "--ready", "/tmp/player.ready"},
                              "/tmp/player.out"));
    ASSERT_TRUE(WaitUntil([] { return Exists("/tmp/player.ready"); }, 60000)) << player_.Output();
  }
  // Waits for the receiver to end with its frames.
  bool PlayerDone(int timeout_ms) { return player_.Wait(timeout_ms) == 0; }

  // Window 0 is on screen with frames reaching the receiver.
  void ExpectLiveVideo(int wait_ms) {
    StartPlayer(10);
    ASSERT_TRUE(PlayerDone(wait_ms)) << "no video reached the receiver\n" << viewer_.Output();
  }

  // Silences the camera with `quiet`, then expects the window's loss within
  // the rule's time, reported to the event service, and the drop logged
  // without the password; for a frozen camera, the status file no longer
  // claiming it connected. Wakes the camera with `wake` and expects the
  // video back, starting with a key frame.
  void SilenceAndReturn(const std::string& name, const std::string& ip, bool frozen,
                        const std::function<void()>& quiet, const std::function<void()>& wake, int return_ms) {
    ViewerClock clock;
    ASSERT_TRUE(clock.ok());
    const size_t before = events_.FrameCount();
    const double t0 = clock.Now();
    quiet();
    // Frames already on their way reach the viewer within the first seconds;
    // then most of the rule's time passes at once and its last seconds run.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    clock.Advance(std::chrono::seconds(26));
    auto lost = [&] {
      auto frames = events_.Frames();
      for (size_t i = before; i < frames.size(); ++i)
        if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && TagOf(frames[i]).channel == 0 &&
            IsLoss(TagOf(frames[i])))
          return true;
      return false;
    };
    // The rule: more than 30 whole seconds without video. The viewer says
    // how long it had gone without when it dropped the window; how late the
    // test sees the drop is the machine's load, not the rule.
    ASSERT_TRUE(WaitUntil(lost, 40000)) << viewer_.Output();
    const double after = clock.Now() - t0;
    EXPECT_GE(after, 30.0);
    const std::string output = viewer_.Output();
    const std::string said = "idx:0 " + name + ":" + ip + " the callback is error cb_interval:";
    EXPECT_EQ(CountOf(output, said), 1u) << output;
    const size_t at = output.find(said);
    const int gap = at == std::string::npos ? -1 : std::atoi(output.c_str() + at + said.size());
    EXPECT_GT(gap, 30) << output;
    EXPECT_LT(gap, 60) << "a rule of a minute, not of 30 s\n" << output;
    EXPECT_EQ(CountOf(output, "no video for"), 1u) << output;
    EXPECT_EQ(CountOf(output, kPassword), 0u);
    if (frozen) {
      // A frozen camera answers nothing: while it stays frozen the status
      // file must not claim it connected again.
      std::set<std::string> seen;
      const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
      while (Clock::now() < end) {
        seen.insert(ReadKeys("/tmp/Screen_Info")["Screen.CH00.Status"]);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(seen.count("Connected"), 0u);
    }

    // Only what comes after the return reaches the receiver.
    StartPlayer(10);
    wake();
    // The viewer's next attempt is due at once (more than 15 s since the last).
    clock.Advance(std::chrono::seconds(16));
    ASSERT_TRUE(PlayerDone(return_ms)) << "the video did not return\n" << viewer_.Output();
    auto frames = ReadDump("/tmp/frames.bin");
    ASSERT_FALSE(frames.empty());
    const Dumped* first = nullptr;
    for (const Dumped& f : frames) {
      if (f.header.frame_type == OXA_FRAME_TYPE_VIDEO) {
        first = &f;
        break;
      }
    }
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->header.key_frame, 1);
    std::vector<int> nals = NalTypes(first->payload);
    EXPECT_EQ(std::set<int>(nals.begin(), nals.end()).count(5), 1u) << "IDR first";
    EXPECT_EQ(ReadAll("/tmp/summary.txt").find("decode_errors 0") != std::string::npos, true)
        << ReadAll("/tmp/summary.txt");
    EXPECT_TRUE(WaitUntil([] { return ReadKeys("/tmp/Screen_Info")["Screen.CH00.Status"] == "Connected"; }, 60000));
  }

};

// How an RTSP camera goes quiet and comes back.
struct RtspCase {
  const char* name;
  bool frozen;  // the whole camera, else only its media
  std::function<void(RtspCamera&)> quiet;
  std::function<void(RtspCamera&)> wake;
};

void PrintTo(const RtspCase& c, std::ostream* os) { *os << c.name; }

class RtspSilence : public Silence, public ::testing::WithParamInterface<RtspCase> {};

TEST_P(RtspSilence, WindowIsDroppedAfterThirtySecondsAndVideoReturns) {
  RtspCamera camera({"--main", "320x180", "--fps", "25", "--keyint", "10", "--user", kUser, "--password", kPassword});
  ASSERT_TRUE(camera.ready());
  CameraConnectDataST record = RtspRecord("porch", "127.0.0.1", camera.Url("/main"), "Porch");
  std::strncpy(record.user, kUser, sizeof(record.user) - 1);
  std::strncpy(record.password, kPassword, sizeof(record.password) - 1);
  ASSERT_TRUE(SendCameraList(events_, {{0, record}}));
  ExpectLiveVideo(20000);
  SilenceAndReturn(
      "porch", "127.0.0.1", GetParam().frozen, [&] { GetParam().quiet(camera); }, [&] { GetParam().wake(camera); }, 60000);
}

INSTANTIATE_TEST_SUITE_P(
    Silence, RtspSilence,
    ::testing::Values(RtspCase{"Frozen", true, [](RtspCamera& c) { ASSERT_EQ(::kill(c.pid(), SIGSTOP), 0); },
                               [](RtspCamera& c) { ASSERT_EQ(::kill(c.pid(), SIGCONT), 0); }},
                      RtspCase{"Stalled", false, [](RtspCamera& c) { ASSERT_EQ(c.Cue("stall"), "STALLED"); },
                               [](RtspCamera& c) { ASSERT_EQ(c.Cue("flow"), "FLOWING"); }}),
    [](const ::testing::TestParamInfo<RtspCase>& info) { return std::string(info.param.name); });

// The maker's protocol through the camera plug-in: the test camera frozen,
// its command, status and data connections left open.
TEST_F(Silence, KorvaneCameraFrozenIsDroppedAfterThirtySecondsAndVideoReturns) {
  Process camera;
  ASSERT_TRUE(camera.Start({KORCAM_PROGRAM, "--user", kUser, "--password", kPassword, "--keepalive", "2000",
                            "--make-h264", "/tmp/korcam.h264"},
                           "/tmp/korcam.out"));
  ASSERT_TRUE(camera.WaitOutput("port ", 60000)) << camera.Output();
  const std::string out = camera.Output();
  const uint32_t port = uint32_t(std::atol(out.c_str() + out.find("port ") + 5));
  CameraConnectDataST r;
  std::memset(&r, 0, sizeof(r));
  r.protocol = 0;
  std::strncpy(r.name, "yard", sizeof(r.name) - 1);
  std::strncpy(r.ip, "127.0.0.1", sizeof(r.ip) - 1);
  std::strncpy(r.user, kUser, sizeof(r.user) - 1);
  std::strncpy(r.password, kPassword, sizeof(r.password) - 1);
  std::strncpy(r.alias, "Yard", sizeof(r.alias) - 1);
  r.port = port;
  r.loop_time = 25;
  ASSERT_TRUE(SendCameraList(events_, {{0, r}}));
  ExpectLiveVideo(20000);
  SilenceAndReturn(
      "yard", "127.0.0.1", true, [&] { ASSERT_EQ(::kill(camera.Pid(), SIGSTOP), 0); },
      [&] { ASSERT_EQ(::kill(camera.Pid(), SIGCONT), 0); }, 90000);
  if (HasFatalFailure()) return;  // the camera may still be frozen: killed
  EXPECT_EQ(camera.Terminate(), 0);
}

}  // namespace
}  // namespace mosaictest
