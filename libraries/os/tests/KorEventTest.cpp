/*
 * Checks KorEvent in its auto-reset and manual-reset forms. A parameterised table crosses the form
 * with the moment the event is set and the kind of wait, and separate tests count how many blocked
 * threads a set releases. Waits with a timeout are compiled only where the build has them. The
 * last test checks the deadline arithmetic on its own, without any waiting.
 */
#include <gtest/gtest.h>

#include "KorClock.h"
#include "KorOS.h"
#include "KorTestSuite.h"

#include <atomic>
#include <ostream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using KorOS::KorEvent;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The moment the event is set relative to the wait: by the constructor, by a call before it, by
// another thread about 20 ms later, or not at all. Describe uses the values as indexes, so kWhen
// must keep the same order.
enum class When { Initial, Before, During, Never };

struct EventCase {
    bool manual;
    When when;
    bool timed;
};

// {false, When::During, true} becomes "AutoDuringTimed". The parts are joined without separators
// because the result is also used as a test name, where GoogleTest accepts only letters, digits
// and underscores.
std::string Describe(const EventCase& c) {
    static const char* const kWhen[] = {"Initial", "Before", "During", "Never"};
    return std::string(c.manual ? "Manual" : "Auto") + kWhen[static_cast<int>(c.when)] +
           (c.timed ? "Timed" : "Untimed");
}

// GoogleTest finds this by argument-dependent lookup and prints the case in readable form instead
// of as raw bytes.
void PrintTo(const EventCase& c, std::ostream* os) { *os << Describe(c); }

std::string CaseName(const testing::TestParamInfo<EventCase>& info) { return Describe(info.param); }

class KOR_SUITE(KorEventCases) : public testing::TestWithParam<EventCase> {};

TEST_P(KOR_SUITE(KorEventCases), WaitResultAndStateAfter) {
    const EventCase c = GetParam();
    KorEvent ev(c.manual, c.when == When::Initial);
    if (c.when == When::Before) {
        ev.SetEvent();
    }
    // Stays without a thread except in the During cases, which is why joinable is checked before
    // the join.
    std::thread setter;
    if (c.when == When::During) {
        setter = std::thread([&ev] {
            SleepMs(20);
            ev.SetEvent();
        });
    }
    bool got;
#if KOR_OS_HAS_TIMED_WAIT
    // The Never case has to run into its timeout, so that is short. The other cases return as soon
    // as the event is set, and 60 seconds only keeps a slow host from failing them.
    got = c.timed ? ev.Wait(c.when == When::Never ? 30ul : 60000ul) : ev.Wait();
#else
    got = ev.Wait();
#endif
    if (setter.joinable()) {
        setter.join();
    }
    EXPECT_EQ(got, c.when != When::Never);

    if (c.manual && got) {
        // A manual event stays set through any number of waits.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(ev.Wait());
        }
        // Without this the manual event would still be set and the final zero wait would succeed.
        ev.ResetEvent();
    }
#if KOR_OS_HAS_TIMED_WAIT
    // Cleared by the successful auto wait, by ResetEvent, or never set.
    EXPECT_FALSE(ev.Wait(0));
#endif
}

// Two forms, four moments and two kinds of wait make 16 combinations. Dropping the untimed Never
// pair leaves 14, and a build without timed waits keeps 6.
std::vector<EventCase> AllCases() {
    std::vector<EventCase> cases;
    for (bool manual : {false, true}) {
        for (When when : {When::Initial, When::Before, When::During, When::Never}) {
            for (bool timed : {false, true}) {
                if (when == When::Never && !timed) {
                    continue;  // would wait for ever
                }
                if (timed && !KOR_OS_HAS_TIMED_WAIT) {
                    continue;
                }
                cases.push_back({manual, when, timed});
            }
        }
    }
    return cases;
}

KOR_INSTANTIATE(Table, KOR_SUITE(KorEventCases), testing::ValuesIn(AllCases()), CaseName);

