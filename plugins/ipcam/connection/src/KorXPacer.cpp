/*
 * Holds queued video and audio frames back so that they reach the deliver function at the pace of
 * their own timestamps. Each record buffers until its queue spans the set time, then pairs the
 * oldest frame's time with the tick clock and plays against that pair. Pass does one round: it
 * inspects both queues, releases at most one frame from each and returns how long to wait before
 * the next call. The records share the queue lock but keep their own state, so one can play while
 * the other buffers.
 */
#include "KorXPacer.h"

#include <cstring>

#define KORX_PACE_LOG(...) _PrintString("KorXConnection", "_CallbackThreadProc", __VA_ARGS__)

KorXQueuedFrame* KorXQueuedFrame::Make(bool audio, int64_t time_ms, const uint8_t* payload, uint32_t length) {
    KorXQueuedFrame* f = new KorXQueuedFrame;
    std::memset(f, 0, sizeof(*f));
    f->audio = audio;
    f->time_ms = time_ms;
    // An empty frame still gets one byte, so payload points to an allocation that Free can delete.
    f->payload = new uint8_t[length ? length : 1];
    if (length > 0) {
        std::memcpy(f->payload, payload, length);
    }
    return f;
}

void KorXQueuedFrame::Free(KorXQueuedFrame* frame) {
    if (frame != nullptr) {
        delete[] frame->payload;
        delete frame;
    }
}

void KorXFrameQueue::PushBack(KorXQueuedFrame* frame) {
    frame->next = nullptr;
    frame->prev = m_tail;
    if (m_tail) {
        m_tail->next = frame;
    } else {
        m_head = frame;
    }
    m_tail = frame;
    ++m_count;
}

KorXQueuedFrame* KorXFrameQueue::PopFront() {
    KorXQueuedFrame* f = m_head;
    if (f == nullptr) {
        return nullptr;
    }
    m_head = f->next;
    if (m_head) {
        m_head->prev = nullptr;
    } else {
        m_tail = nullptr;
    }
    --m_count;
    // The links are cut so the frame no longer points into the queue; the caller now owns it and
    // must Free it.
    f->prev = f->next = nullptr;
    return f;
}

void KorXFrameQueue::Clear() {
    while (KorXQueuedFrame* f = PopFront()) {
        KorXQueuedFrame::Free(f);
    }
}

KorXPacer::KorXPacer(KorOS::KorSyncLock& queue_lock, KorXFrameQueue& video, KorXFrameQueue& audio, TickFn tick,
                     DeliverFn deliver, void* context)
    : m_lock(queue_lock), m_tick(tick), m_deliver(deliver), m_context(context) {
    std::memset(m_records, 0, sizeof(m_records));
    m_records[0].queue = &video;
    m_records[0].video = true;
    m_records[1].queue = &audio;
    m_records[1].video = false;
}

void KorXPacer::SetBuffer(int32_t ms) {
    m_records[0].buffer = ms;
    m_records[1].buffer = ms;
}

void KorXPacer::Reset(KorXPacingRecord& r) {
    r.state = KORX_PACE_BUFFERING;
    r.stream_base = 0;
    r.wall_base = 0;
    r.due = 0;
    r.last_serial = 0;
}

