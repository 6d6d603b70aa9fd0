// The player on the box's whole road, in the sandbox: two RTSP test cameras
// (colour bars in H.264, blue in H.265), MosaicView, the stream center's
// host and the event service, with framed peers as the gui. The gui's
// commands reach the player only as the event service sends them, and each
// camera's picture must show in its own tile of the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mosaic_test_support.h"
#include "rtsp_camera.h"
#include "screen_support.h"

namespace vidtest {
namespace {

using mosaictest::GuiBehindEventService;
using mosaictest::MakeFrame;
using mosaictest::Process;
using mosaictest::RecordFrame;
using mosaictest::RtspRecord;
using mosaictest::ViewerStack;

class Road : public ViewerStack {};

TEST_F(Road, CamerasThroughTheBoxShowInTheirTilesAndFollowTheGui)
{
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.Start()) << ReadText("/tmp/xvfb.log");
    events_.Stop(); // the event service takes the viewer's socket
    RtspCamera bars({"--pattern", "smpte", "--main", "640x360", "--fps", "25", "--keyint", "10"});
    RtspCamera blue({"--pattern", "blue", "--codec", "h265", "--main", "640x360", "--fps", "25", "--keyint", "10"});
    ASSERT_TRUE(bars.ready());
    ASSERT_TRUE(blue.ready());

    GuiBehindEventService service;
    ASSERT_TRUE(service.Start());
    auto& gui = service.gui;
    auto& ambrel = service.ambrel;

    ASSERT_TRUE(player_.Start({VIDPLAYER_PROGRAM, "--display", xvfb.display, "--ready", "/tmp/player.ready"},
                              "/tmp/player.log"));
    ASSERT_TRUE(testproc::WaitFor([] { return access("/tmp/IPC_STREAM_MEDIA_PLAYER", F_OK) == 0; }, 30))
        << player_.Output();

    // The gui's start in the quad layout: windows 0 and 1 have cameras.
    const uint32_t quad[2] = {1, 4};
    ASSERT_TRUE(gui.Send(MakeFrame(VIDEO_CMD_STOP, IPC_ALL_WINDOWS)));
    ASSERT_TRUE(gui.Send(MakeFrame(VIDEO_CMD_LAYOUT, IPC_ALL_WINDOWS, quad, sizeof(quad))));
    ASSERT_TRUE(gui.Send(MakeFrame(VIDEO_CMD_PREPARE_START, 2)));
    ASSERT_TRUE(gui.Send(RecordFrame(0, RtspRecord("bars", "127.0.0.1", bars.Url("/main"), "Bars"))));
    ASSERT_TRUE(gui.Send(RecordFrame(1, RtspRecord("blue", "127.0.0.1", blue.Url("/main"), "Blue"))));
    ASSERT_TRUE(gui.Send(MakeFrame(VIDEO_CMD_START, 2)));

    // Tile 0 is (0, 0, 960, 540): the upper two thirds of the bars.
    std::vector<std::pair<int, int>> points;
    std::vector<Rgb> colours;
    for (int i = 0; i < 7; ++i) {
        points.emplace_back(960 * (2 * i + 1) / 14, 540 / 3);
        colours.push_back(kFullBars[i]);
    }
    points.emplace_back(1440, 270); // tile 1
    colours.push_back(kBlue);
    points.emplace_back(480, 810); // tiles 2 and 3: no camera
    colours.push_back(kBlack);
    points.emplace_back(1440, 810);
    colours.push_back(kBlack);
    EXPECT_TRUE(ShowsColoursOn(xvfb.display, "road-quad", points, colours, "/tmp/player.log"))
        << ReadText("/tmp/mosaic.out");

    // The gui's full screen of window 1, and back.
    ASSERT_TRUE(gui.Send(MakeFrame(VIDEO_CMD_FULLSCREEN_ON, 1)));
    EXPECT_TRUE(ShowsColoursOn(xvfb.display, "road-full-screen-window-1", {{100, 100}, {1800, 1000}},
                               {kBlue, kBlue}, "/tmp/player.log"));
    ASSERT_TRUE(gui.Send(MakeFrame(VIDEO_CMD_FULLSCREEN_OFF, 1)));
    EXPECT_TRUE(ShowsColoursOn(xvfb.display, "road-quad-again", points, colours, "/tmp/player.log"));

    const std::string log = player_.Output();
    EXPECT_NE(log.find("action=layout&type=quad: layout quad"), std::string::npos) << log;
    EXPECT_NE(log.find("action=fullscreen&type=enable&channel=1: full screen window 1"), std::string::npos) << log;
    EXPECT_EQ(player_.Terminate(), 0) << player_.Output();
    EXPECT_EQ(ambrel.Terminate(), 0);
}

} // namespace
} // namespace vidtest
