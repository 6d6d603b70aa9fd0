// Three processes as on the box: the center's host with the box's own
// configuration, a distributor "LOOP" writing real H.264 and H.265 access
// units made by ffmpeg, and the player peer "PLAYER" reading them.
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "road_support.h"
#include "oxa/run_program.h"

namespace hosttest {
namespace {

struct Codec {
    const char* name;
    uint32_t codec_id;
    std::vector<std::string> encoder; // ffmpeg arguments after the input
};

void PrintTo(const Codec& c, std::ostream* os) { *os << c.name; }

int NalType(const Codec& c, unsigned char header)
{
    return c.codec_id == OXA_CODEC_H264 ? (header & 0x1f) : ((header >> 1) & 0x3f);
}

// Splits an Annex B stream at its access unit delimiters.
std::vector<std::string> AccessUnits(const Codec& c, const std::string& es, std::vector<bool>& keys)
{
    const int aud = c.codec_id == OXA_CODEC_H264 ? 9 : 35;
    std::vector<size_t> starts;
    std::vector<std::pair<size_t, int>> nals; // start code position, type
    for (size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            size_t at = (i > 0 && es[i - 1] == 0) ? i - 1 : i;
            nals.emplace_back(at, NalType(c, static_cast<unsigned char>(es[i + 3])));
            i += 2;
        }
    }
    std::vector<std::string> units;
    for (size_t n = 0; n < nals.size(); ++n) {
        if (nals[n].second == aud) {
            units.emplace_back();
            keys.push_back(false);
        }
        if (units.empty())
            continue;
        size_t end = n + 1 < nals.size() ? nals[n + 1].first : es.size();
        units.back() += es.substr(nals[n].first, end - nals[n].first);
        int t = nals[n].second;
        if (c.codec_id == OXA_CODEC_H264 ? t == 5 : (t >= 16 && t <= 21))
            keys.back() = true;
    }
    return units;
}

std::map<std::string, std::string> Summary(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.find(' ');
        if (line.rfind("stream ", 0) == 0)
            out[line.substr(0, line.find(" frames"))] = line;
        else if (sp != std::string::npos)
            out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
}

class ThreeProcesses : public ::testing::TestWithParam<Codec> {
protected:
    void TearDown() override
    {
        if (player > 0)
            Reap(player, 1);
        if (host > 0) {
            kill(host, SIGTERM);
            EXPECT_EQ(Reap(host, 20), 0) << ReadText("/tmp/host.log");
            // Where the frames went: the host's counts at its stop.
            if (HasFailure())
                std::printf("host counts:\n%s%s\nplayer log:\n%s", AllHostCounts(ReadText("/tmp/host.log")).c_str(),
                            HostCounts(ReadText("/tmp/host.log"), "wrote", "shmPLAYER_100_100").c_str(),
                            ReadText("/tmp/player.log").c_str());
            struct stat st;
            EXPECT_NE(stat("/dev/shm/shmLOOP_100_100", &st), 0);
            EXPECT_NE(stat("/dev/shm/sem.SRC_LOOP_SEM_100_100_0", &st), 0);
            EXPECT_EQ(msgget(ftok("/tmp", SHM_CENTER_REQUEST_PROJ), 0), -1);
        }
    }

    pid_t host = -1;
    pid_t player = -1;
};

TEST_P(ThreeProcesses, AccessUnitsArriveInOrderByteIdenticalAndDecode)
{
    const Codec& c = GetParam();
    // Real access units, made now.
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=320x240:rate=25", "-frames:v", "24"};
    argv.insert(argv.end(), c.encoder.begin(), c.encoder.end());
    argv.push_back("/tmp/stream.es");
    // A hang limit only: beside hogs the H.265 encoder alone took over a minute.
    oxa::RunResult made = oxa::RunProgram(argv, false, 300000);
    ASSERT_EQ(made.status, 0) << "ffmpeg could not encode " << c.name;
    std::string es = ReadText("/tmp/stream.es");
    std::vector<bool> keys;
    std::vector<std::string> units = AccessUnits(c, es, keys);
    ASSERT_EQ(units.size(), 24u);
    ASSERT_TRUE(keys[0]);

    // The host as the box starts it.
    host = StartLogged({"/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"}, "/tmp/host.log");
    ASSERT_GT(host, 0);
    player = StartLogged({SHMPLAYER_PROGRAM, "--name", "PLAYER", "--pair", "LOOP", "--frames",
                          std::to_string(units.size()), "--decode", "--dump", "/tmp/dump.bin", "--summary",
                          "/tmp/summary.txt", "--ready", "/tmp/ready", "--reply-timeout-ms", "500", "--reply-tries",
                          "30"},
                         "/tmp/player.log");
    ASSERT_GT(player, 0);
    OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
    testing::internal::CaptureStdout();
    auto* loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(loop->get_channel_num(), 9) << out << ReadText("/tmp/host.log");
    ASSERT_EQ(loop->get_stream_num(), 2);
    const int page = loop->get_shm_page_size(0);
    EXPECT_GE(page, 4 * 1024 * 1024);
    testing::internal::CaptureStdout();
    auto* writer = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop->get_distributor());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(WaitFor([] { return !ReadText("/tmp/ready").empty(); }, 30)) << ReadText("/tmp/player.log");

