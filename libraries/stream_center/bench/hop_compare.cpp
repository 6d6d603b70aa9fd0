// Side by side: one page hop against GStreamer's shmsink/shmsrc with a
// copying reader (gst_shm_hop), in interleaved rounds, and frames at 1080
// frames/s across nine windows through the center's relay, with and without
// CPU and memory hogs. Creates shared memory and semaphores: run it inside
// tests/sandbox (see the README of this folder). Prints one line per row:
//   row  project-min project-median  anchor-min anchor-median  ratio
// Hop rows are microseconds per frame, of wall time (-us) and of the CPU
// both processes used (-cpu-us) (ratio = anchor median / project median:
// above 1 the project is ahead); load rows count lost and torn frames.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../src/shm_page.h"
#include "bench_streams.h"
#include "oxa/thread_priority.h"
#include "vessant.h"
#include "vessant_test/frame_with_payload.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Shared {
    std::atomic<int> ready;
    std::atomic<int> stop;
    std::atomic<long> received;
    std::atomic<long> torn;
    std::atomic<long> bad;
    std::atomic<int64_t> first_ns;
    std::atomic<int64_t> last_ns;
    // CPU of the writer and the reader process together, at the first frame
    // read and at the last.
    std::atomic<int64_t> first_cpu_ns;
    std::atomic<int64_t> last_cpu_ns;
    std::atomic<long> center_dropped;
};

// On-CPU nanoseconds of every thread of a process (schedstat).
int64_t ProcessCpuNs(pid_t pid)
{
    int64_t sum = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            sum += SchedstatRunNs((dir + "/" + e->d_name + "/schedstat").c_str());
        }
        closedir(d);
    }
    return sum;
}

// The CPUs this program may run on: hogs load these, not every CPU the
// machine has.
int UsableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
}

// Microseconds per frame: wall time from the first frame read to the last,
// and the CPU both processes used over it.
struct HopTimes {
    double wall_us = 0;
    double cpu_us = 0;
};

Shared* MapShared()
{
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return new (p) Shared();
}

