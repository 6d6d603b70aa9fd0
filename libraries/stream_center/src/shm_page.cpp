#include "shm_page.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// From this many payload bytes on, the copy into the page streams past the
// caches. The page's lines sit in the reader's cache from its last copy,
// and ordinary stores first fetch each line back (read for ownership) only
// to overwrite it whole: at 1 MiB that made the writer's copy several times
// dearer than the reader's.
constexpr size_t kStreamCopyMin = 32 * 1024;

void copy_into_page(unsigned char* dst, const unsigned char* src, size_t n)
{
#if defined(__x86_64__)
    if (n >= kStreamCopyMin) {
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(dst) & 15)) & 15;
        std::memcpy(dst, src, head);
        size_t i = head;
        for (; i + 64 <= n; i += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + 48), d);
        }
        std::memcpy(dst + i, src + i, n - i);
        // Streaming stores are ordered by a fence of their own, before the
        // end word and the post.
        _mm_sfence();
        return;
    }
#endif
    std::memcpy(dst, src, n);
}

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
        copy_into_page(addr + SHM_FRAME_HEADER_SIZE, frame.payload, frame.length);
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

// The CPU quota of one cgroup folder (v2's cpu.max, v1's cpu.cfs_quota_us
// and cpu.cfs_period_us); false when none is set.
bool read_quota(const std::string& dir, bool v2, long& quota_us, long& period_us)
{
    char text[64] = {0};
    auto read = [&text](const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "re");
        if (!f)
            return false;
        const bool got = std::fgets(text, sizeof text, f) != nullptr;
        std::fclose(f);
        return got;
    };
    if (v2) {
        long q = 0, p = 0;
        if (!read(dir + "/cpu.max") || std::sscanf(text, "%ld %ld", &q, &p) != 2)
            return false; // "max": no quota
        quota_us = q;
        period_us = p;
        return q > 0 && p > 0;
    }
    if (!read(dir + "/cpu.cfs_quota_us"))
        return false;
    const long q = std::atol(text);
    if (q <= 0 || !read(dir + "/cpu.cfs_period_us"))
        return false;
    quota_us = q;
    period_us = std::atol(text);
    return period_us > 0;
}

// The tightest CPU quota of this process's cgroup and of its parents, as
// quota and period in microseconds; false when none is set.
bool cgroup_cpu_quota(long& quota_us, long& period_us)
{
    FILE* f = std::fopen("/proc/self/cgroup", "re");
    if (!f)
        return false;
    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        // "id:controllers:path"; v2 has no controllers.
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        const size_t a = l.find(':'), b = a == std::string::npos ? a : l.find(':', a + 1);
        if (b == std::string::npos)
            continue;
        const std::string controllers = l.substr(a + 1, b - a - 1);
        std::string path = l.substr(b + 1);
        const bool v2 = controllers.empty();
        if (!v2 && ("," + controllers + ",").find(",cpu,") == std::string::npos)
            continue;
        const std::string mount = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/" + controllers;
        for (;;) {
            long q = 0, p = 0;
            if (read_quota(mount + (path == "/" ? "" : path), v2, q, p) &&
                (!found || double(q) / double(p) < double(quota_us) / double(period_us))) {
                quota_us = q;
                period_us = p;
                found = true;
            }
            if (path.empty() || path == "/")
                break;
            const size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    std::fclose(f);
    return found;
}

// Read again at most every second: affinity and quota seldom change.
constexpr int64_t kCpusReadNs = 1000000000;

int system_usable_cpus()
{
    static std::atomic<long> quota{0}, period{0};
    static std::atomic<int64_t> quota_next_ns{0};
    thread_local int cpus = 1;
    thread_local int64_t next_ns = 0;
    const int64_t now = shm_now_ns();
    if (now < next_ns)
        return cpus;
    next_ns = now + kCpusReadNs;
    if (now >= quota_next_ns.load(std::memory_order_relaxed)) {
        quota_next_ns.store(now + kCpusReadNs, std::memory_order_relaxed);
        long q = 0, p = 0;
        const bool set = cgroup_cpu_quota(q, p);
        quota.store(set ? q : 0, std::memory_order_relaxed);
        period.store(set ? p : 0, std::memory_order_relaxed);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    const int allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                    : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    cpus = shm_usable_cpus(allowed, quota.load(std::memory_order_relaxed), period.load(std::memory_order_relaxed));
    return cpus;
}

long system_switches()
{
    rusage use;
    return getrusage(RUSAGE_THREAD, &use) == 0 ? use.ru_nivcsw : 0;
}

const SEM_LOOK_CPUS kSystemCpus{system_usable_cpus, system_switches, shm_now_ns};
std::atomic<const SEM_LOOK_CPUS*> g_look_cpus{&kSystemCpus};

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
// A look that lost its CPU, or that finds another thread took this one's
// CPU since its last look (an involuntary switch, while it looked or
// copied), stops looking for a while: the CPUs the thread may use are
// wanted, and a look would take one of them. The pause doubles each time
// looking costs again before this many looks cost nothing, which make the
// next pause short again.
constexpr int kLookWindow = 16;
// The switches are read once a look has waited this long: a short turn of
// the other side is over before a system call would be.
constexpr int64_t kLookJudgedAfterNs = 10000;
constexpr int kLookPausedTurns = 64;
constexpr int kLookPausedTurnsMax = 4096;

void pause_looking(SEM_LOOK& look)
{
    look.paused_turns = std::max(look.next_pause, kLookPausedTurns);
    look.next_pause = std::min(look.paused_turns * 2, kLookPausedTurnsMax);
    look.budget_ns = 0;
    look.looks = 0;
}

} // namespace

int shm_usable_cpus(int allowed, long quota_us, long period_us)
{
    int cpus = std::max(allowed, 1);
    // A quota of q CPUs lets floor(q) threads run side by side.
    if (quota_us > 0 && period_us > 0)
        cpus = static_cast<int>(std::min<long>(cpus, std::max<long>(1, quota_us / period_us)));
    return cpus;
}

void sem_look_set_cpus(const SEM_LOOK_CPUS* cpus) { g_look_cpus = cpus ? cpus : &kSystemCpus; }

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
    const SEM_LOOK_CPUS& cpus = *g_look_cpus.load(std::memory_order_relaxed);
    // With one CPU the other side cannot run while this one looks.
    if (look.budget_ns <= 0 || !sem || !sem->get_sem() || cpus.usable_cpus() < 2)
        return false;
    if (++look.looks >= kLookWindow) {
        look.looks = 0;
        look.next_pause = kLookPausedTurns;
    }
    const int64_t start = cpus.now_ns();
    const int64_t until = start + std::min(look.budget_ns, cap_ns);
    int64_t at = start;
    bool judged = false;
    for (;;) {
        if (sem->try_wait())
            return true;
        const int64_t now = cpus.now_ns();
        if (now - at > kLookPreemptedNs) {
            pause_looking(look);
            return false;
        }
        // A turn of the other side this long is worth a look at what
        // looking costs; read while the turn runs, it costs this side no
        // time.
        if (!judged && now - start >= kLookJudgedAfterNs) {
            judged = true;
            const long switches = cpus.switches();
            const bool switched = look.switches_at >= 0 && switches != look.switches_at;
            look.switches_at = switches;
            if (switched) {
                pause_looking(look);
                return false;
            }
            at = cpus.now_ns();
            continue;
        }
        if (now >= until)
            return false;
        at = now;
        for (int i = 0; i < 64; ++i)
            cpu_relax();
    }
}

