// End-to-end frames through the stream center: a distributor "LOOP" in this
// process, the host's relay in a child process, a receiver "PLAYER" here.
// Run inside the sandbox:
//   tests/sandbox --box build/image/opt/box --bind $PWD -- build/hosts/shmhost/bench/shmhost_bench
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "vessant.h"
#include "vessant_test/frame_with_payload.h"

namespace {

// The names must match those Rig gives its clients. The benchmarks send on channels 0 to 8 and
// streams 0 and 1.
const char* kConfig = R"({
  "Stream": [{"index": 0, "page_size": 1048576}, {"index": 1, "page_size": 1048576}],
  "Distributor": [{"name": "LOOP", "channel": 9, "stream": [0, 1]}],
  "Receiver": [{"name": "PLAYER", "channel": 9, "stream": [0, 1]}]
})";

// The monotonic clock is not moved by changes to the wall time. Sending and receiving both happen
// in this process, so the two readings can be subtracted.
int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The host, the two clients and a reader thread that timestamps arrivals.
class Rig {
public:
    Rig()
    {
        std::ofstream("/tmp/bench_center.json") << kConfig;
        // Empties the buffer before the fork; otherwise the child would inherit pending text and
        // could write it a second time.
        std::fflush(stdout);
        m_host = fork();
        if (m_host == 0) {
            if (!std::freopen("/dev/null", "w", stdout))
                _exit(126);
            execl(SHMHOST_PROGRAM, SHMHOST_PROGRAM, "/tmp/bench_center.json", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the parent's exit
            // handlers in the child.
            _exit(127);
        }
        // Set before the clients are built: nothing here waits for the child, so the host may
        // still be starting when they are.
        OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 40);
        // The clients talk a lot on standard output.
        m_stdout = dup(1);
        if (!std::freopen("/dev/null", "w", stdout))
            return;
        m_player = new OXA_SHM_SINGLE_CLIENT_RECEIVER("PLAYER", "LOOP");
        m_loop = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
        m_writer = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(m_loop->get_distributor());
        m_reader = dynamic_cast<OXA_SHM_Stream_Queue_Receiver*>(m_player->get_receiver());
        // Flushes while descriptor 1 still points at /dev/null; text left in the buffer would
        // otherwise come out on the restored output, among the benchmark's results.
        std::fflush(stdout);
        dup2(m_stdout, 1);
        close(m_stdout);
        m_thread = std::thread([this] { Read(); });
    }

    ~Rig()
    {
        // The reader must be gone before the clients are deleted, because it uses m_reader,
        // obtained from m_player. It sees the flag only between calls to receive_frame_node, so
        // the join lasts until the current call returns.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        delete m_loop;
        delete m_player;
        // The host is stopped after both clients, so it is still there while they are torn down;
        // waitpid then collects the child.
        kill(m_host, SIGTERM);
        waitpid(m_host, nullptr, 0);
    }

    bool ok() const { return m_writer && m_reader; }

    // Sends one frame; the payload carries the send time.
    void Send(int channel, int stream, uint32_t serial, uint32_t length)
    {
        vessant_test::TestFrame f = vessant_test::FrameWithPayload(channel, stream, length);
        f.frame.serial = serial;
        f.frame.codec_id = OXA_CODEC_H264;
        // Fills the whole payload first; the send time then overwrites its first 8 bytes, so
        // length must be at least 8.
        std::memset(f.bytes(), serial & 0xff, length);
        // Read after the fill, so that writing 64 KiB of payload does not count as latency.
        int64_t now = NowNs();
        std::memcpy(f.bytes(), &now, sizeof(now));
        f.hand_to(*m_writer);
        // Raised after the hand-over, so the reader may count the frame first and sent - received
        // can briefly be -1.
        ++sent;
    }

    void WaitReceived(long count, double seconds = 5)
    {
        // The limit keeps a lost frame from holding the caller for ever; callers report the
        // shortfall as "lost". The loop yields instead of sleeping, so no sleep interval is added
        // to the measured time.
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (received < count && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }

    size_t Queued() { return static_cast<size_t>(m_writer->get_frame_queue()->size()); }

    std::vector<int64_t> TakeLatencies()
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::vector<int64_t> out;
        // The swap hands over the samples and leaves the list empty for the next run.
        out.swap(m_latencies);
        return out;
    }

    // Call it with no frame in flight: a late arrival would be counted in the new run.
    void Reset()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_latencies.clear();
        sent = 0;
        received = 0;
    }

    std::atomic<long> sent{0};
    std::atomic<long> received{0};

