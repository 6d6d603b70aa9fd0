// Page layout helpers shared by the stream ends (internal).
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vessant/IPC_SHMEMORY.h"
#include "vessant/SEM_CTRL.h"
#include "vessant/SHM_Frame_Queue.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

enum class ShmPageRead { ok, unmapped, bad_length };

// Payload bytes a mapping of `mapped` bytes holds; -1 when it cannot even
// hold a header.
long shm_page_capacity(const void* addr, long mapped);
long shm_page_capacity(const IPC_SHMEMORY* page);

// Copies the header at the start of a page into `header` and checks its
// length word against the page: a length from another process is never
// trusted beyond the mapping.
ShmPageRead shm_page_read_header(const void* addr, long mapped, STREAM_FRAME_FORMAT& header);

// Writes header and payload between the two generation words (generation
// not 0); false (nothing written) when the length word exceeds the page.
bool shm_page_write(IPC_SHMEMORY* page, const STREAM_FRAME_FORMAT& frame, uint32_t generation);

// The generation a writer of the page goes on from: the last one written
// there, 0 without a mapped page.
uint32_t shm_page_last_generation(const IPC_SHMEMORY* page);
// The generation after g, skipping 0.
inline uint32_t shm_next_generation(uint32_t g) { return g + 1 == 0 ? 1 : g + 1; }

// A reader's two looks at the generation words: the end word before the
// copy, the begin word after it. The copy is whole when they are equal.
uint32_t shm_page_gen_before_copy(const void* addr);
uint32_t shm_page_gen_after_copy(const void* addr);
// Clears the generation words of a copied header (records carry 0 there).
void shm_header_clear_generation(STREAM_FRAME_FORMAT& header);

// Opens (create false) or creates and zeroes (create true) the three semaphores.
void shm_open_sems(std::vector<SEM_CTRL*>& sems, const std::string& s0, const std::string& s1,
                   const std::string& s2, bool create);
void shm_close_sems(std::vector<SEM_CTRL*>& sems);
bool shm_sems_usable(const std::vector<SEM_CTRL*>& sems);

// Opens a page by name, maps it and locks it in memory.
IPC_SHMEMORY* shm_open_page(const std::string& name, bool writable);

// How long one side of a page looks for the other side's post before it
// sleeps on the semaphore. A sleep costs a wake-up on both sides (the poster
// enters the kernel to wake, the sleeper waits to be scheduled); a look
// costs neither when the post comes within it. The look lasts up to twice
// as long as the other side's last turn took, when that was short; after a long or
// missed wait (an idle stream) the side sleeps at once. What looking costs
// is judged on the CPUs the thread may run on, never on the rest of the
// machine: with fewer than two of them (affinity, cgroup quota) nobody
// looks, and when another thread took this one's CPU since its last look,
// or a look lost its CPU, looking stops for a while: then the other side
// needs the CPU more.
constexpr int64_t kShmLookMaxNs = 500000;
int64_t shm_now_ns();
// Takes a post of sem within the look (at most cap_ns); false when none came.
bool shm_look_for_post(SEM_CTRL* sem, SEM_LOOK& look, int64_t cap_ns = kShmLookMaxNs);
// The longest look for the read of a frame of length bytes: a copy at 4
// bytes per ns, at least 20 us. A reader that was asleep adds its wake-up to
// what the writer saw last time; looking through that costs more CPU than
// the sleep saves.
int64_t shm_read_look_cap_ns(uint32_t length);
// Sets the next look after a wait that began at began_ns and ended now.
void shm_learn_look(SEM_LOOK& look, int64_t began_ns, bool taken);

// CPUs a thread allowed `allowed` CPUs may use side by side within a cgroup
// quota of quota_us per period_us (no quota when either is not above 0).
int shm_usable_cpus(int allowed, long quota_us, long period_us);

// The CPUs the calling thread may run on; none when the system does not say.
cpu_set_t shm_process_cpus();
// The CPU set of `cpu` alone, or `all` when cpu is negative.
cpu_set_t shm_cpu_set(int cpu, const cpu_set_t& all);
// The CPU of `all` that the road of the source page named `page` keeps to:
// the center's reader, relay and destination writers of that source, and
// the client's writer of the page, which computes it from the same name, so
// that their handshake wakes no other CPU. -1 when `all` is empty.
int shm_page_cpu(const cpu_set_t& all, const std::string& page);
// Keeps a started thread on `cpus`; false when the system refused.
bool shm_keep_thread_on(pthread_t thread, const cpu_set_t& cpus);
bool shm_thread_cpus(pthread_t thread, cpu_set_t& cpus);

// Which class a client's queue writer thread runs in. At a camera's pace
// it is woken for each frame soon after the frame was queued, and runs at
// nice -10: there a wake-up costs it about half what it costs in the
// real-time class. A step that finds frames waiting for it (more than
// kBacklog of one source queued, or the oldest queued longer than kLateNs
// ago: frames come faster than it writes them, or its turns come late on
// contended CPUs) puts it in the real-time class, whose wake-ups no thread
// of the normal class delays; kCalmFrames steps in a row without put it
// back. Frames of several cameras that came at once are one of each source:
// no backlog, however many cameras.
class Writer_Class {
public:
    static constexpr int64_t kLateNs = 2000000;
    static constexpr int kBacklog = 2;
    static constexpr int kCalmFrames = 64;
    // After a step that found at most `queued` frames of one source, the
    // oldest queued age_ns ago: whether the writer belongs in the real-time
    // class now.
    bool real_time_after(int64_t age_ns, int queued = 1);
    // The most frames of one source (channel and stream) among the first n
    // (at most kSourcesMax) of a batch: what real_time_after() takes as queued.
    static constexpr int kSourcesMax = 64;
    static int deepest_source(SHM_FRAME_NODE* const* batch, int n);
    bool real_time() const { return m_real_time; }

private:
    bool m_real_time = false;
    int m_calm = 0;
};

// Starts a thread; throws std::runtime_error when it cannot be set up.
void shm_start_thread(pthread_t& thread, void* (*fn)(void*), void* arg);
