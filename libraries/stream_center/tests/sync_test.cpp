#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "vessant/oxaSyncLock.h"

namespace {

double MonotonicMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

TEST(SyncLock, TrylockOnALockHeldByAnotherThreadFailsAtOnce)
{
    oxaSyncLock lock;
    lock.lock();
    bool got = true;
    std::thread([&] { got = lock.trylock(); }).join();
    EXPECT_FALSE(got);
    lock.unlock();
    std::thread([&] {
        got = lock.trylock();
        if (got)
            lock.unlock();
    }).join();
    EXPECT_TRUE(got);
}

TEST(Event, AWakeupWithNobodyWaitingIsLost)
{
    oXaEvent event;
    event.wakeup();
    event.lock();
    double start = MonotonicMs();
    EXPECT_FALSE(event.timewait(50));
    // The deadline is on the monotonic clock: the wait lasts its full time.
    EXPECT_GE(MonotonicMs() - start, 49.0);
    event.unlock();
}

TEST(Event, WakeupReachesAWaiterWhichHoldsTheLockAgain)
{
    oXaEvent event;
    std::atomic<bool> waiting{false}, done{false};
    bool flag = false;
    std::thread waiter([&] {
        event.lock();
        waiting = true;
        while (!flag)
            event.wait();
        // The lock is held again after wait(): trylock from here must fail.
        done = !event.trylock();
        event.unlock();
    });
    while (!waiting)
        std::this_thread::yield();
    event.lock();
    flag = true;
    event.unlock();
    // Woken at most one at a time; repeat until the waiter has seen the flag.
    while (!done) {
        event.wakeup();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(Event, TimewaitWokenInTimeGivesTrue)
{
    oXaEvent event;
    std::atomic<bool> result{false}, finished{false}, waiting{false};
    std::thread waiter([&] {
        event.lock();
        waiting = true;
        result = event.timewait(10000);
        event.unlock();
        finished = true;
    });
    while (!waiting)
        std::this_thread::yield();
    while (!finished) {
        event.lock(); // the waiter is inside timewait once it has let go of the lock
        event.unlock();
        event.wakeup();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_TRUE(result);
}

} // namespace
