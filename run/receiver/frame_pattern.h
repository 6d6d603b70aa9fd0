// Payload of test frames: word 0 is the send time (CLOCK_MONOTONIC, ns),
// every further 64-bit word k holds (serial << 32 | k), and the bytes of a
// last partial word hold the serial's low byte. A frame mixed from two
// frames, or shifted, fails the check.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace framepattern {

inline int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline uint64_t Word(uint32_t serial, size_t k) { return (uint64_t(serial) << 32) | uint64_t(k & 0xffffffffu); }

// The whole payload for a serial, word 0 included (stamped now).
inline void Fill(unsigned char* p, size_t length, uint32_t serial)
{
    size_t words = length / 8;
    for (size_t k = 1; k < words; ++k) {
        uint64_t w = Word(serial, k);
        std::memcpy(p + k * 8, &w, 8);
    }
    std::memset(p + words * 8, int(serial & 0xff), length - words * 8);
    if (words > 0) {
        int64_t now = NowNs();
        std::memcpy(p, &now, 8);
    }
}

// Only the send time and the first pattern word: enough for latency and order.
inline void Stamp(unsigned char* p, size_t length, uint32_t serial)
{
    if (length >= 16) {
        uint64_t w = Word(serial, 1);
        std::memcpy(p + 8, &w, 8);
    }
    if (length >= 8) {
        int64_t now = NowNs();
        std::memcpy(p, &now, 8);
    }
}

inline int64_t SentAt(const unsigned char* p, size_t length)
{
    int64_t at = 0;
    if (p && length >= 8)
        std::memcpy(&at, p, 8);
    return at;
}

// Offset of the first byte that does not belong to the serial's frame, or
// length when the payload is whole.
inline size_t FirstBad(const unsigned char* p, size_t length, uint32_t serial)
{
    size_t words = length / 8;
    for (size_t k = 1; k < words; ++k) {
        uint64_t w;
        std::memcpy(&w, p + k * 8, 8);
        if (w != Word(serial, k))
            return k * 8;
    }
    for (size_t i = words * 8; i < length; ++i)
        if (p[i] != (serial & 0xff))
            return i;
    return length;
}

} // namespace framepattern
