// The player as the run uses it, in the sandbox: an Xvfb screen at the box's
// 1920x1080, the center's host, a distributor "LOOP" writing H.264 made by
// ffmpeg for one or two windows, and the player. Screenshots of the display
// (xwd, turned into PNG and raw RGB by ffmpeg) must show each window's
// colours in its own tile, and the layout and full-screen commands move them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "glass_window.h"
#include "screen_support.h"
#include "vessant.h"
#include "vessant_test/frame_with_payload.h"

namespace vidtest {
namespace {

using testproc::Reap;
using testproc::StartLogged;
using testproc::WaitFor;

struct Unit {
    std::string data;
    bool key = false;
};

// An H.264 stream of the lavfi source, cut into access units at its delimiters.
std::vector<Unit> Encode(const std::string& source, const std::string& path)
{
    oxa::RunResult made = oxa::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                           source, "-frames:v", "50", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g",
                                           "10", "-bf", "0", "-x264-params", "aud=1", "-f", "h264", path},
                                          false, 120000);
    std::vector<Unit> units;
    if (made.status != 0)
        return units;
    const std::string es = ReadText(path);
    std::vector<std::pair<size_t, int>> nals;
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            nals.emplace_back((i > 0 && es[i - 1] == 0) ? i - 1 : i, es[i + 3] & 0x1f);
            i += 2;
        }
    }
    for (size_t n = 0; n < nals.size(); ++n) {
        if (nals[n].second == 9)
            units.emplace_back();
        if (units.empty())
            continue;
        size_t end = n + 1 < nals.size() ? nals[n + 1].first : es.size();
        units.back().data += es.substr(nals[n].first, end - nals[n].first);
        if (nals[n].second == 5)
            units.back().key = true;
    }
    return units;
}

class VidplayerScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(xvfb.Start()) << ReadText("/tmp/xvfb.log");
        host = StartLogged({"/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"}, "/tmp/host.log");
        ASSERT_GT(host, 0);
        OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
        testing::internal::CaptureStdout();
        loop.reset(new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true));
        writer = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop->get_distributor());
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(writer, nullptr) << out << ReadText("/tmp/host.log");
    }

    void TearDown() override
    {
        StopFeeding();
        if (player > 0) {
            kill(player, SIGTERM);
            EXPECT_EQ(Reap(player, 30), 0) << ReadText("/tmp/player.log");
        }
        testing::internal::CaptureStdout();
        loop.reset();
        testing::internal::GetCapturedStdout();
        if (host > 0) {
            kill(host, SIGTERM);
            Reap(host, 20);
        }
    }

    void StartPlayer(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {VIDPLAYER_PROGRAM, "--display", xvfb.display, "--ready", "/tmp/ready",
                                         "--reply-timeout-ms", "500", "--reply-tries", "30"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        player = StartLogged(argv, "/tmp/player.log");
        ASSERT_GT(player, 0);
        ASSERT_TRUE(WaitFor([] { return access("/tmp/ready", F_OK) == 0; }, 60)) << ReadText("/tmp/player.log");
        ASSERT_TRUE(WaitFor([] { return access("/tmp/IPC_STREAM_MEDIA_PLAYER", F_OK) == 0; }, 10));
    }

    // Writes each window's units over and over, about 25 a second each.
    // A window's stream: 0 the main stream, 1 the sub stream.
    struct Source {
        int channel;
        std::vector<Unit> units;
        int stream = 0;
    };

    void Feed(const std::vector<Source>& windows)
    {
        feeding = true;
        feeder = std::thread([this, windows] {
            uint32_t serial = 1;
            for (size_t i = 0; feeding; ++i) {
                for (const auto& w : windows) {
                    const Unit& u = w.units[i % w.units.size()];
                    vessant_test::TestFrame f =
                        vessant_test::FrameWithPayload(w.channel, w.stream, uint32_t(u.data.size()));
                    f.frame.key_frame = u.key ? 1 : 0;
                    f.frame.width = 320;
                    f.frame.height = 240;
                    f.frame.serial = serial++;
                    f.frame.codec_id = OXA_CODEC_H264;
                    std::memcpy(f.bytes(), u.data.data(), u.data.size());
                    f.hand_to(*writer);
                }
                usleep(40000);
            }
        });
    }

    void StopFeeding()
    {
        feeding = false;
        if (feeder.joinable())
            feeder.join();
    }

    // One text command as the event service sends it: one datagram.
    void Command(const std::string& text)
    {
        int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, "/tmp/IPC_STREAM_MEDIA_PLAYER");
        EXPECT_EQ(sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)),
                  ssize_t(text.size()));
        close(fd);
    }

    ::testing::AssertionResult ShowsColours(const std::string& name, const std::vector<std::pair<int, int>>& points,
                                            const std::vector<Rgb>& colours)
    {
        return ShowsColoursOn(xvfb.display, name, points, colours, "/tmp/player.log");
    }

    Xvfb xvfb;
    pid_t host = -1;
    pid_t player = -1;
    std::unique_ptr<OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR> loop;
    OXA_SHM_Stream_Queue_Distributor* writer = nullptr;
    std::atomic<bool> feeding{false};
    std::thread feeder;
};

