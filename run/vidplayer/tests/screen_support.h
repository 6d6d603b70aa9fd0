// Helpers of the player's screen tests: an Xvfb display of the test's own
// and screenshots of it taken as a person would (xwd), turned into PNG and
// raw RGB by ffmpeg, with coarse colour checks.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "testproc/ChildProcess.h"

namespace vidtest {

constexpr int W = 1920;
constexpr int H = 1080;

inline std::string ReadText(const std::string& path)
{
    std::string text;
    oxa::ReadFile(path, &text);
    return text;
}

// Xvfb at the box's screen size on a display of its own, for one test.
class Xvfb {
public:
    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            testproc::Reap(m_pid, 20);
        }
    }

    bool Start()
    {
        display = ":" + std::to_string(100 + getpid() % 800);
        // No GLX: the server loads no GL driver of the machine's.
        m_pid = testproc::StartLogged(
            {"/usr/bin/Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-extension", "GLX"},
            "/tmp/xvfb.log");
        const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
        return m_pid > 0 && testproc::WaitFor([&] { return access(socket.c_str(), F_OK) == 0; }, 60);
    }

    std::string display;

private:
    pid_t m_pid = -1;
};

struct Rgb {
    int r, g, b;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb& c)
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
inline bool Near(const Rgb& a, const Rgb& b, int tolerance = 48)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// The seven bars of smptebars' upper two thirds, left to right (75 %).
constexpr Rgb kBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
// The same bars at full strength (GStreamer's test source).
constexpr Rgb kFullBars[7] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                              {255, 0, 255},   {255, 0, 0},   {0, 0, 255}};

// Waits until every point of the display shows its colour; the last
// screenshot is kept as name.png. Reports the points that never did, and the
// player's log.
inline ::testing::AssertionResult ShowsColoursOn(const std::string& display, const std::string& name,
                                                 const std::vector<std::pair<int, int>>& points,
                                                 const std::vector<Rgb>& colours, const std::string& log)
{
    Shot shot;
    std::string wrong;
    bool ok = testproc::WaitFor(
        [&] {
            if (!shot.Take(display))
                return false;
            wrong.clear();
            for (size_t i = 0; i < points.size(); ++i) {
                Rgb c = shot.At(points[i].first, points[i].second);
                if (!Near(c, colours[i])) {
                    std::ostringstream os;
                    os << " at " << points[i].first << "," << points[i].second << " " << c << " not " << colours[i];
                    wrong += os.str();
                }
            }
            return wrong.empty();
        },
        90);
    shot.Take(display, name);
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << ":" << wrong << "\n" << ReadText(log);
}

} // namespace vidtest
