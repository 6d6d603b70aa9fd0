// The run's status lines from a player's periodic reports: the rate shown is
// the player's own over its last period, never frames divided by a time
// that includes the player's start.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Camera_Failure.h"
#include "oxa/atomic_file.h"
#include "report_support.h"
#include "testproc/ChildProcess.h"

namespace {

using reporttest::ReadText;
using testproc::Reap;
using testproc::StartLogged;
using testproc::WaitFor;

class BoxStatus : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/box-status-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }

    void TearDown() override
    {
        if (status > 0) {
            kill(status, SIGTERM);
            Reap(status, 20);
        }
        std::system(("rm -rf " + dir).c_str());
    }

    // True once box-status has printed line; it prints and flushes a window's
    // line at a time, so one line there says nothing of the next.
    bool Shows(const std::string& line)
    {
        return WaitFor([&] { return ReadText(dir + "/out").find(line) != std::string::npos; }, 60);
    }

    std::string dir;
    pid_t status = -1;
};

TEST_F(BoxStatus, ShowsThePlayersRateOfItsLastPeriod)
{
    // A player that takes a while to start, then reports 125 frames in 5 s
    // for window 1 and nothing for window 2, once.
    const std::string player = dir + "/player";
    ASSERT_TRUE(oxa::WriteFileAtomic(player, "#!/bin/sh\n"
                                             "sleep 1\n"
                                             "echo 'interval 5.00'\n"
                                             "echo 'stream 0 0 frames 125 keys 5 bytes 90000 first 1 last 125 "
                                             "out_of_order 0 codec 11468802 decoded 125 size 640x360 fps 25.0'\n"
                                             "echo 'stream 1 0 frames 0 keys 0 bytes 0 first 7 last 6 "
                                             "out_of_order 0 codec 11468802 decoded 0 size 640x360 fps 0.0'\n"
                                             "echo end\n"
                                             "sleep 2\n"));
    ASSERT_EQ(chmod(player.c_str(), 0755), 0);
    ASSERT_TRUE(oxa::WriteFileAtomic(dir + "/cameras", "0\trtsp://10.0.0.5:554/main\n1\trtsp://10.0.0.6:554/main\n"));
    const char* source = std::getenv("OXA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    status = StartLogged({"/usr/bin/python3", std::string(source) + "/scripts/box-status", "--cameras",
                          dir + "/cameras", "--player", player},
                         dir + "/out");
    ASSERT_GT(status, 0);
    const std::string streaming = "window 1: rtsp://10.0.0.5:554/main, streaming, 25.0 fps, 640x360, H.264\n";
    EXPECT_TRUE(Shows(streaming)) << ReadText(dir + "/out");
    // A window without frames in the period is not streaming.
    EXPECT_TRUE(Shows("window 2: rtsp://10.0.0.6:554/main, connecting\n")) << ReadText(dir + "/out");
}

// Without the viewer's status file, a window without frames whose camera the
// viewer failed to open shows the viewer's reason.
TEST_F(BoxStatus, WithoutStatusRecordsALostWindowShowsTheViewersReason)
{
    const std::string player = dir + "/player";
    ASSERT_TRUE(oxa::WriteFileAtomic(player, "#!/bin/sh\n"
                                             "echo 'interval 5.00'\n"
                                             "echo 'stream 0 0 frames 50 keys 2 bytes 9000 first 1 last 50 "
                                             "out_of_order 0 codec 11468804 decoded 50 size 320x240 fps 10.0'\n"
                                             "echo end\n"
                                             "sleep 5\n"));
    ASSERT_EQ(chmod(player.c_str(), 0755), 0);
    ASSERT_TRUE(oxa::WriteFileAtomic(dir + "/cameras", "0\trtsp://10.0.0.5:554/main\n1\trtsp://10.0.0.6:554/main\n"));
    ASSERT_TRUE(oxa::WriteFileAtomic(dir + "/MosaicView.WARNING",
                                     "W20261215 12:00:00.000000   220 rtsp_gate_session.cpp:151] " +
                                         oxa::CameraFailureLine<oxa::CameraReason::kRtspOpen>(
                                                                oxa::RtspSubject("rtsp://10.0.0.6:554/main"),
                                                                "Connection refused (tcp)") +
                                         "\n"));
    const char* source = std::getenv("OXA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    status = StartLogged({"/usr/bin/python3", std::string(source) + "/scripts/box-status", "--cameras",
                          dir + "/cameras", "--player", player, "--logs", dir},
                         dir + "/out");
    ASSERT_GT(status, 0);
    const std::string streaming = "window 1: rtsp://10.0.0.5:554/main, streaming, 10.0 fps, 320x240, H.265\n";
    EXPECT_TRUE(Shows(streaming)) << ReadText(dir + "/out");
    EXPECT_TRUE(Shows("window 2: rtsp://10.0.0.6:554/main, lost: Connection refused (tcp)\n"))
        << ReadText(dir + "/out");
}

} // namespace
