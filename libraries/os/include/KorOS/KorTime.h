// Millisecond ticks of the monotonic clock and wall-clock time.
#pragma once

#include "KorOS/KorOSConfig.h"

#include <cstdint>

#if KOR_OS_HAS_TICK32
// Wraps after 2^32 ms (about 49.7 days).
uint32_t GetTickCount();
#endif
#if KOR_OS_HAS_TICK64
int64_t GetTickCount64();
#endif

#if KOR_OS_HAS_SYSTEMTIME
struct _SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;        // 1-31
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(_SYSTEMTIME) == 16, "_SYSTEMTIME is eight 16-bit words");

// UTC; nothing when st is null.
void GetSystemTime(_SYSTEMTIME* st);
// Local time; nothing when st is null.
void GetLocalTime(_SYSTEMTIME* st);
#endif
