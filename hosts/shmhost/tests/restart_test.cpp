// The center's host dies and its supervisor starts it again under a running
// distributor "LOOP" and player "PLAYER": video comes back at the player
// without restarting either client.
#include <sys/stat.h>

#include <atomic>
#include <fstream>

#include "host_support.h"
#include "vessant_test/frame_with_payload.h"

namespace hosttest {
namespace {

struct HowItEnds {
    const char* name;
    int signal; // SIGKILL: names stay; SIGTERM: the host removes queues, pages and semaphores
};

void PrintTo(const HowItEnds& h, std::ostream* os) { *os << h.name; }

// Serial of the last whole frame the player dumped, 0 before any.
uint32_t LastDumpedSerial(const std::string& path)
{
    std::string dump = ReadText(path);
    uint32_t last = 0;
    size_t at = 0;
    while (at + SHM_FRAME_HEADER_SIZE <= dump.size()) {
        STREAM_FRAME_FORMAT h;
        std::memcpy(&h, dump.data() + at, SHM_FRAME_HEADER_SIZE);
        if (at + SHM_FRAME_HEADER_SIZE + h.length > dump.size())
            break;
        last = h.serial;
        at += SHM_FRAME_HEADER_SIZE + h.length;
    }
    return last;
}

// Mappings of this process still on a semaphore or page that was removed.
std::string DeletedStreamMappings()
{
    std::ifstream maps("/proc/self/maps");
    std::string line, out;
    while (std::getline(maps, line))
        if (line.find("/dev/shm/") != std::string::npos && line.find("(deleted)") != std::string::npos)
            out += line + "\n";
    return out;
}

pid_t StartHost(const std::string& log)
{
    return StartLogged({"/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"}, log);
}

class HostRestart : public ::testing::TestWithParam<HowItEnds> {
protected:
    void TearDown() override
    {
        OXA_SHM_CLIENT_BASE::set_renew_interval(500);
        stop = true;
        if (feeder.joinable())
            feeder.join();
        if (reading.joinable())
            reading.join();
        if (player > 0) {
            kill(player, SIGTERM);
            Reap(player, 20);
        }
        testing::internal::CaptureStdout();
        delete receiving;
        delete loop;
        testing::internal::GetCapturedStdout();
        if (host > 0) {
            kill(host, SIGTERM);
            Reap(host, 20);
        }
    }

    // The viewer's distributor "LOOP", with the client timing of these tests:
    // the writer sees the restart when the center makes its files again,
    // not at a periodic look (that interval is only the retry of a failed
    // registration).
    OXA_SHM_Stream_Queue_Distributor* StartLoop()
    {
        OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
        OXA_SHM_CLIENT_BASE::set_renew_interval(600000);
        testing::internal::CaptureStdout();
        loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
        testing::internal::GetCapturedStdout();
        return dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop->get_distributor());
    }

    // Frames of channel 3 stream 1 every 10 ms, serials from 1.
    void Feed(OXA_SHM_Stream_Queue_Distributor* writer)
    {
        feeder = std::thread([this, writer] {
            while (!stop) {
                vessant_test::TestFrame f = vessant_test::FrameWithPayload(3, 1, 200);
                f.frame.serial = ++serial;
                std::memset(f.bytes(), static_cast<int>(f.frame.serial & 0xff), f.frame.length);
                f.hand_to(*writer);
                usleep(10000);
            }
        });
    }