// Every SetEvent of an auto-reset event lets exactly one waiter through.
TEST(KOR_SUITE(KorEvent), AutoResetReleasesOneWaiterPerSet) {
    const int kWaiters = 4;
    KorEvent ev(false, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            EXPECT_TRUE(ev.Wait());
            ++released;
        });
    }
    for (int i = 1; i <= kWaiters; ++i) {
        ev.SetEvent();
        // The next set must wait until this one has released a thread. Two sets with no wait
        // between them could count as one and leave a waiter blocked at the join.
        while (released.load() < i) {
            SleepMs(1);
        }
        SleepMs(20);  // room for a wrongly released second waiter to show up
        EXPECT_EQ(released.load(), i);
    }
    for (auto& t : waiters) {
        t.join();
    }
#if KOR_OS_HAS_TIMED_WAIT
    EXPECT_FALSE(ev.Wait(0));
#endif
}

TEST(KOR_SUITE(KorEvent), ManualResetReleasesEveryWaiter) {
    KorEvent ev(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            EXPECT_TRUE(ev.Wait());
            ++released;
        });
    }
    // No need to wait until the threads are blocked: the event stays set, so a thread that reaches
    // Wait later passes too.
    ev.SetEvent();
    for (auto& t : waiters) {
        t.join();
    }
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(ev.Wait());
}

#if KOR_OS_HAS_TIMED_WAIT
// A zero timeout polls the state. On the auto event the successful poll also clears it, so the
// next one fails; the manual event keeps answering true until ResetEvent.
TEST(KOR_SUITE(KorEvent), WaitZeroNeverBlocks) {
    KorEvent autoEv(false, false);
    EXPECT_FALSE(autoEv.Wait(0));
    autoEv.SetEvent();
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));

    KorEvent manualEv(true, true);
    EXPECT_TRUE(manualEv.Wait(0));
    EXPECT_TRUE(manualEv.Wait(0));
    manualEv.ResetEvent();
    EXPECT_FALSE(manualEv.Wait(0));
}

// A wait that has timed out must leave nothing behind that would swallow the next SetEvent.
TEST(KOR_SUITE(KorEvent), TimedOutWaitLeavesALaterSetIntact) {
    KorEvent ev(false, false);
    EXPECT_FALSE(ev.Wait(10));
    ev.SetEvent();
    EXPECT_TRUE(ev.Wait(10));
}
#endif

// The nanoseconds must end up below 1000000000, with the excess carried. For 5 s 999999999 ns plus
// 2001 ms, two whole seconds give 7 s, the remaining 1 ms brings the nanoseconds to 1000999999,
// and the carry makes it 8 s 999999 ns.
TEST(KOR_SUITE(KorEvent), DeadlineArithmeticCarriesIntoSeconds) {
    struct Case {
        timespec now;
        unsigned long ms;
        timespec want;
    } cases[] = {
        {{5, 0}, 0, {5, 0}},
        {{5, 0}, 1500, {6, 500000000}},
        {{5, 0}, 1000, {6, 0}},
        {{5, 0}, 999, {5, 999000000}},
        {{5, 500000000}, 999, {6, 499000000}},
        {{5, 999999999}, 1, {6, 999999}},
        {{5, 999999999}, 2001, {8, 999999}},
        {{100, 1}, 86400000ul, {86500, 1}},
    };
    for (const Case& c : cases) {
        const timespec got = KorOS::detail::AddMs(c.now, c.ms);
        EXPECT_EQ(got.tv_sec, c.want.tv_sec) << c.now.tv_sec << "s " << c.now.tv_nsec << "ns + " << c.ms;
        EXPECT_EQ(got.tv_nsec, c.want.tv_nsec) << c.now.tv_sec << "s " << c.now.tv_nsec << "ns + " << c.ms;
    }
}

}  // namespace
