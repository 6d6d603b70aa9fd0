/*
 * Passes reference-counted frame nodes from producers to consumers through a locked ring, with a
 * futex to sleep on. A push changes a counter under the lock and wakes at most one sleeper; a
 * consumer sleeps on the counter value it read under that lock, so a push in between is not lost.
 * The queue owns one reference to each node in it, and removing a node hands that reference to the
 * caller. Node memory is cached, and a dying node gives its payload back to the buffer pool.
 */
#include "vessant/SHM_Frame_Queue.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "vessant/SHM_Frame_Buffer_Pool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXA_NODE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OXA_NODE_ASAN 1
#endif
#ifdef OXA_NODE_ASAN
#include <sanitizer/asan_interface.h>
#define NODE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NODE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define NODE_POISON(p, n) ((void)(p), (void)(n))
#define NODE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is a plain 32-bit word");

uint32_t* futex_word(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

int64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Freed nodes kept for the next frames. Producers (camera threads) and
// consumers (stream threads) of any priority share it: a lock whose holder
// inherits a waiting stream thread's priority.
struct Node_Cache {
    static constexpr size_t kKeep = 256;
    oxaSyncLock lock;
    void* free[kKeep];
    size_t count = 0;
};

// Never destroyed: nodes may be released by threads that outlive static destruction.
Node_Cache& node_cache()
{
    static Node_Cache* cache = new Node_Cache;
    return *cache;
}

} // namespace

// ---- SHM_FRAME_NODE ----

void* SHM_FRAME_NODE::operator new(size_t size)
{
    // Cached blocks are exactly this size; a request of another size, as from a derived class,
    // goes to the heap.
    if (size == sizeof(SHM_FRAME_NODE)) {
        Node_Cache& c = node_cache();
        std::lock_guard<oxaSyncLock> hold(c.lock);
        if (c.count > 0) {
            void* p = c.free[--c.count];
            NODE_UNPOISON(p, sizeof(SHM_FRAME_NODE));
            return p;
        }
    }
    return ::operator new(size);
}

void SHM_FRAME_NODE::operator delete(void* p)
{
    if (!p)
        return;
    Node_Cache& c = node_cache();
    {
        std::lock_guard<oxaSyncLock> hold(c.lock);
        if (c.count < Node_Cache::kKeep) {
            NODE_POISON(p, sizeof(SHM_FRAME_NODE));
            c.free[c.count++] = p;
            return;
        }
    }
    ::operator delete(p);
}

SHM_FRAME_NODE::SHM_FRAME_NODE() = default;

SHM_FRAME_NODE::~SHM_FRAME_NODE() { SHM_Frame_Buffer_Pool::give_back(m_payload); }

void SHM_FRAME_NODE::copy_stream(const STREAM_FRAME_FORMAT* frame)
{
    std::memcpy(m_header, frame, SHM_FRAME_HEADER_SIZE);
    // Only the pointer is copied: the node owns the payload from here and its destructor gives it
    // back, so the caller must not free it.
    m_payload = frame->payload;
    clock_gettime(CLOCK_MONOTONIC, &m_create_time);
}

void SHM_FRAME_NODE::get_frame(STREAM_FRAME_FORMAT& frame) const
{
    std::memcpy(&frame, m_header, SHM_FRAME_HEADER_SIZE);
    // Borrowed: valid only while the caller's reference keeps the node alive.
    frame.payload = m_payload;
}

void SHM_FRAME_NODE::IncRef()
{
    m_lock.lock();
    ++m_count;
    m_lock.unlock();
}

void SHM_FRAME_NODE::DecRef()
{
    m_lock.lock();
    // The count is judged from a local copy after the unlock, because deleting the node destroys
    // the lock too; only the thread that reached zero sees 0.
    int count = --m_count;
    m_lock.unlock();
    if (count == 0)
        delete this;
}

int SHM_FRAME_NODE::get_count()
{
    m_lock.lock();
    int count = m_count;
    m_lock.unlock();
    return count;
}

// ---- SHM_Frame_Queue ----

void SHM_Frame_Queue::Ring::push_back(SHM_FRAME_NODE* node)
{
    // Capacity goes 16, 32, 64 and so on: the index masks work only for powers of two. Growing
    // lays the nodes out from slot 0 in queue order.
    if (m_count == m_slots.size()) {
        std::vector<SHM_FRAME_NODE*> slots(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t i = 0; i < m_count; ++i)
            slots[i] = at(i);
        m_slots.swap(slots);
        m_head = 0;
    }
    // With 16 slots, head 14 and 4 nodes, the next slot is 18 & 15 = 2.
    m_slots[(m_head + m_count) & (m_slots.size() - 1)] = node;
    ++m_count;
}

