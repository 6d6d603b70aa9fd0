/*
 * Recycles large byte buffers in size classes that double, so that frames of similar length reuse
 * memory instead of allocating it. take() pops a free buffer of the class or makes one and records
 * it as owned; give_back() looks the pointer up in that record to tell pooled memory from plain
 * new[] memory, then keeps or frees it. One lock guards the record, the free lists and the
 * counters.
 */
#include "vessant/SHM_Frame_Buffer_Pool.h"

#include "vessant/oxaSyncLock.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXA_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OXA_POOL_ASAN 1
#endif
#ifdef OXA_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

struct Pool {
    // Stream threads (real-time) and the frames' consumers share it: a lock
    // whose holder inherits a waiting stream thread's priority.
    oxaSyncLock lock;
    std::unordered_map<unsigned char*, size_t> owned; // every pool buffer and its size
    std::map<size_t, std::vector<unsigned char*>> free;
    size_t keep_limit = 64u << 20;
    SHM_Frame_Buffer_Pool::Counts counts;

    // The caller holds the lock and puts the free list and the kept counters right itself; this
    // only lifts the poison, forgets the buffer and frees it.
    void release_free(size_t size, unsigned char* p)
    {
        POOL_UNPOISON(p, size);
        owned.erase(p);
        delete[] p;
    }
};

// Never destroyed: frames may be released by threads that outlive static destruction.
Pool& pool()
{
    static Pool* p = new Pool;
    return *p;
}

size_t size_class(size_t length)
{
    size_t size = SHM_Frame_Buffer_Pool::kSmallest;
    // Three times kSmallest ends at four times kSmallest; a length equal to a class stays in it.
    while (size < length)
        size <<= 1;
    return size;
}

} // namespace

unsigned char* SHM_Frame_Buffer_Pool::take(size_t length)
{
    if (length == 0)
        return nullptr;
    if (length < kSmallest)
        return new unsigned char[length];
    const size_t size = size_class(length);
    Pool& p = pool();
    {
        std::lock_guard<oxaSyncLock> hold(p.lock);
        auto it = p.free.find(size);
        if (it != p.free.end() && !it->second.empty()) {
            unsigned char* buffer = it->second.back();
            it->second.pop_back();
            --p.counts.kept;
            p.counts.kept_bytes -= size;
            ++p.counts.reused;
            ++p.counts.in_use;
            POOL_UNPOISON(buffer, size);
            return buffer;
        }
    }
    // Allocated without the lock, so other threads' takes and returns do not wait for the
    // allocator.
    unsigned char* buffer = new unsigned char[size];
    std::lock_guard<oxaSyncLock> hold(p.lock);
    p.owned[buffer] = size;
    ++p.counts.made;
    ++p.counts.in_use;
    return buffer;
}

void SHM_Frame_Buffer_Pool::give_back(unsigned char* buffer)
{
    if (!buffer)
        return;
    Pool& p = pool();
    {
        std::lock_guard<oxaSyncLock> hold(p.lock);
        auto it = p.owned.find(buffer);
        if (it != p.owned.end()) {
            const size_t size = it->second;
            --p.counts.in_use;
            // With 60 MiB kept under the default 64 MiB limit, a 4 MiB buffer is still kept and an
            // 8 MiB one is freed.
            if (p.counts.kept_bytes + size > p.keep_limit) {
                p.release_free(size, buffer);
                return;
            }
            p.free[size].push_back(buffer);
            ++p.counts.kept;
            p.counts.kept_bytes += size;
            POOL_POISON(buffer, size);
            return;
        }
    }
    // Buffers shorter than kSmallest were never recorded, so they end here.
    delete[] buffer;
}

void SHM_Frame_Buffer_Pool::set_keep_limit(size_t bytes)
{
    Pool& p = pool();
    std::lock_guard<oxaSyncLock> hold(p.lock);
    // Lowering the limit frees nothing by itself: it is applied at the next give_back().
    p.keep_limit = bytes;
}

SHM_Frame_Buffer_Pool::Counts SHM_Frame_Buffer_Pool::counts()
{
    Pool& p = pool();
    std::lock_guard<oxaSyncLock> hold(p.lock);
    return p.counts;
}

void SHM_Frame_Buffer_Pool::trim()
{
    Pool& p = pool();
    std::lock_guard<oxaSyncLock> hold(p.lock);
    for (auto& entry : p.free)
        for (unsigned char* buffer : entry.second)
            p.release_free(entry.first, buffer);
    p.free.clear();
    p.counts.kept = 0;
    p.counts.kept_bytes = 0;
}
