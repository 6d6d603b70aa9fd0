/*
 * Offers Windows-style tick counts and calendar time on top of POSIX clocks. Ticks come from the
 * monotonic clock, or from the wall clock if that fails, and the KorClock.h helpers turn them into
 * milliseconds. The calendar functions break down wall time as UTC or local time and share Fill.
 */
#include "KorOS/KorTime.h"

#include "KorClock.h"

#include <sys/time.h>
#include <ctime>

#if KOR_OS_HAS_TICK32
// The 32-bit count wraps about every 49.7 days: 4294967 s and 296 ms gives 0. Compare readings by
// unsigned subtraction.
uint32_t GetTickCount() {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        return KorOS::detail::Ms32(static_cast<uint64_t>(ts.tv_sec), static_cast<uint64_t>(ts.tv_nsec / 1000000));
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return KorOS::detail::Ms32(static_cast<uint64_t>(tv.tv_sec), static_cast<uint64_t>(tv.tv_usec / 1000));
}
#endif

#if KOR_OS_HAS_TICK64
int64_t GetTickCount64() {
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        return KorOS::detail::Ms64(ts.tv_sec, ts.tv_nsec / 1000000);
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return KorOS::detail::Ms64(tv.tv_sec, tv.tv_usec / 1000);
}
#endif

#if KOR_OS_HAS_SYSTEMTIME
namespace {

// tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 become 2025 and 1. A
// usec of 999999 becomes 999 ms.
void Fill(_SYSTEMTIME* st, const tm& t, long usec) {
    st->wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    st->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st->wDay = static_cast<uint16_t>(t.tm_mday);
    st->wHour = static_cast<uint16_t>(t.tm_hour);
    st->wMinute = static_cast<uint16_t>(t.tm_min);
    st->wSecond = static_cast<uint16_t>(t.tm_sec);
    st->wMilliseconds = static_cast<uint16_t>(usec / 1000);
}

}  // namespace

void GetSystemTime(_SYSTEMTIME* st) {
    if (st == nullptr) {
        return;
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    const time_t sec = tv.tv_sec;
    tm t;
    gmtime_r(&sec, &t);
    Fill(st, t, tv.tv_usec);
}

void GetLocalTime(_SYSTEMTIME* st) {
    if (st == nullptr) {
        return;
    }
    const time_t sec = time(nullptr);
    tm t;
    localtime_r(&sec, &t);
    timeval tv;
    gettimeofday(&tv, nullptr);
    Fill(st, t, tv.tv_usec);
}
#endif
