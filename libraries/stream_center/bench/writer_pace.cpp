// What the queue writer thread costs per frame at a camera's pace, beside
// the least a thread woken for each frame can cost: woken by a futex, one
// copy into a shared page, one post of a process-shared semaphore to a
// reader process, asleep again. Creates shared memory and semaphores: run
// it inside tests/sandbox.
//
//   vessant_writer_pace [--rounds 5] [--frames 250] [--fps 25] [--size 8192]
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_streams.h"
#include "oxa/thread_priority.h"
#include "vessant.h"

namespace {

struct Options {
    int rounds = 5;
    int frames = 250;
    int fps = 25;
    int size = 8192;
};

struct Figures {
    double woken_us;  // the writer (or woken) thread's CPU per frame
    double handoff_us; // the camera thread's CPU per hand-off call
};

// This thread's CPU time.
int64_t ThreadCpuNs()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t TaskRunNs(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
    return SchedstatRunNs(path);
}

pid_t TaskNamed(const char* name)
{
    DIR* d = opendir("/proc/self/task");
    pid_t found = 0;
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.')
            continue;
        std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        FILE* f = std::fopen(path.c_str(), "r");
        char comm[32] = {};
        if (f) {
            if (std::fgets(comm, sizeof comm, f))
                comm[strcspn(comm, "\n")] = '\0';
            std::fclose(f);
        }
        if (std::strcmp(comm, name) == 0)
            found = static_cast<pid_t>(std::atoi(e->d_name));
    }
    if (d)
        closedir(d);
    return found;
}

