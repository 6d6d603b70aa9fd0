// Frames through stream pages between processes, against plain memcpy.
// Creates shared memory and semaphores: run it inside tests/sandbox.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_streams.h"
#include "vessant.h"

namespace {

// Times frame delivery through stream pages between processes, with a plain memcpy and a
// single-threaded queue hand-off as baselines. The two multi-process benchmarks create their
// streams and map this block before forking, so the children inherit both. The parent writes
// frames in the timed loop while the readers count what arrives in their own slot of received. At
// the end the parent raises stop, reaps its children, and only then unmaps the block and removes
// the streams.
struct Shared {
    std::atomic<int> ready;
    std::atomic<int> stop;
    std::atomic<long> received[3];
};

Shared* MapShared()
{
    // MAP_SHARED lets parent and children see each other's writes after fork; a private mapping
    // would leave each process with its own flags and counters.
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Value-initialisation starts the flags and all three counters at zero.
    return new (p) Shared();
}

void UnmapShared(Shared* s) { munmap(s, sizeof(Shared)); }

void WaitChild(pid_t pid)
{
    int status;
    waitpid(pid, &status, 0);
}

// Reads frames from a page until told to stop.
int ReadLoop(const IPC_SHM_CTRL_INFO& info, int page, Shared* shared, int slot)
{
    OXA_SHM_Stream_Receiver r(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
    std::vector<unsigned char> buf(page);
    STREAM_FRAME_FORMAT f{};
    f.payload = buf.data();
    // The flag is looked at only between calls, so the loop ends once receive_frame has returned.
    while (!shared->stop)
        if (r.receive_frame(&f) == 1)
            ++shared->received[slot];
    return 0;
}

void BM_Memcpy(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> src(size, 0x5A), dst(size);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), size);
        // Together with ClobberMemory this makes the copied bytes count as used, so the compiler
        // cannot drop the memcpy.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// A camera thread's hand-off of one frame and the writer's release of it,
// in one thread: the payload copied into a pool buffer, a node made and
// queued, taken off and released.
void BM_QueueHandOff(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    std::vector<unsigned char> src(size, 0x5A);
    SHM_Frame_Queue queue;
    STREAM_FRAME_FORMAT frame{};
    frame.length = size;
    for (auto _ : state) {
        Frame_Payload copy = SHM_Frame_Buffer_Pool::take_payload(size);
        std::memcpy(copy.get(), src.data(), size);
        // The queue gets a raw pointer that copy has given up, which is why each iteration takes a
        // new payload.
        frame.payload = copy.release();
        queue.push_back(&frame);
        SHM_FRAME_NODE* node = queue.take_front();
        node->DecRef();
    }
}

// One writer process, one reader process, one page.
void BM_PageHop(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    SetBenchRoots();
    IPC_SHM_SRC_CTRL_INFO info(Shm_Stream_Transmission_Index("BENCH", 100, 100));
    CreateStream(info, size);
    Shared* shared = MapShared();
    // The stream must exist before this fork, because the child attaches to it straight away.
    pid_t reader = fork();
    if (reader == 0)
        _exit(ReadLoop(info, size, shared, 0));

    std::vector<unsigned char> payload(size, 0x3C);
    long written = 0, refused = 0;
    {
        // The inner scope destroys the distributor before stop is raised.
        OXA_SHM_Stream_Distributor w(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
        STREAM_FRAME_FORMAT f;
        for (auto _ : state) {
            Fill(f, payload.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(written));
            // A frame not taken is offered again unchanged, so written counts accepted frames
            // only, and each failed try adds one to no_reader.
            while (w.distribute_frame(&f) != 1)
                ++refused;
            ++written;
        }
    }
    // Must come before WaitChild: the reader leaves its loop only on this flag, and waitpid would
    // otherwise block.
    shared->stop = 1;
    WaitChild(reader);
    state.SetItemsProcessed(written);
    state.SetBytesProcessed(written * size);
    // The reader has exited by now, so its count is final.
    state.counters["received"] = static_cast<double>(shared->received[0]);
    state.counters["no_reader"] = static_cast<double>(refused);
    UnmapShared(shared);
    RemoveStream(info);
}

// A writer process, the center's queue relay in its own process, and three
// reader processes, each reading every frame.
void BM_RelayFanOut(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    SetBenchRoots();
    IPC_SHM_SRC_CTRL_INFO src(Shm_Stream_Transmission_Index("CAM_LOOP", 100, 100));
    std::vector<IPC_SHM_DST_CTRL_INFO> dst;
    for (const char* name : {"PLAYER", "RECODER", "REMOTE_LOOP"})
        dst.emplace_back(Shm_Stream_Transmission_Index(name, 100, 100));
    CreateStream(src, size);
    for (auto& d : dst)
        CreateStream(d, size);
    Shared* shared = MapShared();

    pid_t center = fork();
    if (center == 0) {
        {
            // _exit runs no destructors, so this scope does: the relay goes first, then the
            // distributors it points to, then the source.
            OXA_SHM_Stream_Queue_Receiver source(&src);
            std::vector<std::unique_ptr<OXA_SHM_Stream_Queue_Distributor>> ends;
            SHM_Stream_Queue_Transmission relay(&source);
            for (auto& d : dst) {
                // The relay keeps working with raw pointers; holding each distributor by
                // unique_ptr leaves its address unchanged when the vector grows.
                ends.emplace_back(new OXA_SHM_Stream_Queue_Distributor(&d));
                relay.insert_distributor(ends.back().get());
            }
            relay.run(func_queue_transmission_stream);
            // Raised only after run has returned with all three distributors inserted; the parent
            // forks no reader and writes no frame before that.
            shared->ready = 1;
            while (!shared->stop)
                usleep(10000);
        }
        _exit(0);
    }
    while (!shared->ready)
        usleep(1000);
    std::vector<pid_t> readers;
    for (int k = 0; k < 3; ++k) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(ReadLoop(dst[k], size, shared, k));
        readers.push_back(pid);
    }

    std::vector<unsigned char> payload(size, 0x3C);
    long written = 0;
    // The reader furthest behind sets the pace: counts of 9, 7 and 8 give 7.
    auto slowest = [&] {
        return std::min({shared->received[0].load(), shared->received[1].load(), shared->received[2].load()});
    };
    {
        OXA_SHM_Stream_Distributor w(src.shm_path, src.sem_path[0], src.sem_path[1], src.sem_path[2]);
        STREAM_FRAME_FORMAT f;
        for (auto _ : state) {
            // At most four frames in flight, so no destination queue grows.
            while (slowest() < written - 4)
                sched_yield();
            Fill(f, payload.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(written));
            while (w.distribute_frame(&f) != 1) {
            }
            ++written;
        }
        // Count a batch as done when every reader has it.
        while (slowest() < written)
            sched_yield();
    }
    shared->stop = 1;
    for (pid_t r : readers)
        WaitChild(r);
    WaitChild(center);
    // Counts each source frame once, not its three deliveries: 100 frames written are 100 items,
    // though the readers take in 300.
    state.SetItemsProcessed(written);
    state.SetBytesProcessed(written * size);
    UnmapShared(shared);
    RemoveStream(src);
    for (auto& d : dst)
        RemoveStream(d);
}

} // namespace

BENCHMARK(BM_Memcpy)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_QueueHandOff)->Arg(6 << 10)->Arg(64 << 10);
// Real time is used because much of the work runs in child processes, whose CPU time the parent's
// own clock would miss. Sizes are in bytes: 4 << 10 is 4096.
BENCHMARK(BM_PageHop)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RelayFanOut)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
