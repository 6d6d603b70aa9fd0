/*
 * Replaces the array operators with versions over malloc and free that look up each address in a
 * table of watched slots. Watch fills a slot, delete[] raises its count, and new[] retires it once
 * its freed address is handed out again. A retired slot keeps its count for WatchedFrees and
 * FreesOf until ClearWatch.
 */
#include "counting_alloc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr int kSlots = 256;
std::atomic<const void*> g_watched[kSlots];
std::atomic<int> g_frees[kSlots];
std::atomic<bool> g_active[kSlots];
std::atomic<int> g_used{0};

[[maybe_unused]] void note_free(void* p)
{
    int used = g_used.load();
    for (int i = 0; i < used && i < kSlots; ++i)
        if (g_active[i].load() && g_watched[i].load() == p)
            ++g_frees[i];
}

// An address handed out again after its release belongs to a new buffer.
[[maybe_unused]] void note_alloc(void* p)
{
    int used = g_used.load();
    for (int i = 0; i < used && i < kSlots; ++i)
        if (g_active[i].load() && g_watched[i].load() == p && g_frees[i].load() > 0)
            g_active[i] = false;
}

} // namespace

namespace shmtest {

void Watch(const void* p)
{
    int slot = g_used.fetch_add(1);
    if (slot < kSlots) {
        // The slot is activated last, so the operators never match it against a half-filled entry.
        // A watch beyond the 256 slots is dropped.
        g_frees[slot] = 0;
        g_watched[slot] = p;
        g_active[slot] = true;
    }
}

int WatchedFrees()
{
    int total = 0;
    for (int i = 0; i < g_used.load() && i < kSlots; ++i)
        total += g_frees[i].load();
    return total;
}

int FreesOf(const void* p)
{
    // The latest watch of an address: earlier ones were other buffers.
    for (int i = std::min(g_used.load(), kSlots) - 1; i >= 0; --i)
        if (g_watched[i].load() == p)
            return g_frees[i].load();
    return 0;
}

void ClearWatch()
{
    for (int i = 0; i < kSlots; ++i) {
        g_active[i] = false;
        g_watched[i] = nullptr;
        g_frees[i] = 0;
    }
    g_used = 0;
}

} // namespace shmtest

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OXA_NO_COUNTING 1
#endif
#endif

namespace shmtest {
#ifdef OXA_NO_COUNTING
bool CountingAvailable() { return false; }
#else
bool CountingAvailable() { return true; }
#endif
} // namespace shmtest

// ThreadSanitizer keeps its own operators.
#ifndef OXA_NO_COUNTING

void* operator new[](std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1)) {
        note_alloc(p);
        return p;
    }
    throw std::bad_alloc();
}

void operator delete[](void* p) noexcept
{
    if (!p)
        return;
    // Counted before the memory goes back: afterwards another thread could be given the address
    // while the count is still 0, and note_alloc would not retire the slot.
    note_free(p);
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

#endif
