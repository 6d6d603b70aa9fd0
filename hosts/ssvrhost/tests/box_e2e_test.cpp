// The PC utility against the box's own road: the RTSP test camera, MosaicView
// writing window 0 to the stream center, our host reading it as "SSVR" and
// Ambrel between them and a framed peer standing in for the GUI. The PC
// logs in, chooses window 0 and gets H.264 it can decode at the camera's
// size; a display status of MosaicView reaches it as STA 0x9009.
#include <KorXProtocol.h>
#include <gtest/gtest.h>
#include <pcutil/pcutil.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "decode_check.h"
#include "mosaic_test_support.h"
#include "rtsp_camera.h"

namespace {

using mosaictest::Process;

struct AccessUnit {
  std::vector<uint8_t> data;
};

// The GUI's answers to logins that reach it: admin/secret admitted.
class GuiStandIn {
 public:
  explicit GuiStandIn(framedpeer::FramedPeer& ui) : ui_(ui) {
    thread_ = std::thread([this] {
      size_t answered = 0;
      while (!stop_) {
        auto frames = ui_.Frames();
        for (; answered < frames.size(); ++answered) {
          const framedpeer::Frame& f = frames[answered];
          if (f.header.code != 0xF0903 || f.bytes.size() != 24 + 64) continue;
          const char* p = reinterpret_cast<const char*>(f.bytes.data()) + 24;
          uint32_t ok = std::string(p) == "admin" && std::string(p + 32) == "secret";
          framedpeer::Bytes answer(4);
          std::memcpy(answer.data(), &ok, 4);
          ui_.SendFrame(0xF0903, 0, answer);
        }
        usleep(2000);
      }
    });
  }
  ~GuiStandIn() {
    stop_ = true;
    thread_.join();
  }

 private:
  framedpeer::FramedPeer& ui_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(BoxE2E, PcWatchesWindowZeroAndHearsItsStatus) {
  RtspCamera camera({"--main", "640x360", "--fps", "25", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());

  Process center, viewer, host, ambrel;
  ASSERT_TRUE(mosaictest::StartShmHost(center)) << center.Output();
  framedpeer::FramedPeer gui_ui, gui;
  framedpeer::DatagramPeer player;
  ASSERT_TRUE(gui_ui.Listen("/tmp/server_ui"));
  ASSERT_TRUE(player.Bind("/tmp/IPC_STREAM_MEDIA_PLAYER"));
  ASSERT_TRUE(mosaictest::StartMosaicView(viewer)) << viewer.Output();
  ASSERT_TRUE(host.Start({SSVRHOST_PATH, "--receiver", "SSVR"}, "/tmp/ssvrhost.log"));
  ASSERT_TRUE(host.WaitOutput("frames for SSVR", 30000)) << host.Output();
  ASSERT_TRUE(ambrel.Start({AMBREL_PATH, "-t", "-v", "3"}, "/tmp/ambrel.out"));
  ASSERT_TRUE(gui_ui.WaitConnections(1, 20000)) << ambrel.Output();
  ASSERT_TRUE(gui.Connect("/tmp/server_video", 20000));
  ASSERT_TRUE(host.WaitOutput("event service connected", 30000)) << host.Output();
  GuiStandIn answers(gui_ui);

  pcutil::Client pc;
  ASSERT_EQ(ERR_OK, pc.Login("127.0.0.1", 10000, "admin", "secret"));
  std::vector<uint8_t> body(12, 0), reply;
  body[0] = 1;  // camera 1: window 0
  body[4] = 1;  // main stream
  ASSERT_TRUE(pc.Command(100, body.data(), body.size(), &reply));
  ASSERT_EQ(20u, reply.size());
  uint32_t result;
  std::memcpy(&result, reply.data() + 16, 4);
  ASSERT_EQ(ERR_OK, result);

  // The camera list as the GUI sends it: MosaicView starts window 0.
  ASSERT_TRUE(mosaictest::SendCameraList(
      gui, {{0, mosaictest::RtspRecord("door", "127.0.0.1", camera.Url("/main"), "Door")}}));

  // Its display status goes through Ambrel to our host and on to the PC.
  ASSERT_TRUE(framedpeer::WaitUntil(
      [&] {
        for (const auto& sta : pc.Statuses()) {
          uint32_t id = 0, channel = ~0u;
          std::memcpy(&id, sta.data() + 8, 4);
          if (sta.size() == 92) std::memcpy(&channel, sta.data() + 20, 4);
          if (id == 0x9009 && channel == 0) return true;
        }
        return false;
      },
      30000))
      << host.Output() << ambrel.Output();

  // Two seconds of video from the first key frame on.
  std::vector<AccessUnit> units;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(framedpeer::WaitUntil(
      [&] {
        units.clear();
        for (const pcutil::Frame& f : pc.Frames()) {
          if (f.info.header.data_type != 25) continue;
          if (units.empty() && !f.info.key_frame) continue;
          width = f.info.extension.width;
          height = f.info.extension.height;
          units.push_back({f.payload});
        }
        return units.size() >= 50;
      },
      30000))
      << units.size() << " frames\n" << host.Output() << viewer.Output();
  for (const pcutil::Frame& f : pc.Frames()) EXPECT_EQ(0, f.info.header.channel);
  EXPECT_EQ(640u, width);
  EXPECT_EQ(360u, height);
  EXPECT_GE(Decode(units, false, 640, 360), 40);

  pc.Close();
  EXPECT_EQ(0, host.Terminate()) << host.Output();
  EXPECT_EQ("", mosaictest::SanitizerReport(host.Output()));
  ambrel.Terminate();
  EXPECT_EQ(0, viewer.Terminate()) << viewer.Output();
  center.Terminate();
}

}  // namespace
