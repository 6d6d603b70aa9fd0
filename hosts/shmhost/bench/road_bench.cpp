// The whole road of the camera viewer's frames in three processes: the
// viewer's video frame writer into the distributor "LOOP" here, the center's
// host with the box's page size in a child, and the player peer "PLAYER" in
// another child. Nine windows at 25 frames/s each, for a few seconds:
// frames/s delivered, loss, latency from the writer's call to the player's
// delivery, and the CPU time of all three processes per delivered frame.
// Run inside the sandbox:
//   tests/sandbox --box build/image/opt/box --bind $PWD -- build/hosts/shmhost/bench/shmhost_road_bench
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Camera_Stream_Writers.h"
#include "UserStreamDistributor.h"
#include "frame_pattern.h"
#include "vessant.h"

namespace {

// Forks the center and the player with their output in log files, waits for the player's ready
// file, then writes numbered frames round robin on a fixed clock. The player's exit ends the run,
// and its summary file brings back the delivered count, the latencies and its CPU time. Teardown
// order matters: the window contexts go before the distributor they share, and the host is stopped
// last so that its log holds the final counts.
const char* kConfig = R"({
  "Stream": [{"index": 0, "page_size": 4194304}, {"index": 1, "page_size": 4194304}],
  "Distributor": [{"name": "LOOP", "channel": 9, "stream": [0, 1]}],
  "Receiver": [{"name": "PLAYER", "channel": 9, "stream": [0, 1]}]
})";

// Flushing first keeps buffered output from being copied into the child and printed twice. The
// child leaves with _exit, 126 when the log can't be opened and 127 when execv fails, so the
// parent's exit handlers don't run there. A failed fork returns -1.
pid_t Start(const std::vector<std::string>& argv, const char* log)
{
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(log, "w", stdout) || !std::freopen(log, "a", stderr))
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// utime + stime of another process, in microseconds.
long ProcessCpuUs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name before this point may itself hold spaces or parentheses, so counting starts
    // after the last one. What follows is field 3, hence the loop from 3 to 15.
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::atol(f.c_str());
        if (i == 15)
            stime = std::atol(f.c_str());
    }
    // Clock ticks to microseconds: at 100 ticks a second, 250 ticks give 2500000.
    return (utime + stime) * 1000000 / sysconf(_SC_CLK_TCK);
}

long SelfCpuUs()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (long(u.ru_utime.tv_sec) + long(u.ru_stime.tv_sec)) * 1000000 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

std::map<std::string, std::string> ReadSummary(const char* path)
{
    std::map<std::string, std::string> out;
    std::ifstream in(path);
    std::string key, value;
    // The key ends at the first blank and getline keeps that blank, so substr(1) drops it: "frames
    // 2250" gives "2250". An absent file gives an empty map.
    while (in >> key && std::getline(in, value))
        out[key] = value.empty() ? value : value.substr(1);
    return out;
}

