/*
 * Checks the tick counters against the monotonic clock and the calendar functions against the C
 * library's own breakdown of the same second. Clock readings are taken before and after each call,
 * so the result only has to lie between them. Calendar samples are repeated until both readings
 * agree. The wrap of the 32-bit tick is checked through the arithmetic helpers, without waiting
 * for it.
 */
#include <gtest/gtest.h>

#include "KorClock.h"
#include "KorOS.h"
#include "KorTestSuite.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

int64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// 4294967 s and 295 ms is 2^32 - 1, the largest 32-bit value, and one millisecond more wraps to 0.
// 4294968 s and 5 ms is 4294968005, which less 2^32 leaves 709.
TEST(KOR_SUITE(KorTicks), MillisecondArithmeticWrapsOnlyIn32Bits) {
    EXPECT_EQ(KorOS::detail::Ms32(4294967, 295), 4294967295u);
    EXPECT_EQ(KorOS::detail::Ms32(4294967, 296), 0u);
    EXPECT_EQ(KorOS::detail::Ms32(4294968, 5), 709u);
    EXPECT_EQ(KorOS::detail::Ms64(4294967, 296), 4294967296ll);
    EXPECT_EQ(KorOS::detail::Ms64(10000000000ll, 999), 10000000000999ll);
}

#if KOR_OS_HAS_TICK32
TEST(KOR_SUITE(KorTicks), TickCountReadsTheMonotonicClock) {
    const int64_t before = MonotonicMs();
    const uint32_t tick = GetTickCount();
    const int64_t after = MonotonicMs();
    // Comparing distances from before keeps this right across a wrap: if before ends at 4294967290
    // and tick is 4, the unsigned difference is 10.
    EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before)),
              static_cast<uint32_t>(after - before));
}
#endif

#if KOR_OS_HAS_TICK64
TEST(KOR_SUITE(KorTicks), TickCount64ReadsTheMonotonicClock) {
    const int64_t before = MonotonicMs();
    const int64_t tick = GetTickCount64();
    const int64_t after = MonotonicMs();
    EXPECT_LE(before, tick);
    EXPECT_LE(tick, after);
}
#endif

#if KOR_OS_HAS_SYSTEMTIME
// The milliseconds are checked for range only, since the reference time has whole seconds.
void ExpectFields(const _SYSTEMTIME& st, const tm& t) {
    EXPECT_EQ(st.wYear, t.tm_year + 1900);
    EXPECT_EQ(st.wMonth, t.tm_mon + 1);
    EXPECT_EQ(st.wDayOfWeek, t.tm_wday);
    EXPECT_EQ(st.wDay, t.tm_mday);
    EXPECT_EQ(st.wHour, t.tm_hour);
    EXPECT_EQ(st.wMinute, t.tm_min);
    EXPECT_EQ(st.wSecond, t.tm_sec);
    EXPECT_LT(st.wMilliseconds, 1000);
}

TEST(KOR_SUITE(KorSystemTime), NullIsIgnored) {
    GetSystemTime(nullptr);
    GetLocalTime(nullptr);
}

// Reference clocks for the seconds: gettimeofday's, and time()'s, which is
// coarser and can lag it by a tick across a second boundary.
time_t FineSeconds() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

time_t CoarseSeconds() { return time(nullptr); }

// Retries until no second boundary falls between the reference readings,
// taken from the clock fill reads its seconds from.
template <typename Fn>
void Sample(Fn fill, time_t (*clock)(), _SYSTEMTIME* st, time_t* at) {
    for (;;) {
        const time_t t0 = clock();
        fill(st);
        const time_t t1 = clock();
        // Equal readings mean that fill ran within that one second. Readings of 100 and 101 would
        // not tell which second it used, so the sample is thrown away.
        if (t0 == t1) {
            *at = t0;
            return;
        }
    }
}

TEST(KOR_SUITE(KorSystemTime), SystemTimeIsUtc) {
    _SYSTEMTIME st;
    time_t at;
    Sample(GetSystemTime, FineSeconds, &st, &at);
    tm t;
    gmtime_r(&at, &t);
    ExpectFields(st, t);
}

TEST(KOR_SUITE(KorSystemTime), LocalTimeFollowsTheTimeZone) {
    const char* old = getenv("TZ");
    // Copied because setenv may overwrite or free the text that getenv pointed to.
    const std::string saved = old ? old : "";
    // POSIX zone strings count hours west of Greenwich, so -5:30 means 5 hours 30 minutes ahead of
    // UTC. The string names no daylight saving time, so the offset is the same on every date.
    setenv("TZ", "XST-5:30", 1);
    tzset();
    _SYSTEMTIME st;
    time_t at;
    Sample(GetLocalTime, CoarseSeconds, &st, &at);
    tm t;
    localtime_r(&at, &t);
    // The zone is put back before the checks; st and t already hold their local values.
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    ExpectFields(st, t);
    _SYSTEMTIME utc;
    Sample(GetSystemTime, FineSeconds, &utc, &at);
    // The samples are taken moments apart and the zones differ by 330 minutes, so equal times of
    // day would mean that the zone was ignored.
    EXPECT_NE(st.wHour * 60 + st.wMinute, utc.wHour * 60 + utc.wMinute);
}
#endif

}  // namespace
