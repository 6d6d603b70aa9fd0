// The whole road as a person uses it: the camera list the GUI saved, the GUI
// under Xvfb starting its live view through the real event service (Ambrel),
// MosaicView connecting the RTSP test camera, frames arriving at the stream
// center's receiver, and the window's status coming back onto the tile.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/LiveViewStart.h"
#include "live/ControlScreen.h"
#include "live_list_support.h"
#include "main_window_support.h"
#include "mosaic_test_support.h"
#include "rtsp_camera.h"

namespace {

using gui_test::Spin;
using gui_test::WriteUserIni;
using mosaictest::Dumped;
using mosaictest::Process;

class WholeRoad : public gui_test::MainWindowTest {};

TEST_F(WholeRoad, SavedListToFramesAtTheReceiverAndStatusOnTheTile) {
  RtspCamera camera({"--main", "640x360", "--fps", "25", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());
  Process center, viewer, receiver;
  ASSERT_TRUE(mosaictest::StartShmHost(center)) << center.Output();
  ASSERT_TRUE(receiver.Start({SHMPLAYER_PROGRAM, "--dump", "/tmp/frames.bin", "--ready", "/tmp/player.ready"},
                             "/tmp/player.out"));
  ASSERT_TRUE(Spin([] { return mosaictest::Exists("/tmp/player.ready"); })) << receiver.Output();
  ASSERT_TRUE(mosaictest::StartMosaicView(viewer)) << viewer.Output();
  framedpeer::DatagramPeer player;
  ASSERT_TRUE(player.Bind(ambrel_test::kPlayer));
  ambrel_test::AmbrelProcess ambrel;
  ASSERT_TRUE(ambrel.Start()) << ambrel_test::AmbrelProcess::Output();

  // The list as the camera setup saved it: one RTSP camera in window 0 of
  // the single layout.
  WriteUserIni("System.First.Enable = 1", "System.First.Enable = 0");
  ::mkdir("/opt/user/log", 0755);
  _SEL_NODE_ node = gui_test::Node(0, "door");
  node.connect = mosaictest::RtspRecord("door", "127.0.0.1", camera.Url("/main"), "Door");
  node.connect.window = 0;
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, std::string(reinterpret_cast<const char*>(&node), sizeof node)));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_1", ""));

  MainWindow* w = Build();

  // Video at the receiver: window 0, the camera's size.
  int video = 0;
  ASSERT_TRUE(Spin(
      [&] {
        video = 0;
        for (const Dumped& f : mosaictest::ReadDump("/tmp/frames.bin"))
          video += f.header.frame_type == OXA_FRAME_TYPE_VIDEO && f.header.channel == 0 && f.header.width == 640 &&
                   f.header.height == 360;
        return video >= 25;
      },
      60000))
      << video << " frames\n"
      << viewer.Output() << ambrel_test::AmbrelProcess::Output();

  // The viewer's status of window 0, through Ambrel, on the tile.
  ASSERT_TRUE(Spin([&] { return w->tiles[0]->isHasVideo(); }, 30000)) << viewer.Output();
  EXPECT_EQ(w->tiles[0]->nameLabel->text(), QStringLiteral("door"));
  EXPECT_EQ(w->tiles[0]->cameraCount, 1);
  EXPECT_TRUE(Machine.live_view_ready);
  gui_test::SaveShot(w, QStringLiteral("main_window_whole_road"));

  Shutdown();
  ambrel.Terminate();
  EXPECT_EQ(viewer.Terminate(), 0) << viewer.Output();
  EXPECT_EQ(mosaictest::SanitizerReport(viewer.Output()), "");
  receiver.Terminate();
  center.Terminate();
}

}  // namespace
