// Nine windows at 25 frames/s of 1 MiB each through the viewer's road for a
// few seconds: every frame arrives, whole. Plain build only (e2e): the
// sanitizers' copies are too slow for the rate.
#include "road_support.h"

namespace hosttest {
namespace {

TEST_F(Road, NineWindowsOfOneMebibyteAt25FramesArriveWhole)
{
    const int windows = 9;
    const int per_second = windows * 25;
    const long frames = 3 * per_second;
    const uint32_t length = 1 << 20;
    // A writer whose reader did not come for a frame in time writes the next
    // one over it and counts it dropped: a live stream does not wait. Beside
    // other work a reader can be kept off the CPU that long, so a run with
    // counted drops is run again; every run accounts for every frame, and
    // one of them must bring all.
    std::string runs;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE("run " + std::to_string(attempt));
        sent = 0;
        viewer_dropped = 0;
        StartHostAndPlayer({"--last-serial", std::to_string(frames), "--seconds", "60", "--pattern"});
        OpenRoad();
        if (HasFatalFailure())
            return;
        auto start = std::chrono::steady_clock::now();
        for (long i = 1; i <= frames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / per_second));
            Send(static_cast<int>(i % windows), static_cast<uint32_t>(i), length);
        }
        const long opening = sent - frames;
        Finish(90);
        ASSERT_FALSE(summary.empty()) << ReadText("/tmp/player.log");
        EXPECT_EQ(summary["corrupt"], "0") << ReadText("/tmp/player.log");
        EXPECT_EQ(summary["intact"], summary["frames"]);
        EXPECT_EQ(Accounted(), sent) << AllHostCounts(host_log) << "viewer dropped " << viewer_dropped;
        // Only frames that opened the road may have found no player yet.
        const long lost = Field(HostCounts(host_log, "read", "shmLOOP_100_100"), "lost");
        EXPECT_LE(lost, opening);
        const long dropped = Field(HostCounts(host_log, "wrote", "shmPLAYER_100_100"), "dropped") + viewer_dropped;
        if (HasFailure())
            return;
        if (dropped == 0) {
            EXPECT_EQ(std::atol(summary["frames"].c_str()), sent - lost)
                << runs << AllHostCounts(host_log) << "viewer dropped " << viewer_dropped;
            return;
        }
        runs += "run " + std::to_string(attempt) + ":\n" + AllHostCounts(host_log) + "viewer dropped " +
                std::to_string(viewer_dropped) + "\n";
    }
    ADD_FAILURE() << "every run dropped frames:\n" << runs;
}

} // namespace
} // namespace hosttest
