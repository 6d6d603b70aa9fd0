// Time arithmetic shared by the ticks and the timed wait.
#pragma once

#include <cstdint>
#include <ctime>

namespace KorOS {
namespace detail {

// Milliseconds in 32 bits: wraps after 2^32 ms.
inline uint32_t Ms32(uint64_t sec, uint64_t sub_ms) {
    return static_cast<uint32_t>(sec) * 1000u + static_cast<uint32_t>(sub_ms);
}

inline int64_t Ms64(int64_t sec, int64_t sub_ms) { return sec * 1000 + sub_ms; }

// now + ms, normalised so that tv_nsec stays below one second.
inline timespec AddMs(timespec now, unsigned long ms) {
    if (ms >= 1000) {
        now.tv_sec += static_cast<time_t>(ms / 1000);
        now.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    } else {
        now.tv_nsec += static_cast<long>(ms) * 1000000L;
    }
    if (now.tv_nsec > 999999999L) {
        now.tv_sec += now.tv_nsec / 1000000000L;
        now.tv_nsec %= 1000000000L;
    }
    return now;
}

}  // namespace detail
}  // namespace KorOS