private:
    void Read()
    {
        while (!m_stop) {
            SHM_FRAME_NODE* node = m_reader->receive_frame_node();
            if (!node)
                continue;
            STREAM_FRAME_FORMAT f;
            node->get_frame(f);
            int64_t sent_at = 0;
            if (f.payload && f.length >= sizeof(sent_at))
                std::memcpy(&sent_at, f.payload, sizeof(sent_at));
            // Taken before the release and the lock, so neither adds to the figure.
            int64_t latency = NowNs() - sent_at;
            node->DecRef();
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_latencies.push_back(latency);
            }
            // Raised after the sample is stored: once WaitReceived has seen the full count,
            // TakeLatencies finds every sample.
            ++received;
        }
    }

    pid_t m_host = -1;
    int m_stdout = -1;

    OXA_SHM_SINGLE_CLIENT_RECEIVER* m_player = nullptr;
    OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* m_loop = nullptr;
    OXA_SHM_Stream_Queue_Distributor* m_writer = nullptr;
    OXA_SHM_Stream_Queue_Receiver* m_reader = nullptr;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int64_t> m_latencies;
    std::thread m_thread;
};

Rig& TheRig()
{
    // Built on the first call and shared by all the benchmarks. The library may call a benchmark
    // several times to settle its iteration count, and the host is not restarted for that.
    static Rig rig;
    return rig;
}

void Percentiles(benchmark::State& state, std::vector<int64_t> l)
{
    // With no samples, size() - 1 would wrap around and back() would be invalid; the latency
    // counters are then left out.
    if (l.empty())
        return;
    std::sort(l.begin(), l.end());
    // Picks a sample by rank, without interpolation, and turns nanoseconds into microseconds. With
    // 10 samples p50 is index 5, and p99 is index 9 (9.9 cut down), the largest.
    auto at = [&](double q) { return double(l[std::min(l.size() - 1, size_t(q * double(l.size())))]) / 1000.0; };
    state.counters["lat_p50_us"] = at(0.50);
    state.counters["lat_p99_us"] = at(0.99);
    state.counters["lat_max_us"] = double(l.back()) / 1000.0;
}

// One 64 KiB frame at a time: the time per iteration is the end-to-end latency.
void BM_OneFrameAtATime64K(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok()) {
        state.SkipWithError("no center");
        return;
    }
    rig.Reset();
    uint32_t serial = 0;
    for (auto _ : state) {
        rig.Send(0, 0, serial++, 64 * 1024);
        rig.WaitReceived(rig.sent);
    }
    state.counters["lost"] = double(rig.sent - rig.received);
    Percentiles(state, rig.TakeLatencies());
}
// Wall time is what counts, as part of the work is done in the host's process and the reader
// thread.
BENCHMARK(BM_OneFrameAtATime64K)->UseRealTime()->MinTime(2.0);

// 64 KiB frames as fast as the relay takes them, a few in flight.
void BM_Stream64K(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok()) {
        state.SkipWithError("no center");
        return;
    }
    rig.Reset();
    uint32_t serial = 0;
    const long window = state.range(0);
    for (auto _ : state) {
        // Holds back while window frames are on their way: with 4, the fifth is sent once one of
        // the first four has arrived.
        while (rig.sent - rig.received >= window)
            std::this_thread::yield();
        rig.Send(0, 0, serial++, 64 * 1024);
    }
    // Runs after the timed loop: the last few frames are counted in the rate, but the wait for
    // them is not timed.
    rig.WaitReceived(rig.sent);
    state.counters["frames_per_s"] = benchmark::Counter(double(rig.received), benchmark::Counter::kIsRate);
    state.counters["lost"] = double(rig.sent - rig.received);
    Percentiles(state, rig.TakeLatencies());
}
BENCHMARK(BM_Stream64K)->Arg(2)->Arg(4)->UseRealTime()->MinTime(2.0);

// Nine channels by two streams at 25 frames/s each (main 64 KiB, sub 16 KiB),
// evenly spread: what the camera viewer writes with nine windows.
void BM_Camera9x2(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok()) {
        state.SkipWithError("no center");
        return;
    }
    const int seconds = static_cast<int>(state.range(0));
    // 9 channels by 2 streams by 25 frames make 450 a second, so the 4-second run sends 1800.
    const int per_second = 9 * 2 * 25;
    for (auto _ : state) {
        rig.Reset();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < seconds * per_second; ++i) {
            // Each due time is reckoned from start, so one late frame does not shift the rest:
            // frame 1 is due at 2222 us, frame 450 at one second. The 64-bit product matters in
            // longer runs, as i * 1000000 passes the int range from i = 2148.
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(i) * 1000000 / per_second));
            // Frames 0 to 8 go to stream 0 of each channel, 9 to 17 to stream 1, then again. Each
            // pair thus gets one frame in 18, every 40 ms.
            int stream = (i / 9) % 2;
            rig.Send(i % 9, stream, static_cast<uint32_t>(i), stream ? 16 * 1024 : 64 * 1024);
        }
        rig.WaitReceived(rig.sent);
    }
    state.counters["sent"] = double(rig.sent);
    state.counters["lost"] = double(rig.sent - rig.received);
    // Divides by the planned length, not the measured one, so a run without loss shows 450.
    state.counters["frames_per_s"] = double(rig.received) / seconds;
    Percentiles(state, rig.TakeLatencies());
}
// One iteration is already the whole timed run, so the library must not repeat it to fill its
// minimum time.
BENCHMARK(BM_Camera9x2)->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