// 9 windows x 25 frames/s of state.range(0) bytes for state.range(1) seconds.
void BM_Road9x25(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const int seconds = static_cast<int>(state.range(1));
    const int windows = 9;
    const int per_second = windows * 25;
    const long total = long(seconds) * per_second;
    std::ofstream("/tmp/road_center.json") << kConfig;
    // A file left by an earlier run would end the ready wait at once or be read as this run's
    // result.
    std::remove("/tmp/road_ready");
    std::remove("/tmp/road_summary");
    pid_t host = Start({SHMHOST_PROGRAM, "/tmp/road_center.json"}, "/tmp/road_host.log");
    pid_t player = Start({SHMPLAYER_PROGRAM, "--name", "PLAYER", "--pair", "LOOP", "--frames", std::to_string(total),
                          "--seconds", std::to_string(seconds + 10), "--latency", "--ready", "/tmp/road_ready",
                          "--summary", "/tmp/road_summary", "--reply-timeout-ms", "500", "--reply-tries", "40"},
                         "/tmp/road_player.log");
    OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 40);
    int saved = dup(1);
    if (!std::freopen("/dev/null", "w", stdout))
        return;
    auto* loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    std::vector<UserStreamDistributor> ctx(windows);
    // Each window gets its own channel, 0 to 8, on the one distributor; kConfig sets nine channels
    // for it.
    for (int w = 0; w < windows; ++w)
        ctx[w].create_q_distributor(loop, w, 0);
    // Text still buffered must reach /dev/null before descriptor 1 goes back to the real output.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Waits at most about 30 seconds, 600 steps of 50 ms; the check below tells a timeout from
    // success.
    for (int i = 0; i < 600 && !Exists("/tmp/road_ready"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ctx[0].distributor || !Exists("/tmp/road_ready")) {
        state.SkipWithError("no center or no player");
    } else {
        std::vector<std::string> source(windows, std::string(size, 'x'));
        std::vector<tagVR_CODE_CALLBACK_INFO> info(windows);
        for (int w = 0; w < windows; ++w) {
            // info keeps raw pointers into source, so these strings must not be resized during the
            // run.
            info[w].data = reinterpret_cast<const uint8_t*>(&source[w][0]);
            info[w].length = static_cast<uint32_t>(size);
            info[w].header.biWidth = 3840;
            info[w].header.biHeight = 2160;
            info[w].header.biCompression = IPCamXFourCC('H', 'E', 'V', 'C');
        }
        long refused = 0;
        for (auto _ : state) {
            const long cpu_self = SelfCpuUs();
            const long cpu_host = ProcessCpuUs(host);
            auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < total; ++i) {
                // Due times count from the start, so delays and rounding don't add up: frame 1 is
                // due at 4444 us, and frame 9, window 0's next, at 40000 us.
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / per_second));
                int w = static_cast<int>(i % windows);
                info[w].serial = static_cast<uint32_t>(i);
                framepattern::Stamp(reinterpret_cast<unsigned char*>(&source[w][0]), size, info[w].serial);
                if (camera_video_stream_write(&ctx[w], &info[w], info[w].length, false) != 0)
                    ++refused;
            }
            int status = 0;
            waitpid(player, &status, 0);
            // The host is still alive and can be read from /proc. The player is already reaped, so
            // its CPU time has to come from its summary.
            const long cpu = SelfCpuUs() - cpu_self + ProcessCpuUs(host) - cpu_host;
            // Keeps the cleanup below from signalling a pid that is already reaped.
            player = -1;
            auto summary = ReadSummary("/tmp/road_summary");
            const double delivered = std::atof(summary["frames"].c_str());
            state.counters["sent"] = double(total - refused);
            state.counters["frames_per_s"] = delivered / seconds;
            // Refused writes count as lost too: 2250 due and 2240 delivered give 10 lost, at 224
            // frames/s.
            state.counters["lost"] = double(total) - delivered;
            state.counters["lat_p50_ms"] = std::atof(summary["lat_p50_us"].c_str()) / 1000.0;
            state.counters["lat_p99_ms"] = std::atof(summary["lat_p99_us"].c_str()) / 1000.0;
            // The player's whole run counts; its idle start costs little.
            const double player_cpu = std::atof(summary["cpu_us"].c_str());
            state.counters["cpu_us_per_frame"] = delivered > 0 ? (double(cpu) + player_cpu) / delivered : 0;
        }
    }
    if (player > 0) {
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
    }
    long viewer_written = 0, viewer_dropped = 0, viewer_late = 0;
    if (ctx[0].distributor) {
        viewer_written = ctx[0].distributor->get_written_frames();
        viewer_dropped = ctx[0].distributor->get_dropped_frames();
        viewer_late = ctx[0].distributor->get_late_reads();
    }
    saved = dup(1);
    if (std::freopen("/dev/null", "w", stdout)) {
        for (auto& c : ctx)
            c.release();
        delete loop;
        std::fflush(stdout);
        dup2(saved, 1);
    }
    close(saved);
    kill(host, SIGTERM);
    // The host prints its counts after SIGTERM, so the log is complete only once it has exited.
    waitpid(host, nullptr, 0);
    // The host's frame counts per stream end, and where frames were lost.
    std::ifstream log("/tmp/road_host.log");
    std::string line;
    while (std::getline(log, line))
        if (line.rfind("read ", 0) == 0 || line.rfind("wrote ", 0) == 0)
            std::fprintf(stderr, "  host: %s\n", line.c_str());
    std::fprintf(stderr, "  viewer: wrote %ld dropped %ld late_reads %ld\n", viewer_written, viewer_dropped,
                 viewer_late);
}
// One iteration only, since the body waits for the player's exit and starts no other. The frames
// of 1 and 2 MiB fit the 4 MiB page of kConfig.
BENCHMARK(BM_Road9x25)
    ->Args({1 << 20, 10})
    ->Args({2 << 20, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
