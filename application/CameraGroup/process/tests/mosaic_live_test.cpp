// Live video through the box: the RTSP test camera, MosaicView, the stream
// center host and the receiver peer, with a framed peer as the event
// service. Window 0's frames must reach the receiver whole and decodable,
// and the window must report what happens to its camera.
#include <gtest/gtest.h>

#include <set>

#include "mosaic_test_support.h"
#include "rtsp_camera.h"

namespace mosaictest {
namespace {

// Each test pushes a camera list for window 0 to the viewer, waits for its status notices, then
// compares what the receiver dumped with what the status files say. The order of steps decides
// what the dump can prove: a receiver started before the camera sends sees the stream from its
// first frame. StopPlayer comes before the dump is judged, so that the frames and the summary
// belong to one finished run.
class Live : public ViewerStack {};

TEST_F(Live, WindowZeroStreamsDecodableFramesAndReportsThem) {
  RtspCamera camera({"--main", "640x360", "--fps", "25", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());
  StartPlayer();
  ASSERT_TRUE(SendCameraList(events_, {{0, RtspRecord("door", "127.0.0.1", camera.Url("/main"), "Door")}}));
  ASSERT_TRUE(WaitStatus(events_, 0, Streaming, 60000)) << viewer_.Output();
  // Two seconds of video.
  ASSERT_TRUE(WaitDumped(50)) << viewer_.Output();
  auto summary = StopPlayer();

  EXPECT_EQ(summary["codec"], std::to_string(OXA_CODEC_H264));
  EXPECT_EQ(summary["out_of_order"], "0");
  EXPECT_EQ(summary["size"], "640x360");
  EXPECT_EQ(summary["decode_errors"], "0");
  // The floor is half of the 50 frames waited for. It also gives the next comparison its meaning:
  // two missing values would be equal, but atol of an empty text is 0 and fails here.
  EXPECT_GE(std::atol(summary["frames"].c_str()), 25);
  EXPECT_EQ(summary["decoded"], summary["frames"]);

  std::vector<Dumped> frames = ReadDump("/tmp/frames.bin");
  ASSERT_FALSE(frames.empty());
  const Dumped& first = frames.front();
  EXPECT_EQ(first.header.frame_type, OXA_FRAME_TYPE_VIDEO);
  EXPECT_EQ(first.header.key_frame, 1);
  // H.264 unit types: 7 is the SPS, 8 the PPS and 5 an IDR slice. A decoder can start on this
  // frame only if all three are in it. The sets below turn repeats into one entry, so a picture
  // cut into several type 5 slices still counts as 1.
  std::vector<int> nals = NalTypes(first.payload);
  EXPECT_EQ(std::set<int>(nals.begin(), nals.end()).count(7), 1u) << "SPS first";
  EXPECT_EQ(std::set<int>(nals.begin(), nals.end()).count(8), 1u) << "PPS first";
  EXPECT_EQ(std::set<int>(nals.begin(), nals.end()).count(5), 1u) << "IDR first";
  for (const Dumped& f : frames) {
    EXPECT_EQ(f.header.channel, 0);
    EXPECT_EQ(f.header.stream, 0);
    // Channel and stream must hold for event frames too; codec, size and length are checked on
    // video alone.
    if (f.header.frame_type != OXA_FRAME_TYPE_VIDEO) continue;
    EXPECT_EQ(f.header.codec_id, OXA_CODEC_H264);
    EXPECT_EQ(f.header.width, 640);
    EXPECT_EQ(f.header.height, 360);
    EXPECT_EQ(f.header.length, f.payload.size());
  }

  auto screen = ReadKeys("/tmp/Screen_Info");
  EXPECT_EQ(screen["Screen.CH00.Status"], "Connected");
  // SelectCam counts from 1 while CH00 and Cam00 count from 0, so the first camera is 1 here and
  // Cam00 in the list file.
  EXPECT_EQ(screen["Screen.CH00.SelectCam"], "1");
  EXPECT_EQ(screen["Screen.CH00.TotalCam"], "1");
  auto stream = ReadKeys("/tmp/CH00_Stream0_Info");
  EXPECT_EQ(stream["CH00.Stream0.Codec"], "H264");
  EXPECT_EQ(stream["CH00.Stream0.Reso.Width"], "640");
  EXPECT_EQ(stream["CH00.Stream0.Reso.Height"], "360");
  auto list = ReadKeys("/tmp/CH00_List_Info");
  EXPECT_EQ(list["CH00.Cam00.Protocol"], "RTSP");
  EXPECT_EQ(list["CH00.Cam00.Support.PTZ"], "0");
}

// The stream center's host dies and its supervisor starts it again: the
// same viewer child and the same receiver get video again.
TEST_F(Live, VideoComesBackAfterTheStreamCenterHostRestarts) {
  RtspCamera camera({"--main", "320x180", "--fps", "25", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());
  StartPlayer();
  ASSERT_TRUE(SendCameraList(events_, {{0, RtspRecord("door", "127.0.0.1", camera.Url("/main"), "Door")}}));
  ASSERT_TRUE(WaitStatus(events_, 0, Streaming, 60000)) << viewer_.Output();
  ASSERT_TRUE(WaitUntil([] { return !ReadDump("/tmp/frames.bin").empty(); }, 60000)) << player_.Output();
  // Kept to show at the end that the viewer process lived through the host's death and was not
  // itself replaced.
  const pid_t child = PidFromFile();

  host_.Kill();
  // Counted once the host is dead, so video written before the kill cannot pass for recovery.
  const size_t before = ReadDump("/tmp/frames.bin").size();
  // Taken before the host starts, so the recorded time includes the host's own start.
  const auto restarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(StartShmHost(host_));
  // With 40 frames before, the 46th ends the wait: up to five late frames do not count as a
  // return. The result is kept rather than asserted here so that the time is taken first.
  const bool back = WaitUntil([&] { return ReadDump("/tmp/frames.bin").size() > before + 5; }, 30000);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted);
  ASSERT_TRUE(back) << player_.Output() << viewer_.Output();
  RecordProperty("recovery_ms", static_cast<int>(ms.count()));
  std::printf("video back at the receiver %lld ms after the host restarted\n", static_cast<long long>(ms.count()));
  EXPECT_EQ(PidFromFile(), child);
  // The viewer logs it as it writes again: the receiver may see frames first.
  EXPECT_TRUE(viewer_.WaitOutput("Stream center restarted: LOOP (100, 100) registered again", 30000))
      << viewer_.Output();
  auto summary = StopPlayer();
  EXPECT_EQ(summary["size"], "320x180");
}

TEST_F(Live, LostCameraIsReportedAndItsVideoReturnsWithAKeyFrame) {
  RtspCamera camera({"--main", "320x180", "--fps", "25", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());
  ASSERT_TRUE(SendCameraList(events_, {{0, RtspRecord("porch", "127.0.0.1", camera.Url("/main"), "Porch")}}));
  ASSERT_TRUE(WaitStatus(events_, 0, Streaming, 60000)) << viewer_.Output();
  // A key frame went through the frame writer.
  ASSERT_TRUE(WaitUntil([] { return Exists("/tmp/CH00_Stream0_Info"); }, 60000));

  // Taken before the stop: the scan below starts at this index, so only notices that arrive later
  // can count as the loss.
  const size_t before = events_.FrameCount();
  ASSERT_EQ(camera.Cue("stop"), "STOPPED");
  auto lost = [&] {
    auto frames = events_.Frames();
    for (size_t i = before; i < frames.size(); ++i) {
      _DisplayStatusTag t = TagOf(frames[i]);
      if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && t.channel == 0 &&
          t.status == CAM_STATUS_DISCONNECTED)
        return true;
    }
    return false;
  };
  // A closed stream is a receive error: disconnected at the next round.
  ASSERT_TRUE(WaitUntil(lost, 35000)) << viewer_.Output();
  EXPECT_TRUE(WaitUntil([] { return ReadKeys("/tmp/Screen_Info")["Screen.CH00.Status"] == "Disconnect"; }, 60000));

  // The receiver from now on sees only what comes after the return.
  StartPlayer();
  ASSERT_EQ(camera.Cue("start"), "STARTED");
  const size_t after = events_.FrameCount();
  // Scans from the new index, because the Streaming notice from before the loss is still in the
  // list and would end the wait at once.
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto frames = events_.Frames();
        for (size_t i = after; i < frames.size(); ++i)
          if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && Streaming(TagOf(frames[i]))) return true;
        return false;
      },
      40000))
      << viewer_.Output();
  ASSERT_TRUE(WaitDumped(1)) << viewer_.Output();
  auto summary = StopPlayer();
  EXPECT_EQ(summary["decode_errors"], "0");
  std::vector<Dumped> frames = ReadDump("/tmp/frames.bin");
  ASSERT_FALSE(frames.empty());
  // The receiver was attached while the camera was stopped, so its first frame is the first after
  // the return. It has nothing earlier to decode from, hence the key frame.
  EXPECT_EQ(frames.front().header.key_frame, 1);
  std::vector<int> nals = NalTypes(frames.front().payload);
  EXPECT_EQ(std::set<int>(nals.begin(), nals.end()).count(5), 1u);
  EXPECT_EQ(ReadKeys("/tmp/Screen_Info")["Screen.CH00.Status"], "Connected");
}