TEST_F(VidplayerScreen, OneWindowShowsTheTestPatternOverTheWholeScreen)
{
    std::vector<Unit> bars = Encode("smptebars=size=320x240:rate=25", "/tmp/bars.h264");
    ASSERT_GE(bars.size(), 50u);
    ASSERT_TRUE(bars[0].key);
    StartPlayer({"--every", "1"});
    Feed({{0, bars}});
    std::vector<std::pair<int, int>> points;
    std::vector<Rgb> colours;
    for (int i = 0; i < 7; ++i) {
        points.emplace_back(W * (2 * i + 1) / 14, H / 3);
        colours.push_back(kBars[i]);
    }
    EXPECT_TRUE(ShowsColours("one-window-bars", points, colours));

    // The interval report counts the period's frames, at the feed's rate.
    EXPECT_TRUE(WaitFor([] { return ReadText("/tmp/player.log").find("\nend\n") != std::string::npos; }, 30));
    const std::string log = ReadText("/tmp/player.log");
    EXPECT_NE(log.find("interval "), std::string::npos) << log;
    EXPECT_NE(log.find("stream 0 0 frames "), std::string::npos) << log;
    EXPECT_NE(log.find(" size 320x240 fps "), std::string::npos) << log;
}

TEST_F(VidplayerScreen, EachWindowInItsOwnTileOfTheQuadAndFullScreen)
{
    std::vector<Unit> red = Encode("color=c=red:size=320x240:rate=25", "/tmp/red.h264");
    std::vector<Unit> blue = Encode("color=c=blue:size=320x240:rate=25", "/tmp/blue.h264");
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    StartPlayer();
    Command("action=layout&type=quad");
    Feed({{0, red}, {1, blue}});
    // Window 0 top left, window 1 top right, windows 2 and 3 without video.
    const std::vector<std::pair<int, int>> quad = {{480, 270}, {1440, 270}, {480, 810}, {1440, 810}};
    EXPECT_TRUE(ShowsColours("quad-red-blue", quad, {kRed, kBlue, kBlack, kBlack}));

    // Window 1 full screen: blue everywhere; back to the quad.
    Command("action=fullscreen&type=enable&channel=1");
    EXPECT_TRUE(ShowsColours("full-screen-window-1", quad, {kBlue, kBlue, kBlue, kBlue}));
    Command("action=fullscreen&type=disable&channel=1");
    EXPECT_TRUE(ShowsColours("quad-again", quad, {kRed, kBlue, kBlack, kBlack}));

    // Nine windows: window 1 in the middle of the top row, which was red's half.
    Command("action=layout&type=nine");
    EXPECT_TRUE(ShowsColours("nine-red-blue", {{320, 180}, {960, 180}, {1600, 180}, {960, 540}},
                             {kRed, kBlue, kBlack, kBlack}));

    // Stopped: nothing of the old cameras stays, until started again.
    Command("action=stop");
    EXPECT_TRUE(ShowsColours("stopped", {{320, 180}, {960, 180}}, {kBlack, kBlack}));
    Command("action=start");
    EXPECT_TRUE(ShowsColours("started", {{320, 180}, {960, 180}}, {kRed, kBlue}));
}

// The gui's window is there before the player's (or after): the player's
// stays beneath it, as the video plane lies beneath the gui on the box.
TEST_F(VidplayerScreen, StaysBeneathAWindowOpenedBeforeIt)
{
    std::vector<Unit> red = Encode("color=c=red:size=320x240:rate=25", "/tmp/red.h264");
    ASSERT_FALSE(red.empty());
    // Another client's window over the right half, all green.
    pid_t other = StartLogged({"/usr/bin/xlogo", "-display", xvfb.display, "-geometry", "960x1080+960+0", "-bg",
                               "green", "-fg", "green"},
                              "/tmp/xlogo.log");
    ASSERT_GT(other, 0);
    const Rgb green{0, 255, 0};
    EXPECT_TRUE(ShowsColoursOn(xvfb.display, "other-window", {{1440, 540}}, {green}, "/tmp/xlogo.log"));
    StartPlayer();
    Feed({{0, red}});
    EXPECT_TRUE(ShowsColours("beneath-other-window", {{480, 540}, {1440, 540}}, {kRed, green}));
    kill(other, SIGTERM);
    Reap(other, 20);
}

