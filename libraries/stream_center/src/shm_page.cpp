#include "shm_page.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

uint32_t* gen_word(void* addr, size_t at)
{
    return reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(addr) + at);
}

uint32_t load_gen(const void* addr, size_t at)
{
    return __atomic_load_n(gen_word(const_cast<void*>(addr), at), __ATOMIC_RELAXED);
}

void store_gen(void* addr, size_t at, uint32_t g) { __atomic_store_n(gen_word(addr, at), g, __ATOMIC_RELAXED); }

} // namespace

long shm_page_capacity(const void* addr, long mapped)
{
    if (!addr || mapped < static_cast<long>(SHM_FRAME_HEADER_SIZE))
        return -1;
    return mapped - static_cast<long>(SHM_FRAME_HEADER_SIZE);
}

long shm_page_capacity(const IPC_SHMEMORY* page)
{
    return page ? shm_page_capacity(page->get_addr(), page->get_length()) : -1;
}

ShmPageRead shm_page_read_header(const void* addr, long mapped, STREAM_FRAME_FORMAT& header)
{
    long capacity = shm_page_capacity(addr, mapped);
    if (capacity < 0)
        return ShmPageRead::unmapped;
    std::memcpy(&header, addr, SHM_FRAME_HEADER_SIZE);
    if (header.length > static_cast<unsigned long>(capacity))
        return ShmPageRead::bad_length;
    return ShmPageRead::ok;
}

bool shm_page_write(IPC_SHMEMORY* page, const STREAM_FRAME_FORMAT& frame, uint32_t generation)
{
    long capacity = shm_page_capacity(page);
    if (capacity < 0)
        return true; // nothing mapped: nothing to copy into
    if (frame.length > static_cast<unsigned long>(capacity)) {
        std::printf("Drop frame: length %u exceeds page size %ld\n", frame.length, capacity);
        return false;
    }
    unsigned char* addr = static_cast<unsigned char*>(page->get_addr());
    // The begin word is visible before any other byte of the new frame, the
    // end word only after all of them.
    store_gen(addr, SHM_PAGE_GEN_BEGIN, generation);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(addr, &frame, SHM_PAGE_GEN_BEGIN);
    if (frame.payload && frame.length > 0)
        std::memcpy(addr + SHM_FRAME_HEADER_SIZE, frame.payload, frame.length);
    std::atomic_thread_fence(std::memory_order_release);
    store_gen(addr, SHM_PAGE_GEN_END, generation);
    return true;
}

uint32_t shm_page_last_generation(const IPC_SHMEMORY* page)
{
    if (shm_page_capacity(page) < 0)
        return 0;
    return load_gen(page->get_addr(), SHM_PAGE_GEN_BEGIN);
}

uint32_t shm_page_gen_before_copy(const void* addr)
{
    uint32_t g = load_gen(addr, SHM_PAGE_GEN_END);
    std::atomic_thread_fence(std::memory_order_acquire);
    return g;
}

uint32_t shm_page_gen_after_copy(const void* addr)
{
    std::atomic_thread_fence(std::memory_order_acquire);
    return load_gen(addr, SHM_PAGE_GEN_BEGIN);
}

void shm_header_clear_generation(STREAM_FRAME_FORMAT& header)
{
    std::memset(reinterpret_cast<unsigned char*>(&header) + SHM_PAGE_GEN_BEGIN, 0,
                SHM_FRAME_HEADER_SIZE - SHM_PAGE_GEN_BEGIN);
}

void shm_open_sems(std::vector<SEM_CTRL*>& sems, const std::string& s0, const std::string& s1,
                   const std::string& s2, bool create)
{
    for (const std::string* name : {&s0, &s1, &s2}) {
        SEM_CTRL* sem = new SEM_CTRL(name->c_str(), create);
        if (create)
            sem->reset();
        sems.push_back(sem);
    }
}

void shm_close_sems(std::vector<SEM_CTRL*>& sems)
{
    for (SEM_CTRL* sem : sems)
        delete sem;
    sems.clear();
}

