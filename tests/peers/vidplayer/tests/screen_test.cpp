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

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "testproc/ChildProcess.h"
#include "vessant.h"

namespace {

using testproc::Reap;
using testproc::StartLogged;
using testproc::WaitFor;

constexpr int W = 1920;
constexpr int H = 1080;

std::string ReadText(const std::string& path)
{
    std::string text;
    oxa::ReadFile(path, &text);
    return text;
}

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

struct Rgb {
    int r, g, b;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A screenshot of the whole display as the X server has it.
class Shot {
public:
    // xwd of the root window; ffmpeg makes the PNG (kept when name is given)
    // and the raw pixels.
    bool Take(const std::string& display, const std::string& name = "")
    {
        pixels.clear();
        if (oxa::RunProgram({"xwd", "-root", "-silent", "-display", display, "-out", "/tmp/shot.xwd"}, false, 60000)
                .status != 0)
            return false;
        if (!name.empty()) {
            mkdir(VIDPLAYER_SCREENSHOT_DIR, 0755);
            // Opaque: the display's pad byte is no alpha.
            oxa::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", "/tmp/shot.xwd", "-pix_fmt",
                             "rgb24", std::string(VIDPLAYER_SCREENSHOT_DIR) + "/" + name + ".png"},
                            false, 60000);
        }
        if (oxa::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", "/tmp/shot.xwd", "-f",
                             "rawvideo", "-pix_fmt", "rgb24", "/tmp/shot.rgb"},
                            false, 60000)
                .status != 0)
            return false;
        pixels = ReadText("/tmp/shot.rgb");
        return pixels.size() == size_t(W) * H * 3;
    }

    // The mean colour of a 9 x 9 square around (x, y).
    Rgb At(int x, int y) const
    {
        long r = 0, g = 0, b = 0, n = 0;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                size_t at = (size_t(y + dy) * W + size_t(x + dx)) * 3;
                r += static_cast<unsigned char>(pixels[at]);
                g += static_cast<unsigned char>(pixels[at + 1]);
                b += static_cast<unsigned char>(pixels[at + 2]);
                ++n;
            }
        return Rgb{int(r / n), int(g / n), int(b / n)};
    }

    std::string pixels;
};

// Near enough for a coarse check through H.264, YUV 4:2:0 and scaling.
bool Near(const Rgb& a, const Rgb& b, int tolerance = 48)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};

// The seven bars of smptebars' upper two thirds, left to right (75 %).
const Rgb kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

class VidplayerScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = ":" + std::to_string(100 + getpid() % 800);
        xvfb = StartLogged({"/usr/bin/Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                           "/tmp/xvfb.log");
        ASSERT_GT(xvfb, 0);
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        ASSERT_TRUE(WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 60)) << ReadText("/tmp/xvfb.log");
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
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            Reap(xvfb, 20);
        }
    }

    void StartPlayer(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {VIDPLAYER_PROGRAM, "--display", display, "--ready", "/tmp/ready",
                                         "--reply-timeout-ms", "500", "--reply-tries", "30"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        player = StartLogged(argv, "/tmp/player.log");
        ASSERT_GT(player, 0);
        ASSERT_TRUE(WaitFor([] { return access("/tmp/ready", F_OK) == 0; }, 60)) << ReadText("/tmp/player.log");
        ASSERT_TRUE(WaitFor([] { return access("/tmp/IPC_STREAM_MEDIA_PLAYER", F_OK) == 0; }, 10));
    }

    // Writes each window's units over and over, about 25 a second each.
    void Feed(const std::vector<std::pair<int, std::vector<Unit>>>& windows)
    {
        feeding = true;
        feeder = std::thread([this, windows] {
            uint32_t serial = 1;
            for (size_t i = 0; feeding; ++i) {
                for (const auto& w : windows) {
                    const Unit& u = w.second[i % w.second.size()];
                    STREAM_FRAME_FORMAT f;
                    std::memset(&f, 0, sizeof(f));
                    f.channel = w.first;
                    f.stream = 0;
                    f.frame_type = OXA_FRAME_TYPE_VIDEO;
                    f.length = uint32_t(u.data.size());
                    f.key_frame = u.key ? 1 : 0;
                    f.width = 320;
                    f.height = 240;
                    f.serial = serial++;
                    f.codec_id = OXA_CODEC_H264;
                    f.payload = new unsigned char[u.data.size()];
                    std::memcpy(f.payload, u.data.data(), u.data.size());
                    writer->distribute_frame(&f);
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

    // Waits until every point shows its colour; the last screenshot is kept
    // as name.png. Reports the points that never did.
    ::testing::AssertionResult ShowsColours(const std::string& name, const std::vector<std::pair<int, int>>& points,
                                            const std::vector<Rgb>& colours)
    {
        Shot shot;
        std::string wrong;
        bool ok = WaitFor(
            [&] {
                if (!shot.Take(display))
                    return false;
                wrong.clear();
                for (size_t i = 0; i < points.size(); ++i) {
                    Rgb c = shot.At(points[i].first, points[i].second);
                    if (!Near(c, colours[i])) {
                        std::ostringstream os;
                        os << " at " << points[i].first << "," << points[i].second << " " << c << " not "
                           << colours[i];
                        wrong += os.str();
                    }
                }
                return wrong.empty();
            },
            90);
        shot.Take(display, name);
        if (ok)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << ":" << wrong << "\n" << ReadText("/tmp/player.log");
    }

    std::string display;
    pid_t xvfb = -1;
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

} // namespace