void shm_learn_look(SEM_LOOK& look, int64_t began_ns, bool taken)
{
    if (look.paused_turns > 0)
        return;
    const int64_t waited = shm_now_ns() - began_ns;
    // Twice the last wait: a turn of the other side that runs a little
    // longer than the last one (a copy of 1 MiB varies by more than half)
    // is still caught by the look, not slept through with a wake-up on
    // both sides.
    look.budget_ns = !taken || waited > kShmLookMaxNs ? 0 : std::min<int64_t>(kShmLookMaxNs, 2 * waited + 10000);
}

cpu_set_t shm_process_cpus()
{
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        CPU_ZERO(&cpus);
    return cpus;
}

cpu_set_t shm_cpu_set(int cpu, const cpu_set_t& all)
{
    if (cpu < 0)
        return all;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return one;
}

int shm_page_cpu(const cpu_set_t& all, const std::string& page)
{
    const int count = CPU_COUNT(&all);
    if (count == 0)
        return -1;
    uint32_t hash = 2166136261u; // FNV-1a: the same on both ends, whatever their build
    for (unsigned char c : page)
        hash = (hash ^ c) * 16777619u;
    int nth = static_cast<int>(hash % uint32_t(count));
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all) && nth-- == 0)
            return cpu;
    return -1;
}

bool shm_keep_thread_on(pthread_t thread, const cpu_set_t& cpus)
{
    return pthread_setaffinity_np(thread, sizeof cpus, &cpus) == 0;
}

bool shm_thread_cpus(pthread_t thread, cpu_set_t& cpus)
{
    CPU_ZERO(&cpus);
    return pthread_getaffinity_np(thread, sizeof cpus, &cpus) == 0;
}

int Writer_Class::deepest_source(SHM_FRAME_NODE* const* batch, int n)
{
    uint64_t source[kSourcesMax];
    n = std::min(n, kSourcesMax);
    int deepest = 0;
    for (int i = 0; i < n; ++i) {
        STREAM_FRAME_FORMAT f;
        batch[i]->get_frame(f);
        source[i] = uint64_t(uint32_t(f.channel)) << 32 | uint32_t(f.stream);
        deepest = std::max(deepest, static_cast<int>(std::count(source, source + i + 1, source[i])));
    }
    return deepest;
}

bool Writer_Class::real_time_after(int64_t age_ns, int queued)
{
    if (age_ns > kLateNs || queued > kBacklog) {
        m_real_time = true;
        m_calm = 0;
    } else if (m_real_time && ++m_calm >= kCalmFrames) {
        m_real_time = false;
        m_calm = 0;
    }
    return m_real_time;
}

void shm_start_thread(pthread_t& thread, void* (*fn)(void*), void* arg)
{
    if (pthread_create(&thread, nullptr, fn, arg) != 0)
        throw std::runtime_error("stream thread");
}