// Returns true when the queue is empty or was just cleared, and sets *buffering in those cases
// too. A queue still filling sets *buffering but returns false.
bool KorXPacer::Inspect(KorXPacingRecord& r, bool* buffering) {
    KorXFrameQueue& q = *r.queue;
    *buffering = false;
    if (r.state == KORX_PACE_REBUFFER || q.Empty()) {
        q.Clear();
        Reset(r);
        *buffering = true;
        return true;
    }
    int64_t oldest = q.Oldest()->time_ms;
    int64_t newest = q.Newest()->time_ms;
    // Frame times that stop rising would otherwise hold a buffering queue
    // below its span for ever and let it grow without bound.
    if (q.Count() > 1 &&
        (newest <= oldest || (r.state == KORX_PACE_PLAYING && newest - oldest >= 2 * int64_t(r.buffer)))) {
        // With a buffer of 500, a playing queue is dropped once it spans 1000 ms.
        q.Clear();
        Reset(r);
        *buffering = true;
        return true;
    }
    if (r.state == KORX_PACE_BUFFERING) {
        if (newest - oldest < int64_t(r.buffer)) {
            *buffering = true;
            return false;
        }
        r.stream_base = oldest;
        r.wall_base = m_tick();
        r.last_serial = 0;
        r.due = 0;
        r.state = KORX_PACE_PLAYING;
        KORX_PACE_LOG(r.video ? "Vtime_base(%lld) walltime_base(%lld)" : "Atime_base(%lld) walltime_base(%lld)",
                      (long long)r.stream_base, (long long)r.wall_base);
    }
    return false;
}

void KorXPacer::Release(KorXPacingRecord& r) {
    KorXFrameQueue& q = *r.queue;
    KorXQueuedFrame* f = q.Oldest();
    if (r.state != KORX_PACE_PLAYING || f == nullptr) {
        return;
    }
    uint32_t now = m_tick();
    // After serial 7 the next video frame must be 8 or a key frame; otherwise decoding would lack
    // a reference, so the next Inspect empties the queue.
    if (r.video && r.last_serial != 0 && f->Serial() != r.last_serial + 1 && !f->KeyFrame()) {
        KORX_PACE_LOG("Frame Lost, do re-buffer");
        r.state = KORX_PACE_REBUFFER;
        r.due = 0;
        return;
    }
    if (f->time_ms != 0) {
        // With bases 1000 and 5000, a frame stamped 1100 seen at tick 5040 is 60 early; if that
        // reaches EARLY_MS, due becomes 5100. The unsigned difference survives a tick wrap.
        int64_t offset = (f->time_ms - r.stream_base) - int64_t(uint32_t(now - r.wall_base));
        if (offset >= EARLY_MS) {
            r.due = uint32_t(now + uint32_t(offset));
            return;
        }
    }
    r.due = 0;
    q.PopFront();
    if (r.video) {
        r.last_serial = f->Serial();
    }
    // The frame has already left the queue, so delivery can run without the lock and producers are
    // not held up.
    m_lock.Unlock();
    m_deliver(m_context, f);
    KorXQueuedFrame::Free(f);
    m_lock.Lock();
}

uint32_t KorXPacer::Pass() {
    m_lock.Lock();
    bool empty[2];
    bool buffering[2];
    for (int i = 0; i < 2; ++i) {
        empty[i] = Inspect(m_records[i], &buffering[i]);
    }
    if (empty[0] && empty[1]) {
        m_lock.Unlock();
        KORX_PACE_LOG("Queue all empty");
        return IDLE_SLEEP_MS;
    }
    if (buffering[0] && buffering[1]) {
        m_lock.Unlock();
        KORX_PACE_LOG("Queue all buffering");
        return IDLE_SLEEP_MS;
    }
    for (int i = 0; i < 2; ++i) {
        Release(m_records[i]);
    }
    m_lock.Unlock();

    uint32_t now = m_tick();
    bool playing = false;
    uint32_t sleep = UINT32_MAX;
    for (const KorXPacingRecord& r : m_records) {
        if (r.state != KORX_PACE_PLAYING) {
            continue;
        }
        playing = true;
        // Zero means a frame was just delivered, so another may be ready; the signed difference
        // keeps the comparison right when the tick wraps.
        if (r.due == 0 || int32_t(r.due - now) <= 0) {
            return 0;
        }
        uint32_t wait = r.due - now;
        if (wait < sleep) {
            sleep = wait;
        }
    }
    if (!playing || sleep > MAX_EXACT_SLEEP_MS) {
        return IDLE_SLEEP_MS;
    }
    return sleep;
}