    // The player's dump grows by each frame as it comes: frames are sent
    // only a few ahead of it. The host's queue for a player that does not
    // come for its frames drops them all once ten wait, and a loaded machine
    // can keep a player away that long while the test sends.
    std::vector<size_t> dumped(units.size() + 1, 0);
    for (size_t i = 0; i < units.size(); ++i)
        dumped[i + 1] = dumped[i] + SHM_FRAME_HEADER_SIZE + units[i].size();
    for (size_t i = 0; i < units.size(); ++i) {
        if (i >= 3) {
            EXPECT_TRUE(WaitFor([&] { return ReadText("/tmp/dump.bin").size() >= dumped[i - 3]; }, 60))
                << "frame " << i - 3 << " not at the player";
        }
        vessant_test::TestFrame f = vessant_test::FrameWithPayload(4, 1, static_cast<uint32_t>(units[i].size()));
        f.frame.key_frame = keys[i] ? 1 : 0;
        f.frame.width = 320;
        f.frame.height = 240;
        f.frame.serial = static_cast<uint32_t>(1000 + i);
        f.frame.codec_id = c.codec_id;
        std::memcpy(f.bytes(), units[i].data(), units[i].size());
        ASSERT_EQ(f.hand_to(*writer), 1);
        // Keep a few frames in flight: a queue of ten without a reader is dropped.
        while (writer->get_frame_queue()->size() > 2)
            usleep(500);
    }
    EXPECT_EQ(Reap(player, 60), 0) << ReadText("/tmp/player.log");
    player = -1;

    // Deleting the distributor deregisters its stream and grid: every
    // request answered and taken.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    delete loop;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    Queues q;
    EXPECT_EQ(QueueLength(q.request_qid()), 0u);
    EXPECT_EQ(QueueLength(q.reply_qid()), 0u);

    std::map<std::string, std::string> summary = Summary(ReadText("/tmp/summary.txt"));
    EXPECT_EQ(summary["frames"], std::to_string(units.size()));
    EXPECT_EQ(summary["decoded"], std::to_string(units.size())) << summary["stream 4 1"];
    EXPECT_EQ(summary["decode_errors"], "0");
    EXPECT_NE(summary["stream 4 1"].find(" out_of_order 0 "), std::string::npos) << summary["stream 4 1"];
    EXPECT_NE(summary["stream 4 1"].find(" size 320x240"), std::string::npos) << summary["stream 4 1"];

    std::string dump = ReadText("/tmp/dump.bin");
    size_t at = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_LE(at + SHM_FRAME_HEADER_SIZE, dump.size()) << "frame " << i;
        STREAM_FRAME_FORMAT h;
        std::memcpy(&h, dump.data() + at, SHM_FRAME_HEADER_SIZE);
        at += SHM_FRAME_HEADER_SIZE;
        EXPECT_EQ(h.serial, 1000 + i);
        EXPECT_EQ(h.channel, 4);
        EXPECT_EQ(h.stream, 1);
        EXPECT_EQ(h.codec_id, c.codec_id);
        EXPECT_EQ(h.key_frame, keys[i] ? 1 : 0);
        ASSERT_EQ(h.length, units[i].size()) << "frame " << i;
        EXPECT_TRUE(dump.compare(at, h.length, units[i]) == 0) << "frame " << i << " differs";
        at += h.length;
    }
    EXPECT_EQ(at, dump.size());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ThreeProcesses,
    ::testing::Values(Codec{"H264", OXA_CODEC_H264,
                            {"-c:v", "libx264", "-g", "8", "-bf", "0", "-x264-params", "aud=1", "-f", "h264"}},
                      Codec{"H265", OXA_CODEC_H265,
                            {"-c:v", "libx265", "-x265-params", "aud=1:keyint=8:bframes=0:log-level=error", "-f",
                             "hevc"}}),
    [](const ::testing::TestParamInfo<Codec>& info) { return std::string(info.param.name); });

TEST(NoBroker, ClientConstructorFailsWithinItsDeadline)
{
    // No host at all: the viewer's client gives up with a clear message.
    OXA_SHM_CLIENT_BASE::set_reply_timeout(150, 2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto* loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    EXPECT_EQ(loop->get_channel_num(), 0);
    delete loop;
    OXA_SHM_SINGLE_CLIENT_RECEIVER player("PLAYER", "LOOP");
    EXPECT_EQ(player.get_receiver(), nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("Stream center does not answer: query_shm failed"), std::string::npos) << err;
}

} // namespace
} // namespace hosttest