SHM_FRAME_NODE* SHM_Frame_Queue::Ring::pop_front()
{
    // The ring must not be empty; callers check first.
    SHM_FRAME_NODE* node = m_slots[m_head];
    m_head = (m_head + 1) & (m_slots.size() - 1);
    --m_count;
    return node;
}

SHM_Frame_Queue::~SHM_Frame_Queue()
{
    while (!m_list.empty())
        m_list.pop_front()->DecRef();
}

// Called with the lock held; on true the caller must call wake(1) after unlocking. With two
// sleepers and three pushes before either runs, the first two pushes send a wake and the third
// spares the system call.
bool SHM_Frame_Queue::changed_locked()
{
    m_changes.fetch_add(1, std::memory_order_release);
    if (m_wakes_sent >= m_sleepers)
        return false; // none asleep, or each being woken already
    ++m_wakes_sent;
    return true;
}

void SHM_Frame_Queue::wake(int count)
{
    syscall(SYS_futex, futex_word(m_changes), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

bool SHM_Frame_Queue::sleep_locked(int ms)
{
    // Read before the lock is let go: if a push changes the word first, the kernel finds it
    // different from this value and does not sleep.
    const uint32_t seen = m_changes.load(std::memory_order_relaxed);
    const int64_t deadline = ms >= 0 ? monotonic_ns() + int64_t(ms) * 1000000 : 0;
    ++m_sleepers;
    bool changed = false;
    for (;;) {
        m_lock.unlock();
        timespec left{};
        timespec* limit = nullptr;
        if (ms >= 0) {
            // The futex timeout is relative, so it is worked out anew each round: a 50 ms wait
            // interrupted after 20 ms sleeps 30 ms more.
            const int64_t ns = deadline - monotonic_ns();
            if (ns > 0) {
                left.tv_sec = ns / 1000000000;
                left.tv_nsec = ns % 1000000000;
            }
            limit = &left;
        }
        const bool time_left = !limit || left.tv_sec > 0 || left.tv_nsec > 0;
        if (time_left)
            syscall(SYS_futex, futex_word(m_changes), FUTEX_WAIT_PRIVATE, seen, limit, nullptr, 0);
        m_lock.lock();
        changed = m_changes.load(std::memory_order_acquire) != seen;
        // A spurious return, or a signal, while time is left: sleep on.
        if (changed || !time_left || (limit && deadline - monotonic_ns() <= 0))
            break;
    }
    // Each consumer back from its sleep takes one wake sent, its own or one
    // that is moot now; none of those left can be more than those asleep.
    --m_sleepers;
    if (m_wakes_sent > 0)
        --m_wakes_sent;
    if (m_wakes_sent > m_sleepers)
        m_wakes_sent = m_sleepers;
    return changed;
}

void SHM_Frame_Queue::push_back(SHM_FRAME_NODE* node)
{
    m_lock.lock();
    if (node) {
        node->IncRef();
        m_list.push_back(node);
        ++m_pushed;
    } else {
        // A null node is a wake without a frame, remembered until a wait takes it, even if nobody
        // sleeps now.
        m_woken = true;
    }
    const bool wake_one = changed_locked();
    m_lock.unlock();
    if (wake_one)
        wake(1);
}

void SHM_Frame_Queue::push_back(SHM_FRAME_NODE* const* nodes, int n)
{
    if (n <= 0)
        return;
    m_lock.lock();
    for (int i = 0; i < n; ++i) {
        nodes[i]->IncRef();
        m_list.push_back(nodes[i]);
        ++m_pushed;
    }
    // One wake for the whole batch, since one consumer can take it all.
    const bool wake_one = changed_locked();
    m_lock.unlock();
    if (wake_one)
        wake(1);
}

void SHM_Frame_Queue::push_back(const STREAM_FRAME_FORMAT* frame)
{
    SHM_FRAME_NODE* node = nullptr;
    if (frame) {
        node = new SHM_FRAME_NODE;
        node->copy_stream(frame);
    }
    m_lock.lock();
    if (node) {
        m_list.push_back(node);
        ++m_pushed;
    }
    // A null frame only moves the counter: it can end a sleep in wait_frame(), but unlike a null
    // node it leaves nothing for a later wait.
    const bool wake_one = changed_locked();
    m_lock.unlock();
    if (wake_one)
        wake(1);
}

SHM_FRAME_NODE* SHM_Frame_Queue::front()
{
    m_lock.lock();
    SHM_FRAME_NODE* node = m_list.empty() ? nullptr : m_list.at(0);
    m_lock.unlock();
    return node;
}

// Does not call DecRef(): the queue's reference passes to the caller, who got the node from
// front() beforehand.
void SHM_Frame_Queue::pop_front()
{
    m_lock.lock();
    if (!m_list.empty()) {
        m_list.pop_front();
        ++m_taken;
    }
    m_lock.unlock();
}

SHM_FRAME_NODE* SHM_Frame_Queue::take_front()
{
    m_lock.lock();
    SHM_FRAME_NODE* node = nullptr;
    if (!m_list.empty()) {
        node = m_list.pop_front();
        ++m_taken;
    }
    m_lock.unlock();
    return node;
}

int SHM_Frame_Queue::take_front(SHM_FRAME_NODE** out, int max)
{
    m_lock.lock();
    int n = 0;
    while (n < max && !m_list.empty()) {
        out[n++] = m_list.pop_front();
        ++m_taken;
    }
    m_lock.unlock();
    return n;
}

// The nodes stay queued and gain no reference. The queue writer peeks a batch, then pops only
// those it dealt with, so frames refused by the page keep their place.
int SHM_Frame_Queue::peek_front(SHM_FRAME_NODE** out, int max)
{
    m_lock.lock();
    int n = 0;
    while (n < max && static_cast<size_t>(n) < m_list.size()) {
        out[n] = m_list.at(static_cast<size_t>(n));
        ++n;
    }
    m_lock.unlock();
    return n;
}

void SHM_Frame_Queue::pop_front(int n)
{
    m_lock.lock();
    for (; n > 0 && !m_list.empty(); --n) {
        m_list.pop_front();
        ++m_taken;
    }
    m_lock.unlock();
}

uint64_t SHM_Frame_Queue::push_mark()
{
    m_lock.lock();
    uint64_t mark = m_pushed;
    m_lock.unlock();
    return mark;
}

int SHM_Frame_Queue::release_before(uint64_t mark)
{
    std::vector<SHM_FRAME_NODE*> old;
    m_lock.lock();
    // m_taken numbers the front node, so the loop stops at the first one pushed after the mark:
    // with mark 10 and 7 taken, at most three go.
    while (!m_list.empty() && m_taken < mark) {
        old.push_back(m_list.pop_front());
        ++m_taken;
    }
    m_lock.unlock();
    // Done after the unlock, as a last reference frees the node and its payload.
    for (SHM_FRAME_NODE* node : old)
        node->DecRef();
    return static_cast<int>(old.size());
}

bool SHM_Frame_Queue::take_wake()
{
    bool woken = m_woken;
    m_woken = false;
    return woken;
}

int SHM_Frame_Queue::wait_frame()
{
    m_lock.lock();
    int rc = 1;
    // A result of 1 does not promise a frame: a wake, or another consumer that was faster, can
    // leave the list empty.
    if (m_list.empty() && !take_wake())
        rc = (sleep_locked(50) || take_wake()) ? 1 : 0;
    m_lock.unlock();
    return rc;
}

void SHM_Frame_Queue::wait_frame_or_wake(const std::atomic<bool>* stop)
{
    m_lock.lock();
    // The list is tested first, so a wake that arrives while frames wait is kept for a later call.
    // The stop flag is not polled: whoever sets it must follow with wake_all() or a null node.
    while (m_list.empty() && !(stop && *stop) && !take_wake())
        sleep_locked(-1);
    m_lock.unlock();
}

void SHM_Frame_Queue::wake_all()
{
    // Under the lock: a consumer looks at its flag before it sleeps, or
    // sleeps on the count before this change.
    m_lock.lock();
    m_changes.fetch_add(1, std::memory_order_release);
    const bool any = m_sleepers > 0;
    // Counts every sleeper as woken, so pushes before they run send no further wakes. m_woken
    // stays as it was: a consumer in wait_frame_or_wake() without a frame or its stop flag sleeps
    // again.
    m_wakes_sent = m_sleepers;
    m_lock.unlock();
    if (any)
        wake(INT_MAX);
}

int SHM_Frame_Queue::size()
{
    m_lock.lock();
    int n = static_cast<int>(m_list.size());
    m_lock.unlock();
    return n;
}