// Frozen, the screen keeps its pictures while new ones are decoded; resumed,
// it shows them again.
TEST_F(VidplayerScreen, FrozenPicturesStayUntilResumed)
{
    std::vector<Unit> red = Encode("color=c=red:size=320x240:rate=25", "/tmp/red.h264");
    std::vector<Unit> blue = Encode("color=c=blue:size=320x240:rate=25", "/tmp/blue.h264");
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    StartPlayer({"--every", "0.5"});
    Feed({{0, red}});
    EXPECT_TRUE(ShowsColours("before-freeze", {{960, 540}}, {kRed}));
    Command("action=freeze&type=enable");
    ASSERT_TRUE(WaitFor([] { return ReadText("/tmp/player.log").find(": freeze") != std::string::npos; }, 30));
    StopFeeding();
    const size_t from = ReadText("/tmp/player.log").size();
    Feed({{0, blue}});
    // Two periods in which window 0 decoded pictures of the new stream.
    auto decoding_periods = [&] {
        std::string log = ReadText("/tmp/player.log");
        int periods = 0;
        for (size_t at = log.find("stream 0 0 ", from); at != std::string::npos;
             at = log.find("stream 0 0 ", at + 1)) {
            size_t d = log.find(" decoded ", at);
            if (d != std::string::npos && std::atol(log.c_str() + d + 9) > 0)
                ++periods;
        }
        return periods >= 2;
    };
    ASSERT_TRUE(WaitFor(decoding_periods, 60)) << ReadText("/tmp/player.log");
    Shot shot;
    ASSERT_TRUE(shot.Take(xvfb.display, "frozen"));
    EXPECT_TRUE(Near(shot.At(960, 540), kRed)) << shot.At(960, 540);
    Command("action=freeze&type=disable");
    EXPECT_TRUE(ShowsColours("resumed", {{960, 540}}, {kBlue}));
}

// With a compositing manager, the video shows through the almost transparent
// window above it, as it shows through the gui's background on a PC run.
TEST_F(VidplayerScreen, ShowsThroughAnAlmostTransparentWindowAbove)
{
    std::vector<Unit> red = Encode("color=c=red:size=320x240:rate=25", "/tmp/red.h264");
    std::vector<Unit> blue = Encode("color=c=blue:size=320x240:rate=25", "/tmp/blue.h264");
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    pid_t compositor = StartLogged({"/usr/bin/xcompmgr", "-d", xvfb.display}, "/tmp/xcompmgr.log");
    ASSERT_GT(compositor, 0);
    StartPlayer();
    Command("action=layout&type=quad");
    Feed({{0, red}, {1, blue}});
    GlassWindow glass;
    ASSERT_TRUE(glass.Open(xvfb.display, 8, W, H));
    EXPECT_TRUE(ShowsColours("through-glass", {{480, 270}, {1440, 270}, {480, 810}}, {kRed, kBlue, kBlack}))
        << ReadText("/tmp/xcompmgr.log");
    kill(compositor, SIGTERM);
    Reap(compositor, 20);
}

// The window-control texts turn, flip and letterbox the window's picture.
TEST_F(VidplayerScreen, WindowControlTurnsFlipsAndKeepsTheAspect)
{
    // 320 x 240: the left half red, the right half blue.
    std::vector<Unit> halves = Encode("color=c=red:s=160x240:r=25[a];color=c=blue:s=160x240:r=25[b];[a][b]hstack",
                                      "/tmp/halves.h264");
    ASSERT_FALSE(halves.empty());
    StartPlayer();
    Feed({{0, halves}});
    EXPECT_TRUE(ShowsColours("control-none", {{480, 540}, {1440, 540}}, {kRed, kBlue}));
    Command("action=wnd_ctrl&channel=0&type=rotate&value=90");
    EXPECT_TRUE(ShowsColours("control-rotate-90", {{960, 270}, {960, 810}}, {kRed, kBlue}));
    Command("action=wnd_ctrl&channel=0&type=rotate&value=0");
    Command("action=wnd_ctrl&channel=0&type=flip&value=horizontal");
    EXPECT_TRUE(ShowsColours("control-flip-horizontal", {{480, 540}, {1440, 540}}, {kBlue, kRed}));
    Command("action=wnd_ctrl&channel=0&type=reset");
    Command("action=wnd_ctrl&channel=0&type=keep_ar&value=enable");
    EXPECT_TRUE(ShowsColours("control-keep-aspect", {{100, 540}, {600, 540}, {1320, 540}, {1820, 540}},
                             {kBlack, kRed, kBlue, kBlack}));
}

// A window with a main and a sub stream shows the main stream over the
// whole screen and the sub stream in a tile of a split.
TEST_F(VidplayerScreen, MainStreamOnTheWholeScreenSubStreamInATile)
{
    std::vector<Unit> red = Encode("color=c=red:size=320x240:rate=25", "/tmp/red.h264");
    std::vector<Unit> blue = Encode("color=c=blue:size=320x240:rate=25", "/tmp/blue.h264");
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    StartPlayer();
    Feed({{0, red, 0}, {0, blue, 1}});
    EXPECT_TRUE(ShowsColours("main-stream-single", {{960, 540}}, {kRed}));
    Command("action=layout&type=quad");
    EXPECT_TRUE(ShowsColours("sub-stream-quad", {{480, 270}, {1440, 270}}, {kBlue, kBlack}));
    Command("action=fullscreen&type=enable&channel=0");
    EXPECT_TRUE(ShowsColours("main-stream-full-screen", {{960, 540}}, {kRed}));
}

} // namespace
} // namespace vidtest
