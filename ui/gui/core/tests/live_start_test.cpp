// The live-view start from saved lists through the real event service and
// the real camera viewer: Ambrel, MosaicView, the stream center host and the
// RTSP test camera in the sandbox, a framed peer as the GUI's server_ui.
// The windows the list names must report streaming.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/CameraListSender.h"
#include "core/LiveViewStart.h"
#include "core/MachineProperties.h"
#include "mosaic_test_support.h"
#include "oxa/atomic_file.h"
#include "rtsp_camera.h"

namespace {

using mosaictest::Process;
using mosaictest::TagOf;

bool Streaming(const _DisplayStatusTag& t) { return t.status == CAM_STATUS_STREAMING; }

TEST(LiveViewStartLive, SavedListsReachTheViewerAndItsWindowsStream) {
  Process host, viewer, ambrel;
  framedpeer::FramedPeer gui_ui;
  ASSERT_TRUE(mosaictest::StartShmHost(host));
  ASSERT_TRUE(mosaictest::StartMosaicView(viewer)) << viewer.Output();
  ASSERT_TRUE(gui_ui.Listen("/tmp/server_ui"));
  ASSERT_TRUE(ambrel.Start({AMBREL_PATH, "-t", "-v", "1"}, "/tmp/ambrel.out"));
  ASSERT_TRUE(framedpeer::WaitUntil([] { return mosaictest::Exists("/tmp/server_video"); }, 10000))
      << ambrel.Output();

  RtspCamera camera({"--main", "320x180", "--fps", "15", "--keyint", "10"});
  ASSERT_TRUE(camera.ready());
  const std::string url = camera.Url("/main");
  ::mkdir("/opt/user/log", 0755);
  std::string list;
  const std::pair<int, const char*> cameras[] = {{0, "front"}, {0, "back"}, {2, "gate"}};
  for (const auto& c : cameras) {
    _SEL_NODE_ node;
    std::memset(&node, 0, sizeof node);
    node.connect = mosaictest::RtspRecord(c.second, "127.0.0.1", url, "");
    node.connect.window = c.first;
    list.append(reinterpret_cast<const char*>(&node), sizeof node);
  }
  ASSERT_TRUE(oxa::WriteFileAtomic(kOxaCamInfoList, list));
  ASSERT_TRUE(oxa::WriteFileAtomic("/opt/user/log/GRID_TYPE_4", ""));

  Machine = MachineProperties();
  CameraNameList tiles[16];
  LiveViewStart::Hooks hooks;
  hooks.tiles = [&] {
    QList<CameraNameList*> out;
    for (auto& t : tiles) out.append(&t);
    return out;
  };
  LiveViewStart start(hooks);
  start.request(true);

  // The writes leave while the event loop runs; the windows then report.
  for (int window : {0, 2}) {
    SCOPED_TRACE(window);
    EXPECT_TRUE(framedpeer::WaitUntil(
        [&] {
          QCoreApplication::processEvents();
          for (const auto& f : gui_ui.Frames())
            if (f.header.code == IPC_NOTICE_DISPLAY_STATUS) {
              _DisplayStatusTag tag = TagOf(f);
              if (tag.channel == window && Streaming(tag)) return true;
            }
          return false;
        },
        30000))
        << viewer.Output();
  }
  EXPECT_TRUE(gui_ui.WaitCode(VIDEO_CMD_START_DONE, 60000)) << "the viewer confirmed the start";
  EXPECT_EQ(tiles[0].size(), 2);
  EXPECT_EQ(tiles[2].size(), 1);

  EXPECT_EQ(ambrel.Terminate(), 0) << ambrel.Output();
  EXPECT_EQ(viewer.Terminate(), 0) << viewer.Output();
  EXPECT_EQ(mosaictest::SanitizerReport(viewer.Output()), "");
  host.Terminate();
}

}  // namespace
