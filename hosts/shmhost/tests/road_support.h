// The three processes of the viewer's road: the host with the box's
// configuration, the player peer reading "PLAYER", and the distributor
// "LOOP" in the test process writing frames with the test pattern.
#pragma once

#include <map>
#include <sstream>

#include "frame_pattern.h"
#include "host_support.h"
#include "vessant_test/frame_with_payload.h"

namespace hosttest {

// "key value..." lines of a report; a repeated key keeps its last line.
inline std::map<std::string, std::string> Lines(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto sp = line.find(' ');
        if (sp != std::string::npos)
            out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
}

// The number after `word` in a line of words, -1 without it.
inline long Field(const std::string& line, const std::string& word)
{
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        if (w == word && in >> w)
            return std::atol(w.c_str());
    return -1;
}

// The host's count line of the end on `page` ("read" or "wrote").
inline std::string HostCounts(const std::string& log, const std::string& kind, const std::string& page)
{
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(kind + " " + page + " ", 0) == 0)
            return line;
    return std::string();
}

// Every count line of the host's log.
inline std::string AllHostCounts(const std::string& log)
{
    std::istringstream in(log);
    std::string line, out;
    while (std::getline(in, line))
        if ((line.rfind("read ", 0) == 0 || line.rfind("wrote ", 0) == 0) && line.find(" frames 0 ") == std::string::npos)
            out += line + "\n";
    return out;
}

class Road : public ::testing::Test {
protected:
    void StartHostAndPlayer(const std::vector<std::string>& player_args)
    {
        for (const char* left : {"/tmp/ready", "/tmp/first", "/tmp/summary.txt"})
            std::remove(left);
        host = StartLogged({"/opt/box/bin/shmhost", "/opt/box/config/shmhost.json"}, "/tmp/host.log");
        ASSERT_GT(host, 0);
        std::vector<std::string> argv = {SHMPLAYER_PROGRAM, "--name",    "PLAYER",         "--pair",
                                         "LOOP",            "--summary", "/tmp/summary.txt", "--ready",
                                         "/tmp/ready",      "--first", "/tmp/first", "--reply-timeout-ms", "500",
                                         "--reply-tries",   "30"};
        argv.insert(argv.end(), player_args.begin(), player_args.end());
        player = StartLogged(argv, "/tmp/player.log");
        ASSERT_GT(player, 0);
        OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
        testing::internal::CaptureStdout();
        loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
        writer = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop->get_distributor());
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(writer, nullptr) << out << ReadText("/tmp/host.log");
        ASSERT_TRUE(WaitFor([] { return !ReadText("/tmp/ready").empty(); }, 30)) << ReadText("/tmp/player.log");
    }

    // Sends frames of serial 0 until the player has one: the road is open.
    void OpenRoad()
    {
        ASSERT_TRUE(WaitFor(
            [this] {
                if (!ReadText("/tmp/first").empty())
                    return true;
                Send(0, 0, 1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return !ReadText("/tmp/first").empty();
            },
            30))
            << ReadText("/tmp/player.log");
    }

    // Frames sent, against every count of the three processes.
    long Accounted() const
    {
        const std::string source = HostCounts(host_log, "read", "shmLOOP_100_100");
        const std::string dest = HostCounts(host_log, "wrote", "shmPLAYER_100_100");
        auto at = [this](const char* key) { return std::atol(summary.at(key).c_str()); };
        return at("frames") + at("torn") + at("refused") + viewer_dropped + Field(source, "torn") +
               Field(source, "refused") + Field(source, "queued") + Field(source, "lost") + Field(dest, "dropped") +
               Field(dest, "queued");
    }

    // A video frame of the window's stream whose payload carries the pattern of its serial.
    void Send(int channel, uint32_t serial, uint32_t length)
    {
        vessant_test::TestFrame f = vessant_test::FrameWithPayload(channel, 0, length);
        f.frame.serial = serial;
        f.frame.codec_id = OXA_CODEC_H265;
        framepattern::Fill(f.bytes(), length, serial);
        ASSERT_EQ(f.hand_to(*writer), 1);
        ++sent;
    }

    // Waits for the player's report, stops the host and reads its counts.
    void Finish(double seconds)
    {
        EXPECT_EQ(Reap(player, seconds), 0) << ReadText("/tmp/player.log");
        player = -1;
        summary = Lines(ReadText("/tmp/summary.txt"));
        EXPECT_TRUE(WaitFor([this] { return writer->get_frame_queue()->size() == 0; }, 20));
        viewer_dropped = writer->get_dropped_frames();
        testing::internal::CaptureStdout();
        delete loop;
        loop = nullptr;
        testing::internal::GetCapturedStdout();
        kill(host, SIGTERM);
        EXPECT_EQ(Reap(host, 20), 0);
        host = -1;
        host_log = ReadText("/tmp/host.log");
    }

    void TearDown() override
    {
        if (loop) {
            testing::internal::CaptureStdout();
            delete loop;
            testing::internal::GetCapturedStdout();
        }
        if (player > 0)
            Reap(player, 1);
        if (host > 0) {
            kill(host, SIGTERM);
            Reap(host, 20);
        }
    }

    pid_t host = -1;
    pid_t player = -1;
    OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* loop = nullptr;
    OXA_SHM_Stream_Queue_Distributor* writer = nullptr;
    long sent = 0;
    long viewer_dropped = 0;
    std::map<std::string, std::string> summary;
    std::string host_log;
};

} // namespace hosttest