TEST_F(Live, TwoCamerasInOneWindowSwitchAfterTheLoopTime) {
  // The two streams differ in size, so a frame's width tells which camera it came from.
  RtspCamera camera({"--main", "640x360", "--sub", "320x180", "--fps", "25", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());
  StartPlayer();
  // Both records name window 0, which makes them share it; the closing 10 is the loop time in
  // seconds.
  ASSERT_TRUE(SendCameraList(events_, {{0, RtspRecord("big", "127.0.0.1", camera.Url("/main"), "Big", 10)},
                                       {0, RtspRecord("small", "127.0.0.1", camera.Url("/sub"), "Small", 10)}}));
  ASSERT_TRUE(WaitStatus(events_, 0, Streaming, 60000)) << viewer_.Output();
  // More than ten seconds after the start, the second camera is on screen.
  ASSERT_TRUE(WaitStatus(
      events_, 0, [](const _DisplayStatusTag& t) { return t.index == 2 && std::string(t.name) == "small"; },
      60000));
  ASSERT_TRUE(WaitStatus(
      events_, 0, [](const _DisplayStatusTag& t) { return t.index == 2 && t.status == CAM_STATUS_STREAMING; },
      60000));
  ASSERT_TRUE(WaitDumped(1, 320)) << viewer_.Output();
  StopPlayer();
  EXPECT_EQ(ReadKeys("/tmp/Screen_Info")["Screen.CH00.SelectCam"], "2");

  std::vector<Dumped> frames = ReadDump("/tmp/frames.bin");
  // The frame count stands for "not found"; a real index is always below it, which the assertion
  // after the loop relies on.
  size_t event = frames.size();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].header.frame_type == OXA_FRAME_TYPE_EVENT && frames[i].header.event_code == OXA_EVENT_CODE_1) {
      event = i;
      break;
    }
  }
  ASSERT_LT(event, frames.size()) << "no switch event";
  EXPECT_EQ(frames[event].header.channel, 0);
  size_t big = 0, small = 0;
  bool first_after = true;
  // The switch event splits the dump: were it at index 250, video at 0 to 249 must be 640 wide and
  // all later video 320.
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& h = frames[i].header;
    if (h.frame_type != OXA_FRAME_TYPE_VIDEO) continue;
    if (i < event) {
      EXPECT_EQ(h.width, 640);
      ++big;
    } else {
      if (first_after) {
        EXPECT_EQ(h.key_frame, 1) << "the second camera starts with a key frame";
      }
      first_after = false;
      EXPECT_EQ(h.width, 320);
      EXPECT_EQ(h.height, 180);
      ++small;
    }
  }
  // Without these counts, a dump with no video on one side of the event would pass the loop
  // unchecked.
  EXPECT_GT(big, 0u);
  EXPECT_GT(small, 0u);
}

