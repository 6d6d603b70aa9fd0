// Paced delivery of queued stream frames: the frame queues the data thread
// fills while a pacing buffer is set, and the pacing logic that releases
// them on the camera's own frame clock once a buffer of that length has
// filled.
#pragma once

#include "KorOS.h"
#include "ipcamx/ipcamx.h"

#include <cstddef>
#include <cstdint>

// One queued frame: a copy of the call-back record and of its payload.
struct KorXQueuedFrame {
    KorXQueuedFrame* prev;
    KorXQueuedFrame* next;
    bool audio;
    int64_t time_ms;                  // frame time: seconds * 1000 + milliseconds
    tagVR_CODE_CALLBACK_INFO video;   // audio == false
    tagVR_AUD_CALLBACK_INFO sound;    // audio == true; its codec points to codec
    VR_AUD_CODEC_INFO codec;
    uint8_t* payload;                 // the record's data points here

    // A node owning a copy of length payload bytes; the record is set later.
    static KorXQueuedFrame* Make(bool audio, int64_t time_ms, const uint8_t* payload, uint32_t length);
    static void Free(KorXQueuedFrame* frame);
    uint32_t Serial() const { return video.serial; }
    bool KeyFrame() const { return video.key_frame != 0; }
};

// Doubly linked list, oldest first. Not locked: the connection's queue lock
// guards it.
class KorXFrameQueue {
public:
    KorXFrameQueue() : m_head(nullptr), m_tail(nullptr), m_count(0) {}
    ~KorXFrameQueue() { Clear(); }
    KorXFrameQueue(const KorXFrameQueue&) = delete;
    KorXFrameQueue& operator=(const KorXFrameQueue&) = delete;

    void PushBack(KorXQueuedFrame* frame);
    // Unlinks and returns the oldest frame, or null.
    KorXQueuedFrame* PopFront();
    void Clear();
    KorXQueuedFrame* Oldest() const { return m_head; }
    KorXQueuedFrame* Newest() const { return m_tail; }
    size_t Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }

private:
    KorXQueuedFrame* m_head;
    KorXQueuedFrame* m_tail;
    size_t m_count;
};

// Pacing states of one queue.
enum : uint32_t { KORX_PACE_BUFFERING = 0, KORX_PACE_PLAYING = 1, KORX_PACE_REBUFFER = 2 };

// The smallest pacing buffer that switches queued delivery on.
enum : int { KORX_PACING_MIN_BUFFER_MS = 200 };

struct KorXPacingRecord {
    KorXFrameQueue* queue;
    bool video;
    uint32_t state;
    int64_t stream_base;   // frame time of the frame that started playing
    uint32_t wall_base;    // tick when playing started
    int32_t buffer;        // ms
    uint32_t due;          // tick at which the next frame is due; 0: at once
    uint32_t last_serial;  // last video serial delivered while playing
};

class KorXPacer {
public:
    typedef uint32_t (*TickFn)();
    // Called with no lock held; the pacer frees the frame afterwards.
    typedef void (*DeliverFn)(void* context, KorXQueuedFrame* frame);

    KorXPacer(KorOS::KorSyncLock& queue_lock, KorXFrameQueue& video, KorXFrameQueue& audio, TickFn tick,
              DeliverFn deliver, void* context);

    void SetBuffer(int32_t ms);
    // One pass over both queues: drops what the rules drop, delivers the
    // frames that are due (at most one per queue), and returns how long to
    // sleep before the next pass.
    uint32_t Pass();

    const KorXPacingRecord& Video() const { return m_records[0]; }
    const KorXPacingRecord& Audio() const { return m_records[1]; }

    enum : uint32_t { IDLE_SLEEP_MS = 33, MAX_EXACT_SLEEP_MS = 1000, EARLY_MS = 6 };

private:
    static void Reset(KorXPacingRecord& r);
    // First pass for one record: true when it counts as empty, and in
    // *buffering whether it counts as buffering.
    bool Inspect(KorXPacingRecord& r, bool* buffering);
    // Second pass for one record in the playing state.
    void Release(KorXPacingRecord& r);

    KorOS::KorSyncLock& m_lock;
    TickFn m_tick;
    DeliverFn m_deliver;
    void* m_context;
    KorXPacingRecord m_records[2];
};