// Waits up to two seconds for a post of sem; false when none came.
bool WaitTwoSeconds(sem_t* sem)
{
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    while (sem_timedwait(sem, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The reader's figures: the time and the CPU of both processes (the reader
// and its parent, the writer) at its first frame read and after its last.
void CountRead(Shared* sh, long got)
{
    if (got == 1) {
        sh->first_ns = NowNs();
        sh->first_cpu_ns = ProcessCpuNs(getpid()) + ProcessCpuNs(getppid());
    }
    sh->received = got;
}

void EndReads(Shared* sh)
{
    sh->last_ns = NowNs();
    sh->last_cpu_ns = ProcessCpuNs(getpid()) + ProcessCpuNs(getppid());
}

// Per frame, from the first frame read to the last.
HopTimes HopFigures(const Shared* sh)
{
    HopTimes t;
    if (sh->received > 1) {
        t.wall_us = double(sh->last_ns - sh->first_ns) / 1000.0 / double(sh->received - 1);
        t.cpu_us = double(sh->last_cpu_ns - sh->first_cpu_ns) / 1000.0 / double(sh->received - 1);
    }
    return t;
}

void Quiet()
{
    if (!std::freopen("/dev/null", "w", stdout))
        _exit(126);
}

int Reap(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Payload bytes that tell the frame they belong to: serial in the first
// four, a byte of it everywhere else.
void Stamp(unsigned char* p, uint32_t length, uint32_t serial)
{
    if (length < 4)
        return;
    std::memcpy(p, &serial, 4);
    std::memset(p + 4, int(serial & 0xff), length - 4);
}

bool Whole(const unsigned char* p, uint32_t length, uint32_t serial)
{
    if (length < 4)
        return true;
    uint32_t s;
    std::memcpy(&s, p, 4);
    const unsigned char b = static_cast<unsigned char>(serial & 0xff);
    return s == serial && p[4] == b && p[length / 2] == b && p[length - 1] == b;
}

// ---- one page hop ----

struct HopUse {
    Shared* shared;
    int64_t sum;
};

void UseInPlace(const STREAM_FRAME_FORMAT& f, void* arg)
{
    // What a reader that sends or parses the frame at once touches of it.
    auto* use = static_cast<HopUse*>(arg);
    if (f.payload && f.length)
        use->sum += f.payload[0] + f.payload[f.length - 1];
}

// Frames handed to the queue writer and not yet taken to its page: the
// writer thread frees a slot as it takes a frame to write.
sem_t g_queue_slots;
void FreeQueueSlot(const SHM_Stream_Distributor*, const STREAM_FRAME_FORMAT&) { sem_post(&g_queue_slots); }

// The camera road's writer: each frame handed off to the queue distributor,
// whose writer thread writes the page. At most kInFlight frames wait in its
// queue, as the anchor's appsrc blocks at four frames; the payloads are pool
// buffers handed over uncopied, as the anchor wraps its buffer.
void QueueWrites(const IPC_SHM_CTRL_INFO& info, int size, long frames, Shared* sh)
{
    constexpr unsigned kInFlight = 4;
    sem_init(&g_queue_slots, 0, kInFlight);
    SHM_Stream_Distributor::set_write_hook(FreeQueueSlot);
    {
        OXA_SHM_Stream_Queue_Distributor w(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
        for (long i = 0; i < frames && !sh->stop; ++i) {
            if (!WaitTwoSeconds(&g_queue_slots))
                continue; // a frame the writer dropped frees no slot
            vessant_test::TestFrame f = vessant_test::FrameWithPayload(100, 100, static_cast<uint32_t>(size));
            f.frame.serial = static_cast<uint32_t>(i);
            f.frame.codec_id = OXA_CODEC_H264;
            f.hand_to(w);
        }
        while (w.get_frame_queue()->size() > 0 && !sh->stop)
            usleep(1000);
    }
    SHM_Stream_Distributor::set_write_hook(nullptr);
    sem_destroy(&g_queue_slots);
}

// One page hop: a writer process and a reader process, the time from the
// first frame read to the last. queue: the writer hands its frames to a
// queue distributor, whose writer thread writes them; else the direct
// distributor writes them on the caller's thread.
HopTimes PageHop(int size, long frames, bool in_place, bool queue)
{
    IPC_SHM_SRC_CTRL_INFO info(Shm_Stream_Transmission_Index("HOP", 100, 100));
    CreateStream(info, size);
    Shared* sh = MapShared();
    std::fflush(stdout);
    pid_t reader = fork();
    if (reader == 0) {
        Quiet();
        OXA_SHM_Stream_Receiver r(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
        std::vector<unsigned char> buf(size);
        STREAM_FRAME_FORMAT f{};
        f.payload = buf.data();
        HopUse use{sh, 0};
        long got = 0;
        sh->ready = 1;
        while (got < frames && !sh->stop) {
            int rc = in_place ? r.receive_frame_in_place(UseInPlace, &use) : r.receive_frame(&f);
            if (rc != 1)
                continue;
            CountRead(sh, ++got);
        }
        EndReads(sh);
        _exit(use.sum == 1 ? 1 : 0);
    }
    while (!sh->ready)
        usleep(1000);
    std::vector<unsigned char> payload(size, 0x3c);
    if (queue) {
        int saved = dup(1);
        Quiet();
        QueueWrites(info, size, frames, sh);
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    } else {
        int saved = dup(1);
        Quiet();
        OXA_SHM_Stream_Distributor w(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
        STREAM_FRAME_FORMAT f;
        for (long i = 0; i < frames && !sh->stop; ++i) {
            std::memset(&f, 0, 128);
            f.channel = 100;
            f.stream = 100;
            f.length = static_cast<uint32_t>(size);
            f.serial = static_cast<uint32_t>(i);
            f.codec_id = OXA_CODEC_H264;
            f.payload = payload.data();
            while (w.distribute_frame(&f) != 1 && !sh->stop) {
            }
        }
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    Reap(reader);
    const HopTimes t = HopFigures(sh);
    munmap(sh, sizeof(Shared));
    RemoveStream(info);
    return t;
}

// The least a hop with a copying reader costs under the page protocol: the
// writer's copy into the page (as the stream ends write it) and the
// reader's copy out of it, one after the other, as the handshake orders
// them; one thread, no posts.
HopTimes TwoCopies(int size, long frames)
{
    IPC_SHM_SRC_CTRL_INFO info(Shm_Stream_Transmission_Index("TWO", 100, 100));
    CreateStream(info, size);
    HopTimes t;
    {
        IPC_SHMEMORY page(info.shm_path.c_str(), O_RDWR);
        std::vector<unsigned char> payload(size, 0x3c), out(size);
        STREAM_FRAME_FORMAT f;
        const int64_t t0 = NowNs();
        for (long i = 0; i < frames; ++i) {
            Fill(f, payload.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(i));
            shm_page_write(&page, f, static_cast<uint32_t>(i + 1));
            std::memcpy(out.data(), static_cast<unsigned char*>(page.get_addr()) + SHM_FRAME_HEADER_SIZE, size);
        }
        t.wall_us = t.cpu_us = double(NowNs() - t0) / 1000.0 / double(frames);
    }
    RemoveStream(info);
    return t;
}

// The least a queue-copy hop costs under the page protocol, beside load as
// well as quiet: the caller hands each frame, uncopied, to one writer thread
// (at most four in flight, as QueueWrites); the writer waits for the
// reader's read of the last frame and for receiver present, writes the
// frame into the page as the stream ends write it (shm_page_write) and posts
// frame written; the reader process posts receiver present, waits for frame
// written, copies the frame out and posts frame read. The protocol's three
// semaphores, a wake-up of each side per frame in series, and nothing else:
// no queue, no distributor, no receiver's checks.
HopTimes HandshakeFloor(int size, long frames)
{
    struct Sems {
        sem_t written;
        sem_t read;
        sem_t present;
    };
    HopTimes t;
    void* m = mmap(nullptr, sizeof(Sems), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return t;
    Sems* sems = static_cast<Sems*>(m);
    sem_init(&sems->written, 1, 0);
    sem_init(&sems->read, 1, 1);
    sem_init(&sems->present, 1, 0);
    IPC_SHM_SRC_CTRL_INFO info(Shm_Stream_Transmission_Index("HSK", 100, 100));
    CreateStream(info, size);
    IPC_SHMEMORY page(info.shm_path.c_str(), O_RDWR);
    const unsigned char* frame_bytes = static_cast<unsigned char*>(page.get_addr()) + SHM_FRAME_HEADER_SIZE;
    Shared* sh = MapShared();
    auto wait = [sh](sem_t* sem) {
        if (WaitTwoSeconds(sem))
            return true;
        sh->stop = 1;
        return false;
    };
    // A post only when the value is 0, as the page's ends post.
    auto post = [](sem_t* sem) {
        int value = 0;
        if (sem_getvalue(sem, &value) == 0 && value == 0)
            sem_post(sem);
    };
    std::fflush(stdout);
    pid_t reader = fork();
    if (reader == 0) {
        std::vector<unsigned char> out(size);
        long got = 0;
        while (got < frames && !sh->stop) {
            post(&sems->present);
            if (!wait(&sems->written))
                break;
            std::memcpy(out.data(), frame_bytes, size_t(size));
            post(&sems->read);
            CountRead(sh, ++got);
        }
        EndReads(sh);
        _exit(out[0] == 0x3c ? 0 : 1);
    }
    sem_t queued, slots;
    sem_init(&queued, 0, 0);
    sem_init(&slots, 0, 4);
    std::vector<unsigned char> payload(size, 0x3c);
    std::thread writer([&] {
        STREAM_FRAME_FORMAT f;
        for (long i = 0; i < frames && wait(&queued) && wait(&sems->read) && wait(&sems->present); ++i) {
            Fill(f, payload.data(), static_cast<uint32_t>(size), static_cast<uint32_t>(i));
            shm_page_write(&page, f, static_cast<uint32_t>(i + 1));
            post(&sems->written);
            sem_post(&slots);
        }
        // Alive until the reader has taken its last figures: a thread that
        // ended leaves the process's task list, and its time with it.
        while (sh->last_cpu_ns == 0 && !sh->stop)
            usleep(1000);
    });
    for (long i = 0; i < frames && wait(&slots); ++i)
        sem_post(&queued);
    writer.join();
    Reap(reader);
    t = HopFigures(sh);
    sem_destroy(&queued);
    sem_destroy(&slots);
    sem_destroy(&sems->written);
    sem_destroy(&sems->read);
    sem_destroy(&sems->present);
    munmap(sh, sizeof(Shared));
    munmap(m, sizeof(Sems));
    RemoveStream(info);
    return t;
}

// The anchor's hop; its reader copies each buffer out, or only touches it
// in place as the project's in-place reader does.
HopTimes GstHop(const std::string& program, int size, long frames, bool in_place)
{
    std::string cmd = program + " " + std::to_string(size) + " " + std::to_string(frames) +
                      (in_place ? " inplace" : " copy") + " 2>/dev/null";
    HopTimes t;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return t;
    char line[256] = {0};
    if (std::fgets(line, sizeof line, p)) {
        char name[64];
        long s, f, got;
        double us = 0, cpu = 0;
        if (std::sscanf(line, "%63s %ld %ld %lf %ld %lf", name, &s, &f, &us, &got, &cpu) == 6 && got == frames) {
            t.wall_us = us;
            t.cpu_us = cpu;
        }
    }
    pclose(p);
    return t;
}

// ---- 1080 frames/s across nine windows through the center ----

void ConsumeFrame(Shared* sh, const STREAM_FRAME_FORMAT& f)
{
    if (!Whole(f.payload, f.length, f.serial))
        ++sh->bad;
    ++sh->received;
}

void UseLoadFrame(const STREAM_FRAME_FORMAT& f, void* arg) { ConsumeFrame(static_cast<Shared*>(arg), f); }

struct LoadResult {
    long sent = 0;
    long lost = 0;
    long torn = 0;
    long viewer_dropped = 0; // by the viewer's distributor
    long center_dropped = 0; // by the center's destination end
};

std::vector<pid_t> StartHogs(int cpu, int memory)
{
    std::vector<pid_t> hogs;
    for (int i = 0; i < cpu + memory; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            if (i < cpu) {
                volatile unsigned long x = 0;
                for (;;)
                    x = x + 1;
            }
            const size_t big = 64u << 20;
            std::vector<unsigned char> a(big, 1), b(big, 2);
            for (;;) {
                std::memcpy(b.data(), a.data(), big);
                std::memcpy(a.data(), b.data(), big);
            }
        }
        hogs.push_back(pid);
    }
    return hogs;
}

void StopHogs(std::vector<pid_t>& hogs)
{
    for (pid_t p : hogs)
        kill(p, SIGKILL);
    for (pid_t p : hogs)
        Reap(p);
    hogs.clear();
}

// The viewer's queue distributor writes nine windows round robin at 1080
// frames/s into "LOOP"; the center's queue receiver, queue relay and queue
// distributor (as the manager builds them) run in a child; a reader process
// on "PLAYER" reads every frame (in place, or through a queue receiver as
// the player peer does) and checks each payload.
LoadResult NineWindows(int size, int seconds, bool hogs, bool in_place)
{
    const int page = 1 << 20;
    IPC_SHM_SRC_CTRL_INFO src(Shm_Stream_Transmission_Index("LOOP", 100, 100));
    IPC_SHM_DST_CTRL_INFO dst(Shm_Stream_Transmission_Index("PLAYER", 100, 100));
    CreateStream(src, page);
    CreateStream(dst, page);
    Shared* sh = MapShared();
    std::fflush(stdout);
    pid_t center = fork();
    if (center == 0) {
        Quiet();
        OXA_SHM_Stream_Queue_Receiver source(&src);
        OXA_SHM_Stream_Queue_Distributor end(&dst);
        SHM_Stream_Queue_Transmission relay(&source);
        relay.insert_distributor(&end);
        relay.run(func_queue_transmission_stream);
        ++sh->ready;
        while (!sh->stop) {
            sh->center_dropped = end.get_dropped_frames() + relay.get_lost_frames();
            usleep(10000);
        }
        _exit(0);
    }
    // The center creates the semaphores anew: open them after it.
    while (sh->ready < 1)
        usleep(1000);
    pid_t reader = fork();
    if (reader == 0) {
        Quiet();
        if (in_place) {
            // An in-place reader reads on its caller's thread: this caller
            // gives it what the library's stream threads ask for.
            oxa::RaiseThreadPriority();
            OXA_SHM_Stream_Receiver r(dst.shm_path, dst.sem_path[0], dst.sem_path[1], dst.sem_path[2]);
            ++sh->ready;
            while (!sh->stop)
                r.receive_frame_in_place(UseLoadFrame, sh);
            sh->torn = r.get_torn_frames();
        } else {
            OXA_SHM_Stream_Queue_Receiver r(dst.shm_path, dst.sem_path[0], dst.sem_path[1], dst.sem_path[2]);
            ++sh->ready;
            while (!sh->stop) {
                SHM_FRAME_NODE* node = r.receive_frame_node();
                if (!node)
                    continue;
                STREAM_FRAME_FORMAT f;
                node->get_frame(f);
                ConsumeFrame(sh, f);
                node->DecRef();
            }
            sh->torn = r.get_torn_frames();
        }
        _exit(0);
    }
    while (sh->ready < 2)
        usleep(1000);
    std::vector<pid_t> hog_pids;
    if (hogs)
        hog_pids = StartHogs(UsableCpus(), 2);
    LoadResult result;
    {
        int saved = dup(1);
        Quiet();
        OXA_SHM_Stream_Queue_Distributor w(src.shm_path, src.sem_path[0], src.sem_path[1], src.sem_path[2]);
        usleep(100000);
        std::vector<std::vector<unsigned char>> source(9, std::vector<unsigned char>(size));
        const int per_second = 1080;
        const long total = long(seconds) * per_second;
        auto start = Clock::now();
        for (long i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / per_second));
            vessant_test::TestFrame f = vessant_test::FrameWithPayload(static_cast<int>(i % 9), 0,
                                                                      static_cast<uint32_t>(size));
            f.frame.serial = static_cast<uint32_t>(i);
            f.frame.codec_id = OXA_CODEC_H264;
            Stamp(f.bytes(), f.frame.length, f.frame.serial);
            if (f.hand_to(w) == 1)
                ++result.sent;
        }
        // Everything written reaches the reader within a second or not at all.
        for (int i = 0; i < 200 && sh->received < result.sent; ++i)
            usleep(10000);
        result.viewer_dropped = w.get_dropped_frames();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    StopHogs(hog_pids);
    sh->stop = 1;
    Reap(reader);
    Reap(center);
    result.lost = result.sent - sh->received;
    result.center_dropped = sh->center_dropped;
    result.torn = sh->torn + sh->bad;
    munmap(sh, sizeof(Shared));
    RemoveStream(src);
    RemoveStream(dst);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    int load_runs = 3;
    int seconds = 5;
    std::string gst = GST_SHM_HOP_PROGRAM;
    bool hop = true, load = true;
    std::string only; // hop rows whose name holds this text
    std::string skip; // and not this one
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (a == "--load-runs" && i + 1 < argc)
            load_runs = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (a == "--gst" && i + 1 < argc)
            gst = argv[++i];
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--skip" && i + 1 < argc)
            skip = argv[++i];
        else if (a == "--hop-only")
            load = false;
        else if (a == "--load-only")
            hop = false;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--load-runs N] [--seconds S] [--gst PATH] [--only TEXT] [--skip TEXT] [--hop-only|--load-only]\n",
                         argv[0]);
            return 2;
        }
    }
    IPC_SHMEMORY::set_root_path("/dev/shm");
    IPC_SHM_CTRL_INFO::set_shm_root_path("shm");
    std::printf("%-28s %12s %12s %12s %12s %7s\n", "row", "project-min", "project-med", "anchor-min", "anchor-med",
                "ratio");
    if (hop) {
        struct Row {
            std::string name;
            int size;
            long frames;
            bool in_place;
            bool queue;
            bool hogs;
            std::vector<HopTimes> project, anchor, floor;
            // The queue writer's rows get the handshake's floor beside them;
            // a direct writer's 4 MiB copying rows the protocol's two copies
            // in series.
            bool handshake_floored() const { return queue; }
            bool two_copies_floored() const { return !queue && size >= (4 << 20) && !in_place; }
        };
        std::vector<Row> rows;
        // Frames per round: 4000 of 64 KiB, 1000 of 1 MiB and of 4 MiB;
        // the anchor moves the same frames.
        struct Size {
            const char* name;
            int bytes;
            long frames;
        };
        for (bool hogs : {false, true})
            for (const Size& size : {Size{"64K", 64 << 10, 4000}, Size{"1M", 1 << 20, 1000}, Size{"4M", 4 << 20, 1000}})
                // The direct writer with a copying and an in-place reader, and
                // the queue writer (the camera road's) with a copying one.
                for (int kind = 0; kind < 3; ++kind) {
                    const bool in_place = kind == 1, queue = kind == 2;
                    std::string name = std::string("hop-") + size.name +
                                       (queue ? "-queue-copy" : in_place ? "-inplace" : "-copy") + (hogs ? "-hogs" : "");
                    if (name.find(only) != std::string::npos && (skip.empty() || name.find(skip) == std::string::npos))
                        rows.push_back(Row{name, size.bytes, size.frames, in_place, queue, hogs, {}, {}, {}});
                }
        if (access(gst.c_str(), X_OK) != 0)
            std::printf("(no anchor: %s is not built; GStreamer's development files were missing)\n", gst.c_str());
        const int cpus = UsableCpus();
        for (int r = 0; r < rounds; ++r)
            for (Row& row : rows) {
                std::vector<pid_t> hog_pids;
                if (row.hogs)
                    hog_pids = StartHogs(cpus, 2);
                // Anchor and project back to back, the order turned each round.
                if (r % 2 == 0) {
                    row.anchor.push_back(GstHop(gst, row.size, row.frames, row.in_place));
                    row.project.push_back(PageHop(row.size, row.frames, row.in_place, row.queue));
                } else {
                    row.project.push_back(PageHop(row.size, row.frames, row.in_place, row.queue));
                    row.anchor.push_back(GstHop(gst, row.size, row.frames, row.in_place));
                }
                if (row.handshake_floored())
                    row.floor.push_back(HandshakeFloor(row.size, row.frames));
                else if (row.two_copies_floored())
                    row.floor.push_back(TwoCopies(row.size, row.frames));
                StopHogs(hog_pids);
            }
        // Wall time per frame, and beside it the CPU both processes used per
        // frame: a side that spins for the other shows in the second. Each
        // row states its goal; a queue writer's row and a 4 MiB row with a
        // copying reader get their floor beside them.
        // In brackets, the median of each round's own ratio: each side set
        // against the other run beside it, steadier while the load changes.
        auto line = [](const std::string& name, const char* label, const std::vector<double>& project,
                       const std::vector<double>& anchor) {
            const double pm = Median(project), am = Median(anchor);
            std::vector<double> ratios;
            for (size_t i = 0; i < project.size() && i < anchor.size(); ++i)
                if (project[i] > 0)
                    ratios.push_back(anchor[i] / project[i]);
            std::printf("%-28s (%s) %12.2f %12.2f %12.2f %12.2f %7.2f [%.2fx]\n", name.c_str(), label, Min(project), pm,
                        Min(anchor), am, pm > 0 ? am / pm : 0.0, Median(ratios));
            std::fflush(stdout);
        };
        for (Row& row : rows)
            for (bool cpu : {false, true}) {
                std::vector<double> project, anchor, floor;
                for (const HopTimes& t : row.project)
                    project.push_back(cpu ? t.cpu_us : t.wall_us);
                for (const HopTimes& t : row.anchor)
                    anchor.push_back(cpu ? t.cpu_us : t.wall_us);
                for (const HopTimes& t : row.floor)
                    floor.push_back(cpu ? t.cpu_us : t.wall_us);
                const std::string name = row.name + (cpu ? "-cpu-us" : "-us");
                if (row.handshake_floored()) {
                    line(name, "goal >= 1.0x; its floor, the page protocol's handshake, is the next row", project,
                         anchor);
                    line(row.name + (cpu ? "-floor-cpu-us" : "-floor-us"),
                         "goal -; the protocol's floor: its three semaphores, one writer thread's page write and "
                         "one reader's copy out, in series, beside the anchor",
                         floor, anchor);
                    line(row.name + (cpu ? "-over-floor-cpu-us" : "-over-floor-us"),
                         "goal -; the row beside its floor, ratio floor / row", project, floor);
                } else if (row.two_copies_floored() && !cpu) {
                    line(name,
                         "goal >= 1.0x; the page protocol's writer copy and reader copy in series, which the "
                         "anchor's ring overlaps: its floor is the next row",
                         project, anchor);
                    line(row.name + "-floor-us",
                         "goal -; the protocol's floor: one writer's copy into the page and one reader's copy "
                         "out, in series, beside the anchor",
                         floor, anchor);
                } else {
                    line(name, "goal >= 1.0x", project, anchor);
                }
            }
    }
    if (load) {
        for (bool in_place : {false, true})
            for (bool hogs : {false, true}) {
                std::vector<long> lost, torn;
                long sent = 0, viewer_dropped = 0, center_dropped = 0;
                for (int r = 0; r < load_runs; ++r) {
                    LoadResult res = NineWindows(64 << 10, seconds, hogs, in_place);
                    lost.push_back(res.lost);
                    torn.push_back(res.torn);
                    sent += res.sent;
                    viewer_dropped += res.viewer_dropped;
                    center_dropped += res.center_dropped;
                }
                std::string name = std::string("9win-1080fps") + (in_place ? "-inplace" : "-queue") +
                                   (hogs ? "-hogs" : "");
                long runs_lost = std::count_if(lost.begin(), lost.end(), [](long l) { return l > 0; });
                long torn_total = 0;
                for (long t : torn)
                    torn_total += t;
                std::printf("%-24s lost min %ld median %ld max %ld (runs with loss %ld of %d, %ld sent; dropped "
                            "by the viewer's end %ld, the center's %ld)  torn %ld\n",
                            name.c_str(), Min(lost), Median(lost), *std::max_element(lost.begin(), lost.end()),
                            runs_lost, load_runs, sent, viewer_dropped, center_dropped, torn_total);
                std::fflush(stdout);
            }
    }
    return 0;
}