// Frames come at the camera's pace: absolute deadlines, no drift.
struct Pace {
    explicit Pace(int fps) : step_ns(1000000000 / fps) { clock_gettime(CLOCK_MONOTONIC, &next); }
    void wait()
    {
        next.tv_nsec += step_ns;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    long step_ns;
    timespec next;
};

// The viewer's path: the queue distributor and its writer thread, a page
// reader in a process of its own that copies every frame out.
Figures ProjectRound(const Options& o)
{
    SetBenchRoots();
    IPC_SHM_SRC_CTRL_INFO info(Shm_Stream_Transmission_Index("PACE", 100, 100));
    CreateStream(info, o.size);
    pid_t reader = fork();
    if (reader == 0) {
        OXA_SHM_Stream_Receiver r(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
        std::vector<unsigned char> buf(o.size);
        STREAM_FRAME_FORMAT f{};
        for (;;) {
            f.payload = buf.data();
            r.receive_frame(&f);
        }
    }
    std::vector<unsigned char> payload(o.size, 0x3C);
    Figures out{};
    {
        OXA_SHM_Stream_Queue_Distributor w(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
        STREAM_FRAME_FORMAT f;
        Pace pace(o.fps);
        // A second of frames first: the reader announces itself, the pool fills.
        for (int i = 0; i < o.fps; ++i) {
            pace.wait();
            Fill(f, payload.data(), static_cast<uint32_t>(o.size), static_cast<uint32_t>(i));
            w.distribute_frame(&f);
        }
        const pid_t writer = TaskNamed("shm_q_writer");
        const int64_t w0 = TaskRunNs(writer);
        int64_t handoff = 0;
        for (int i = 0; i < o.frames; ++i) {
            pace.wait();
            Fill(f, payload.data(), static_cast<uint32_t>(o.size), static_cast<uint32_t>(o.fps + i));
            const int64_t c0 = ThreadCpuNs();
            w.distribute_frame(&f);
            handoff += ThreadCpuNs() - c0;
        }
        pace.wait(); // the last frame's write is in
        out.woken_us = double(TaskRunNs(writer) - w0) / 1e3 / o.frames;
        out.handoff_us = double(handoff) / 1e3 / o.frames;
    }
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    RemoveStream(info);
    return out;
}

long Futex(std::atomic<int>* word, int op, int value)
{
    return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

// The least: a thread woken for each frame copies it into a shared page and
// posts a process-shared semaphore; the reader process waits on it, copies
// the frame out and posts back. No queue, no page header, no look.
Figures FloorRound(const Options& o)
{
    char written_name[64], read_name[64];
    std::snprintf(written_name, sizeof written_name, "/pace_floor_w_%d", static_cast<int>(getpid()));
    std::snprintf(read_name, sizeof read_name, "/pace_floor_r_%d", static_cast<int>(getpid()));
    sem_t* written = sem_open(written_name, O_CREAT | O_EXCL, 0600, 0);
    sem_t* read = sem_open(read_name, O_CREAT | O_EXCL, 0600, 0);
    if (written == SEM_FAILED || read == SEM_FAILED) {
        std::perror("sem_open");
        std::exit(1);
    }
    auto* page = static_cast<unsigned char*>(
        mmap(nullptr, o.size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    pid_t reader = fork();
    if (reader == 0) {
        std::vector<unsigned char> buf(o.size);
        for (;;) {
            sem_wait(written);
            std::memcpy(buf.data(), page, o.size);
            sem_post(read);
        }
    }
    std::vector<unsigned char> payload(o.size, 0x3C), handed(o.size);
    std::atomic<int> word{0};
    std::atomic<bool> stop{false};
    std::atomic<pid_t> tid{0};
    std::thread woken([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        oxa::RaiseThreadPriority();
        int seen = 0;
        while (!stop.load()) {
            while (word.load() == seen)
                Futex(&word, FUTEX_WAIT_PRIVATE, seen);
            seen = word.load();
            while (sem_trywait(read) == 0) {
            }
            std::memcpy(page, handed.data(), o.size);
            sem_post(written);
        }
    });
    while (!tid.load())
        sched_yield();
    Figures out{};
    Pace pace(o.fps);
    for (int i = 0; i < o.fps; ++i) {
        pace.wait();
        word.fetch_add(1);
        Futex(&word, FUTEX_WAKE_PRIVATE, 1);
    }
    const int64_t w0 = TaskRunNs(tid.load());
    int64_t handoff = 0;
    for (int i = 0; i < o.frames; ++i) {
        pace.wait();
        const int64_t c0 = ThreadCpuNs();
        std::memcpy(handed.data(), payload.data(), o.size); // the camera thread's copy
        word.fetch_add(1);
        Futex(&word, FUTEX_WAKE_PRIVATE, 1);
        handoff += ThreadCpuNs() - c0;
    }
    pace.wait();
    out.woken_us = double(TaskRunNs(tid.load()) - w0) / 1e3 / o.frames;
    out.handoff_us = double(handoff) / 1e3 / o.frames;
    stop = true;
    word.fetch_add(1);
    Futex(&word, FUTEX_WAKE_PRIVATE, 1);
    woken.join();
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    munmap(page, o.size);
    sem_close(written);
    sem_close(read);
    sem_unlink(written_name);
    sem_unlink(read_name);
    return out;
}

template <typename Of>
void Row(const char* name, const std::vector<Figures>& project, const std::vector<Figures>& floor, Of of)
{
    std::vector<double> p, f;
    for (const Figures& x : project)
        p.push_back(of(x));
    for (const Figures& x : floor)
        f.push_back(of(x));
    const double pm = Median(p), fm = Median(f);
    std::printf("%-22s %8.1f %8.1f  %8.1f %8.1f  %.2fx\n", name, Min(p), pm, Min(f), fm, fm > 0 ? pm / fm : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--rounds")
            o.rounds = std::max(1, v);
        else if (a == "--frames")
            o.frames = std::max(1, v);
        else if (a == "--fps")
            o.fps = std::max(1, v);
        else if (a == "--size")
            o.size = std::max(1, v);
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--frames N] [--fps N] [--size BYTES]\n", argv[0]);
            return 2;
        }
    }
    // Each round turns the order: the sides take turns being first.
    std::vector<Figures> project, floor;
    for (int r = 0; r < o.rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool ours = (r + k) % 2 == 0;
            const Figures f = ours ? ProjectRound(o) : FloorRound(o);
            std::fprintf(stderr, "round %d %s: woken thread %.1f us, hand-off %.1f us\n", r + 1,
                         ours ? "project" : "floor", f.woken_us, f.handoff_us);
            (ours ? project : floor).push_back(f);
        }
    }
    std::printf("# %d rounds of %d frames of %d bytes at %d frames/s; cells: min median (us per frame), "
                "project then floor; ratio: project median / floor median\n",
                o.rounds, o.frames, o.size, o.fps);
    Row("writer-thread-cpu", project, floor, [](const Figures& f) { return f.woken_us; });
    Row("hand-off-call-cpu", project, floor, [](const Figures& f) { return f.handoff_us; });
    Row("both-cpu", project, floor, [](const Figures& f) { return f.woken_us + f.handoff_us; });
    return 0;
}
