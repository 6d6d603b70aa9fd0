// An ONVIF camera in MosaicView: the viewer program loads libnetcamx from the
// box image for a protocol-3 record, beside the stream center host and the
// receiver peer, with a framed peer as the event service. The ONVIF test
// camera's profiles point at the RTSP test camera.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "decode_check.h"
#include "mosaic_test_support.h"
#include "onvif_camera.h"
#include "rtsp_camera.h"

namespace mosaictest {
namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "Mosaic#Onvif9";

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

// The RTSP stream behind the profile stops and returns. The camera comes
// back as an RTSP camera does, through the window's reconnect rule: the try
// while the stream is away fails and leaves the window lost, and the next try
// after the stream returns streams; the no-video rule never has to drop it.
// The rules' seconds pass on the viewer's clock, moved on by the test once
// the time they count from is set.
TEST_F(OnvifMosaic, StoppedStreamComesBackThroughTheReconnectRule) {
  ViewerClock clock;
  ASSERT_TRUE(clock.ok());
  // A record of the window with the status after the first `from`.
  auto status_after = [&](size_t from, int32_t status) {
    auto frames = events_.Frames();
    for (size_t i = from; i < frames.size(); ++i)
      if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && TagOf(frames[i]).channel == 0 &&
          TagOf(frames[i]).status == status)
        return true;
    return false;
  };
  auto count = [&](const char* text) { return CountOf(viewer_.Output(), text); };
  StartCameras();
  StartPlayer(false);
  ASSERT_TRUE(SendCameraList(events_, {{0, Record()}}, 9));
  ASSERT_TRUE(WaitDumped(3, 640)) << viewer_.Output();
  StopPlayer();
  const size_t silences = count("failed [no-video]");

  const size_t before = events_.FrameCount();
  ASSERT_EQ(rtsp_->Cue("stop"), "STOPPED");
  ASSERT_TRUE(WaitUntil([&] { return status_after(before, CAM_STATUS_DISCONNECTED); }, kStartWaitMs))
      << viewer_.Output();
  // The next try is due (more than 15 seconds since the last): the camera
  // answers, its stream does not open, and the window is lost again.
  const size_t failed = count("failed [onvif-stream-not-opened]");
  const size_t tried = events_.FrameCount();
  clock.Advance(std::chrono::seconds(16));
  ASSERT_TRUE(WaitUntil([&] { return count("failed [onvif-stream-not-opened]") > failed; }, kStartWaitMs))
      << viewer_.Output();
  ASSERT_TRUE(WaitUntil([&] { return status_after(tried, CAM_STATUS_DISCONNECTED); }, kStartWaitMs))
      << "the window stays connected without video\n" << viewer_.Output();

  StartPlayer(true);
  const size_t after = events_.FrameCount();
  ASSERT_EQ(rtsp_->Cue("start"), "STARTED");
  // The try after that is due: the stream is back.
  clock.Advance(std::chrono::seconds(16));
  ASSERT_TRUE(StreamingAfter(after, kStartWaitMs)) << viewer_.Output();
  ASSERT_TRUE(WaitDumped(1, 640)) << viewer_.Output();
  EXPECT_EQ(count("failed [no-video]"), silences) << "back only after the no-video rule dropped it\n"
                                                  << viewer_.Output();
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
