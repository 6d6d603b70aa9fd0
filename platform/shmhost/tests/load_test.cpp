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
    StartHostAndPlayer({"--last-serial", std::to_string(frames), "--seconds", "60", "--pattern"});
    OpenRoad();
    auto start = std::chrono::steady_clock::now();
    for (long i = 1; i <= frames; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / per_second));
        Send(static_cast<int>(i % windows), static_cast<uint32_t>(i), length);
    }
    const long opening = sent - frames;
    Finish(90);
    ASSERT_FALSE(summary.empty()) << ReadText("/tmp/player.log");
    // Only frames that opened the road may have found no player yet.
    const long lost = Field(HostCounts(host_log, "read", "shmLOOP_100_100"), "lost");
    EXPECT_LE(lost, opening);
    EXPECT_EQ(std::atol(summary["frames"].c_str()), sent - lost)
        << AllHostCounts(host_log) << "viewer dropped " << viewer_dropped;
    EXPECT_EQ(summary["corrupt"], "0") << ReadText("/tmp/player.log");
    EXPECT_EQ(summary["intact"], summary["frames"]);
}

} // namespace
} // namespace hosttest
