#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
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

// The kernel's priority of a thread of this process (field 18 of its
// stat): below 0 for a real-time priority.
long KernelPriority(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 1000;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 18 && (fields >> field); ++i) {
    }
    return std::stol(field);
}

bool WaitFor(const std::function<bool()>& done, int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Stream threads run at a real-time priority and share the frame queues'
// and nodes' locks with ordinary threads. An ordinary holder must inherit
// a real-time waiter's priority: else any busy process keeps the holder,
// and so the stream thread, off the CPU, and the stream drops frames.
TEST(SyncLock, AnOrdinaryHolderInheritsTheRealTimePriorityOfAWaiter)
{
    struct Case {
        const char* name;
        std::function<void(oXaEvent&)> lock, unlock;
    };
    const Case cases[] = {
        {"the event's lock", [](oXaEvent& e) { e.lock(); }, [](oXaEvent& e) { e.unlock(); }},
        {"a plain lock", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oXaEvent event;
        oxaSyncLock plain;
        auto take = [&] { c.lock ? c.lock(event) : plain.lock(); };
        auto give = [&] { c.unlock ? c.unlock(event) : plain.unlock(); };
        std::atomic<pid_t> holder_tid{0};
        std::atomic<bool> release{false}, rt_refused{false}, waiter_done{false};
        std::thread holder([&] {
            take();
            holder_tid = static_cast<pid_t>(syscall(SYS_gettid));
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            give();
        });
        ASSERT_TRUE(WaitFor([&] { return holder_tid != 0; }, 30));
        const long ordinary = KernelPriority(holder_tid);
        std::thread waiter([&] {
            sched_param p{};
            p.sched_priority = sched_get_priority_min(SCHED_FIFO);
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) {
                rt_refused = true;
                return;
            }
            take();
            give();
            waiter_done = true;
        });
        long seen = ordinary;
        const bool lent = WaitFor([&] { return rt_refused || (seen = KernelPriority(holder_tid)) < 0; }, 10);
        release = true;
        holder.join();
        waiter.join();
        if (rt_refused)
            GTEST_SKIP() << "no real-time priority for this process";
        EXPECT_GE(ordinary, 0);
        EXPECT_TRUE(lent) << "the holder kept its priority " << seen;
        EXPECT_TRUE(waiter_done);
    }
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
