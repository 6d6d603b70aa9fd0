// shmplayer's periodic report, which the run's status lines read: each block
// counts the frames of its own period, and its rate is those frames over the
// period's length.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "oxa/atomic_file.h"
#include "report_support.h"
#include "testproc/ChildProcess.h"
#include "vessant.h"
#include "vessant_test/frame_with_payload.h"

namespace {

using reporttest::ReadText;
using testproc::Reap;
using testproc::StartLogged;
using testproc::WaitFor;

// Splits a report line into name and value pairs after its first three words, the "stream 2 0"
// part. For example "stream 2 0 frames 12 fps 24.0" gives frames = 12 and fps = 24.0; a last word
// without a partner is dropped.
std::map<std::string, std::string> Fields(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    std::map<std::string, std::string> f;
    for (size_t i = 3; i + 1 < words.size(); i += 2)
        f[words[i]] = words[i + 1];
    return f;
}

TEST(ShmplayerReport, EachPeriodCountsItsOwnFramesAndRate)
{
    pid_t host = StartLogged({"/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"}, "/tmp/host.log");
    ASSERT_GT(host, 0);
    const long kFrames = 60;
    pid_t player = StartLogged({SHMPLAYER_PROGRAM, "--every", "0.5", "--frames", std::to_string(kFrames), "--ready",
                                "/tmp/ready", "--reply-timeout-ms", "500", "--reply-tries", "30"},
                               "/tmp/player.log");
    ASSERT_GT(player, 0);
    // Set before the distributor below is constructed, so that its first requests to the host
    // already use these limits.
    OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
    testing::internal::CaptureStdout();
    std::unique_ptr<OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR> loop(new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true));
    auto* writer = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop->get_distributor());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(writer, nullptr) << ReadText("/tmp/host.log");
    // Frames are written only once the player reports ready, since the total must come out at
    // exactly kFrames.
    ASSERT_TRUE(WaitFor([] { return !ReadText("/tmp/ready").empty(); }, 60)) << ReadText("/tmp/player.log");

    // At 40 ms or more a frame, 60 frames last at least 2.4 s, which spans several of the player's
    // 0.5 s periods.
    for (long i = 0; i < kFrames; ++i) {
        vessant_test::TestFrame f = vessant_test::FrameWithPayload(2, 0, 1000);
        f.frame.key_frame = i % 10 == 0;
        f.frame.serial = uint32_t(100 + i);
        f.frame.codec_id = OXA_CODEC_H264;
        std::memset(f.bytes(), 0, f.frame.length);
        ASSERT_EQ(f.hand_to(*writer), 1);
        // A few periods' worth of frames.
        usleep(40000);
        while (writer->get_frame_queue()->size() > 2)
            usleep(500);
    }
    // The player ends by itself after --frames frames. It is reaped before the distributor and the
    // host go, and its log is complete when read below.
    EXPECT_EQ(Reap(player, 60), 0) << ReadText("/tmp/player.log");
    testing::internal::CaptureStdout();
    loop.reset();
    testing::internal::GetCapturedStdout();
    kill(host, SIGTERM);
    Reap(host, 20);

    std::istringstream out(ReadText("/tmp/player.log"));
    std::string line;
    // Positive inside an interval block and -1 outside, which tells a period's stream lines from
    // the closing total's.
    double interval = -1;
    long in_blocks = 0;
    int blocks = 0;
    long total = -1;
    while (std::getline(out, line)) {
        if (line.rfind("interval ", 0) == 0) {
            interval = std::stod(line.substr(9));
            EXPECT_GT(interval, 0);
            ++blocks;
        } else if (line == "end") {
            interval = -1;
        } else if (line.rfind("stream 2 0 ", 0) == 0) {
            std::map<std::string, std::string> f = Fields(line);
            ASSERT_TRUE(f.count("fps")) << line;
            const long frames = std::stol(f["frames"]);
            if (interval > 0) {
                in_blocks += frames;
                // The rate is the period's frames over the period (both
                // printed rounded: the rate to 0.1, the period to 10 ms).
                const double rate = double(frames) / interval;
                // 0.06 covers the rate's rounding to 0.1, and 2 % the period's: 5 ms in 500 is 1
                // %. With 12 frames in 0.50 s the rate is 24 and the tolerance 0.54.
                EXPECT_NEAR(std::stod(f["fps"]), rate, 0.06 + rate * 0.02) << line;
            } else {
                total = frames;
            }
        }
    }
    EXPECT_GE(blocks, 2) << ReadText("/tmp/player.log");
    // Still -1, and so a failure, when no stream line stood outside a block.
    EXPECT_EQ(total, kFrames);
    // No frame counted in two periods.
    EXPECT_LE(in_blocks, kFrames);
}

} // namespace
