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
#include "oxa/systemtime.h"

// UTC; nothing when st is null.
void GetSystemTime(_SYSTEMTIME* st);
// Local time; nothing when st is null.
void GetLocalTime(_SYSTEMTIME* st);
#endif
