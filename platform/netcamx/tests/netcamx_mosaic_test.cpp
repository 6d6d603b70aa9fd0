// An ONVIF camera in MosaicView: the viewer program loads libnetcamx from the
// box image for a protocol-3 record, beside the stream center host and the
// receiver peer, with a framed peer as the event service. The ONVIF test
// camera's profiles point at the RTSP test camera.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "decode_check.h"
#include "mosaic_test_support.h"
#include "onvif_camera.h"
#include "rtsp_camera.h"

namespace mosaictest {
namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "Mosaic#Onvif9";

long long Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
      .count();
}

class OnvifMosaic : public ViewerStack {
 protected:
  // The two cameras: main 1920x1080 (over a small window's limit), sub 640x360.
  void StartCameras() {
    rtsp_.reset(new RtspCamera({"--main", "1920x1080", "--sub", "640x360", "--fps", "5", "--keyint",
                                "5", "--user", kUser, "--password", kPassword}));
    ASSERT_TRUE(rtsp_->ready());
    onvif_.reset(new OnvifCamera({"--user", kUser, "--password", kPassword, "--rtsp-port",
                                  std::to_string(rtsp_->port()), "--main", "1920x1080", "--sub",
                                  "640x360", "--fps", "5"}));
    ASSERT_TRUE(onvif_->ready());
  }
  CameraConnectDataST Record() const {
    CameraConnectDataST r;
    std::memset(&r, 0, sizeof(r));
    r.protocol = 3;
    std::strcpy(r.name, "gate");
    std::strcpy(r.ip, "127.0.0.1");
    std::strcpy(r.user, kUser);
    std::strcpy(r.password, kPassword);
    std::strcpy(r.alias, "Gate");
    r.port = uint32_t(onvif_->port());
    r.loop_time = 25;
    return r;
  }
  bool StreamingAfter(size_t from, int timeout_ms) {
    return WaitUntil(
        [&] {
          auto frames = events_.Frames();
          for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && TagOf(frames[i]).channel == 0 &&
                Streaming(TagOf(frames[i])))
              return true;
          return false;
        },
        timeout_ms);
  }

  std::unique_ptr<RtspCamera> rtsp_;
  std::unique_ptr<OnvifCamera> onvif_;
};

// One window shows the main profile; in a nine-window layout the same
// camera's window takes the sub profile, decodable at its size.
TEST_F(OnvifMosaic, WindowSizeChoosesTheProfile) {
  StartCameras();
  StartPlayer(false);
  ASSERT_TRUE(SendCameraList(events_, {{0, Record()}}, 1));
  ASSERT_TRUE(WaitStatus(events_, 0, Streaming, 30000)) << viewer_.Output();
  ASSERT_TRUE(WaitDumped(3, 1920)) << viewer_.Output();
  EXPECT_EQ(ReadKeys("/tmp/CH00_List_Info")["CH00.Cam00.Support.PTZ"], "1");
  StopPlayer();

  const size_t before = events_.FrameCount();
  ASSERT_TRUE(SendCameraList(events_, {{0, Record()}}, 9));
  ASSERT_TRUE(StreamingAfter(before, 30000)) << viewer_.Output();
  // Joined mid-stream: decodable from the first key frame on.
  StartPlayer(false);
  ASSERT_TRUE(WaitDumped(10, 640)) << viewer_.Output();
  StopPlayer();
  struct Unit {
    std::vector<uint8_t> data;
  };
  std::vector<Unit> units;
  for (const Dumped& f : ReadDump("/tmp/frames.bin")) {
    if (f.header.frame_type != OXA_FRAME_TYPE_VIDEO) continue;
    EXPECT_EQ(f.header.width, 640);
    EXPECT_EQ(f.header.height, 360);
    if (units.empty() && f.header.key_frame != 1) continue;
    units.push_back({std::vector<uint8_t>(f.payload.begin(), f.payload.end())});
  }
  ASSERT_FALSE(units.empty());
  EXPECT_GE(Decode(units, false, 640, 360), int(units.size()) - 1);
}

// The RTSP stream behind the profile goes away: the window reports the
// camera lost, and the grid's rules bring it back once the camera returns.
// The rules' seconds pass on the viewer's clock, moved on by the test.
TEST_F(OnvifMosaic, LostCameraComesBackThroughTheGridRules) {
  ViewerClock clock;
  ASSERT_TRUE(clock.ok());
  StartCameras();
  ASSERT_TRUE(SendCameraList(events_, {{0, Record()}}, 9));
  ASSERT_TRUE(WaitStatus(events_, 0, Streaming, 30000)) << viewer_.Output();

  const size_t before = events_.FrameCount();
  ASSERT_EQ(rtsp_->Cue("stop"), "STOPPED");
  const auto stopped = std::chrono::steady_clock::now();
  // No video for most of the 30 seconds after which a window is dropped,
  // once the frames already on their way have reached the viewer.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  clock.Advance(std::chrono::seconds(26));
  auto lost = [&] {
    auto frames = events_.Frames();
    for (size_t i = before; i < frames.size(); ++i)
      if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && TagOf(frames[i]).channel == 0 &&
          TagOf(frames[i]).status == CAM_STATUS_DISCONNECTED)
        return true;
    return false;
  };
  ASSERT_TRUE(WaitUntil(lost, 40000)) << viewer_.Output();
  std::printf("lost reported after %lld ms\n", static_cast<long long>(Ms(stopped)));

  StartPlayer(true);
  const size_t after = events_.FrameCount();
  ASSERT_EQ(rtsp_->Cue("start"), "STARTED");
  const auto started = std::chrono::steady_clock::now();
  // The next attempt is due (more than 15 seconds since the last).
  clock.Advance(std::chrono::seconds(16));
  ASSERT_TRUE(StreamingAfter(after, 60000)) << viewer_.Output();
  std::printf("streaming again after %lld ms\n", static_cast<long long>(Ms(started)));
  ASSERT_TRUE(WaitDumped(1, 640)) << viewer_.Output();
  auto summary = StopPlayer();
  EXPECT_EQ(summary["decode_errors"], "0");
  std::vector<Dumped> frames = ReadDump("/tmp/frames.bin");
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().header.key_frame, 1);
  std::vector<int> nals = NalTypes(frames.front().payload);
  EXPECT_EQ(std::set<int>(nals.begin(), nals.end()).count(5), 1u);
}

}  // namespace
}  // namespace mosaictest
