// No torn frame on the viewer's road, with a player that now and then stays
// in its copy longer than the host's wait for frame read: every frame sent
// is delivered whole, dropped or caught torn, and the counts add up.
#include "road_support.h"

#include <algorithm>

namespace hosttest {
namespace {

class StallingPlayer : public Road, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StallingPlayer, NoFrameArrivesTornAndTheCountsAddUp)
{
    const uint32_t length = GetParam();
    const long frames = 24;
    // The host can only find a read late if it runs while the player is in
    // its stall; beside other work it may come only after. A run without a
    // late read is run again with the stall and the pause between frames
    // doubled, so a starved host still comes in time while no more frames
    // pile up in a stall. A stall stays well inside the host's 1 s grace
    // for a reader that went away. Every run must account for every frame,
    // and one of them must show the late read.
    std::string runs;
    long stall_ms = 60; // twice the host's 30 ms wait
    for (int attempt = 1; attempt <= 5; ++attempt, stall_ms = std::min(2 * stall_ms, 480L)) {
        SCOPED_TRACE("run " + std::to_string(attempt) + ", stalls of " + std::to_string(stall_ms) + " ms");
        sent = 0;
        viewer_dropped = 0;
        // Every 4th copy stalls; the player's time grows with its stalls.
        const long seconds = 30 + stall_ms / 20;
        StartHostAndPlayer({"--last-serial", std::to_string(frames), "--seconds", std::to_string(seconds), "--pattern",
                            "--stall-every", "4", "--stall-ms", std::to_string(stall_ms)});
        OpenRoad();
        if (HasFatalFailure())
            return;
        for (long i = 1; i <= frames; ++i) {
            Send(static_cast<int>(i % 9), static_cast<uint32_t>(i), length);
            // At most a few frames in flight: a queue of ten without a reader is dropped.
            ASSERT_TRUE(WaitFor([this] { return writer->get_frame_queue()->size() <= 2; }, 20));
            std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms / 4));
        }
        Finish(double(seconds + 30));

        ASSERT_FALSE(summary.empty()) << ReadText("/tmp/player.log");
        EXPECT_EQ(summary["corrupt"], "0") << ReadText("/tmp/player.log");
        const long delivered = std::atol(summary["frames"].c_str());
        EXPECT_EQ(summary["intact"], std::to_string(delivered));
        EXPECT_EQ(summary["torn"], "0");
        const std::string dest = HostCounts(host_log, "wrote", "shmPLAYER_100_100");
        EXPECT_EQ(Field(HostCounts(host_log, "read", "shmLOOP_100_100"), "torn"), 0) << host_log;
        EXPECT_EQ(Field(dest, "overwrites"), 0) << dest;
        // Every frame sent is accounted for once.
        EXPECT_EQ(Accounted(), sent) << AllHostCounts(host_log) << "viewer dropped " << viewer_dropped;
        EXPECT_GE(delivered, frames / 2);
        if (HasFailure() || Field(dest, "late_reads") >= 1)
            return;
        runs += "run " + std::to_string(attempt) + " (" + std::to_string(stall_ms) + " ms): " + dest + "\n";
    }
    ADD_FAILURE() << "the player's stalls never outlasted the host's wait:\n" << runs;
}

INSTANTIATE_TEST_SUITE_P(Sizes, StallingPlayer, ::testing::Values(16u << 10, 256u << 10, 1u << 20, 2u << 20),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return std::to_string(info.param >> 10) + "KiB";
                         });

} // namespace
} // namespace hosttest
