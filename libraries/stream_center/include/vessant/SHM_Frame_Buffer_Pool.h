// Payload buffers of frames. Buffers are kept for reuse once their frame is
// released, so a steady stream of frames allocates no memory, maps no new
// memory and touches no fresh pages.
#pragma once

#include <cstddef>
#include <memory>

struct Frame_Payload_Release;
// A frame's payload buffer with its one owner: whoever holds it releases it
// (to the pool, or with delete[] for any other array allocation). A raw
// pointer does not convert to it: taking one over is always written out.
using Frame_Payload = std::unique_ptr<unsigned char[], Frame_Payload_Release>;

class SHM_Frame_Buffer_Pool {
public:
    // Payloads below this size come from the heap, which keeps small blocks
    // in caches of each thread itself (audio blocks, the smallest frames).
    static constexpr size_t kSmallest = 1024;

    // An array of at least length bytes (null for 0). Buffers of kSmallest
    // and more are kept buffers of a power-of-two size.
    static unsigned char* take(size_t length);
    // take() with its owner.
    static Frame_Payload take_payload(size_t length);
    // Returns a buffer the pool made to it, or releases any other array
    // allocation with delete[]. Null is ignored.
    static void give_back(unsigned char* buffer);

    // At most this many bytes of free buffers are kept (64 MiB by default);
    // buffers beyond it are released.
    static void set_keep_limit(size_t bytes);

    struct Counts {
        long made = 0;      // buffers allocated fresh
        long reused = 0;    // takes served by a kept buffer
        long kept = 0;      // free buffers held now
        size_t kept_bytes = 0;
        long in_use = 0;    // pool buffers handed out and not given back
    };
    static Counts counts();
    // Releases every free buffer (tests, and a process that wants its memory back).
    static void trim();
};

struct Frame_Payload_Release {
    void operator()(unsigned char* buffer) const noexcept { SHM_Frame_Buffer_Pool::give_back(buffer); }
};

inline Frame_Payload SHM_Frame_Buffer_Pool::take_payload(size_t length) { return Frame_Payload(take(length)); }