bool shm_sems_usable(const std::vector<SEM_CTRL*>& sems)
{
    if (sems.size() < 3)
        return false;
    for (const SEM_CTRL* sem : sems)
        if (!sem->get_sem())
            return false;
    return true;
}

IPC_SHMEMORY* shm_open_page(const std::string& name, bool writable)
{
    IPC_SHMEMORY* page = new IPC_SHMEMORY(name.c_str(), writable ? O_RDWR : 0);
    if (page->get_addr() && page->get_length() > 0)
        mlock(page->get_addr(), static_cast<size_t>(page->get_length()));
    return page;
}

namespace {

inline void cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

// With one CPU the other side cannot run while this one looks.
bool look_pays()
{
    static const bool many = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return many;
}

// Runnable threads of the whole machine (the fourth field of
// /proc/loadavg, "running/total"), -1 when unknown.
int runnable_threads()
{
    int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[128];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char* at = text;
    for (int field = 0; field < 3 && at; ++field) {
        at = std::strchr(at, ' ');
        if (at)
            ++at;
    }
    return at ? std::atoi(at) : -1;
}

// Far more runnable threads than CPUs: a look would take a CPU the other
// side (or any other thread) waits for. Read at most every 10 ms.
bool cpus_crowded()
{
    static const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    static std::atomic<int64_t> next_ns{0};
    static std::atomic<bool> crowded{false};
    const int64_t now = shm_now_ns();
    if (now >= next_ns.load(std::memory_order_relaxed)) {
        next_ns.store(now + 10000000, std::memory_order_relaxed);
        const int runnable = runnable_threads();
        crowded.store(runnable > 0 && runnable * 2 > cpus * 3, std::memory_order_relaxed);
    }
    return crowded.load(std::memory_order_relaxed);
}

} // namespace

int64_t shm_now_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

namespace {

// A gap this long between two looks at the clock: the thread lost its CPU.
constexpr int64_t kLookPreemptedNs = 50000;
// Looks lose their CPU now and then on any busy machine; this many of a
// window of looks mean the CPUs are taken, and looking stops for a while.
constexpr int kLookWindow = 16;
constexpr int kLookPreemptedInWindow = 2;
constexpr int kLookPausedTurns = 64;

} // namespace

int64_t shm_read_look_cap_ns(uint32_t length)
{
    return std::min<int64_t>(kShmLookMaxNs, std::max<int64_t>(20000, int64_t(length) / 4));
}

bool shm_look_for_post(SEM_CTRL* sem, SEM_LOOK& look, int64_t cap_ns)
{
    if (look.paused_turns > 0) {
        --look.paused_turns;
        return false;
    }
    if (look.budget_ns <= 0 || !sem || !sem->get_sem() || !look_pays() || cpus_crowded())
        return false;
    if (++look.looks > kLookWindow)
        look.looks = look.preempted = 0;
    int64_t at = shm_now_ns();
    const int64_t until = at + std::min(look.budget_ns, cap_ns);
    for (;;) {
        for (int i = 0; i < 64; ++i)
            cpu_relax();
        if (sem->try_wait())
            return true;
        const int64_t now = shm_now_ns();
        if (now - at > kLookPreemptedNs) {
            if (++look.preempted >= kLookPreemptedInWindow) {
                look.paused_turns = kLookPausedTurns;
                look.budget_ns = 0;
                look.looks = look.preempted = 0;
                return false;
            }
            at = now;
            continue;
        }
        if (now >= until)
            return false;
        at = now;
    }
}

void shm_learn_look(SEM_LOOK& look, int64_t began_ns, bool taken)
{
    if (look.paused_turns > 0)
        return;
    const int64_t waited = shm_now_ns() - began_ns;
    look.budget_ns = !taken || waited > kShmLookMaxNs ? 0 : std::min<int64_t>(kShmLookMaxNs, waited + waited / 2 + 5000);
}

void shm_start_thread(pthread_t& thread, void* (*fn)(void*), void* arg)
{
    if (pthread_create(&thread, nullptr, fn, arg) != 0)
        throw std::runtime_error("stream thread");
}