    pid_t host = -1;
    pid_t player = -1;
    // The in-place reader's client and the last whole serial its thread read:
    // here, not in the test body, as the thread runs until TearDown joins it.
    OXA_SHM_CLIENT_RECEIVER* receiving = nullptr;
    std::atomic<uint32_t> last{0};
    std::thread reading;
    OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* loop = nullptr;
    std::thread feeder;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> serial{0};
};

TEST_P(HostRestart, VideoComesBackWithoutRestartingTheClients)
{
    host = StartHost("/tmp/host1.log");
    ASSERT_GT(host, 0);
    player = StartLogged({SHMPLAYER_PROGRAM, "--name", "PLAYER", "--pair", "LOOP", "--dump", "/tmp/dump.bin",
                          "--ready", "/tmp/ready", "--reply-timeout-ms", "500", "--reply-tries", "30"},
                         "/tmp/player.log");
    ASSERT_GT(player, 0);
    auto* writer = StartLoop();
    ASSERT_NE(writer, nullptr) << ReadText("/tmp/host1.log");
    ASSERT_TRUE(WaitFor([] { return !ReadText("/tmp/ready").empty(); }, 30)) << ReadText("/tmp/player.log");
    Feed(writer);
    ASSERT_TRUE(WaitFor([] { return LastDumpedSerial("/tmp/dump.bin") > 0; }, 30))
        << "no video before the restart\n"
        << ReadText("/tmp/player.log");

    // The host dies and comes back.
    ASSERT_EQ(kill(host, GetParam().signal), 0);
    Reap(host, 20);
    host = -1;
    if (GetParam().signal == SIGTERM) {
        struct stat st;
        EXPECT_NE(stat("/dev/shm/sem.SRC_LOOP_SEM_100_100_0", &st), 0) << "the clean stop left the semaphore";
    }
    const uint32_t before = serial;
    auto restarted = std::chrono::steady_clock::now();
    host = StartHost("/tmp/host2.log");
    ASSERT_GT(host, 0);

    const bool back = WaitFor([&] { return LastDumpedSerial("/tmp/dump.bin") > before; }, 30);
    auto recovery = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted);
    ASSERT_TRUE(back) << "no video after the restart\nplayer:\n"
                      << ReadText("/tmp/player.log") << "\nhost:\n"
                      << ReadText("/tmp/host2.log");
    RecordProperty("recovery_ms", static_cast<int>(recovery.count()));
    std::printf("video back %lld ms after the host restarted (%s)\n", static_cast<long long>(recovery.count()),
                GetParam().name);
    EXPECT_GE(writer->get_renewals(), 1);
    // The writer let go of the removed semaphores and page.
    EXPECT_TRUE(WaitFor([] { return DeletedStreamMappings().empty(); }, 10)) << DeletedStreamMappings();
    // The player is the same process all along.
    EXPECT_EQ(waitpid(player, nullptr, WNOHANG), 0);
}

// A plain reader end read in place on its caller's thread (as the utility
// server's host reads): the thread takes up the new page between two turns.
TEST_P(HostRestart, AnInPlaceReaderTakesUpTheNewPage)
{
    host = StartHost("/tmp/host1.log");
    ASSERT_GT(host, 0);
    auto* writer = StartLoop();
    testing::internal::CaptureStdout();
    receiving = new OXA_SHM_CLIENT_RECEIVER("PLAYER");
    receiving->reg_shm(100, 100, "LOOP");
    OXA_SHM_Stream_Receiver* reader = receiving->get_receiver(100, 100);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(writer, nullptr) << ReadText("/tmp/host1.log");
    ASSERT_NE(reader, nullptr) << ReadText("/tmp/host1.log");
    reading = std::thread([this, reader] {
        auto use = [](const STREAM_FRAME_FORMAT& f, void* arg) {
            // A whole frame: every payload byte is its serial's low byte.
            if (f.payload && f.length == 200 && f.payload[0] == (f.serial & 0xff) && f.payload[199] == (f.serial & 0xff))
                static_cast<std::atomic<uint32_t>*>(arg)->store(f.serial);
        };
        while (!stop)
            reader->receive_frame_in_place(use, &last);
    });
    Feed(writer);
    ASSERT_TRUE(WaitFor([&] { return last > 0; }, 30)) << "no video before the restart";

    ASSERT_EQ(kill(host, GetParam().signal), 0);
    Reap(host, 20);
    host = -1;
    const uint32_t before = serial;
    host = StartHost("/tmp/host2.log");
    ASSERT_GT(host, 0);
    EXPECT_TRUE(WaitFor([&] { return last > before; }, 30)) << "no video after the restart\nhost:\n"
                                                           << ReadText("/tmp/host2.log");
    EXPECT_GE(reader->get_renewals(), 1);
}

INSTANTIATE_TEST_SUITE_P(Ends, HostRestart,
                         ::testing::Values(HowItEnds{"Killed", SIGKILL}, HowItEnds{"Stopped", SIGTERM}),
                         [](const ::testing::TestParamInfo<HowItEnds>& info) { return std::string(info.param.name); });

} // namespace
} // namespace hosttest