// The whole road: the GUI's list through the event service to the viewer,
// frames to the receiver, the window's status back to the GUI.
TEST_F(Live, GuiListThroughTheEventServiceShowsLiveVideo) {
  events_.Stop();  // the event service takes the viewer's socket
  RtspCamera camera({"--main", "320x180", "--fps", "25"});
  ASSERT_TRUE(camera.ready());
  GuiBehindEventService service;
  ASSERT_TRUE(service.Start());
  auto& gui_ui = service.gui_ui;
  auto& gui = service.gui;
  auto& ambrel = service.ambrel;
  StartPlayer();
  ASSERT_TRUE(SendCameraList(gui, {{0, RtspRecord("gate", "127.0.0.1", camera.Url("/main"), "Gate")}}));
  ASSERT_TRUE(gui_ui.WaitCode(VIDEO_CMD_START_DONE, 60000)) << ambrel.Output();
  // The status is awaited at the GUI's end, not at the viewer's socket, so the way back through
  // the event service is covered as well.
  ASSERT_TRUE(WaitStatus(gui_ui, 0, Streaming, 60000)) << viewer_.Output();
  ASSERT_TRUE(WaitDumped(1)) << viewer_.Output();
  auto summary = StopPlayer();
  EXPECT_EQ(summary["size"], "320x180");
  EXPECT_EQ(summary["decode_errors"], "0");
  // Zero decode errors would also be true if nothing had been decoded.
  EXPECT_GT(std::atol(summary["decoded"].c_str()), 0);
  EXPECT_EQ(ambrel.Terminate(), 0);
}

}  // namespace
}  // namespace mosaictest
