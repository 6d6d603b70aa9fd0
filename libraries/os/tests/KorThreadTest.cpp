/*
 * Checks that KorThread runs its callback once, reports completion through Join, refuses a second
 * Run and knows its own thread. Callbacks get their data through the void pointer: a counter, an
 * event to block on, or a Probe to fill in. Objects passed this way live on the test's stack, so
 * each test joins before they go out of scope. The stack size is measured in a separate process.
 */
#include <gtest/gtest.h>

#include "KorOS.h"
#include "KorTestSuite.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <stdexcept>
#include <string>

#if KOR_OS_HAS_THREAD
using KorOS::KorEvent;
using KorOS::KorThread;

namespace {

#if defined(KOR_OS_VARIANT_SERVER)
// Has to match the KOR_OS_THREAD_STACK_SIZE of the same build.
const size_t kStackSize = 2 * 1024 * 1024;
const bool kLogs = true;
#else
const size_t kStackSize = 1024 * 1024;
const bool kLogs = false;
#endif

void* Count(void* arg) {
    ++*static_cast<std::atomic<int>*>(arg);
    return nullptr;
}

void* WaitFor(void* arg) {
    static_cast<KorEvent*>(arg)->Wait();
    return nullptr;
}

TEST(KOR_SUITE(KorThread), RunsOnceAndJoinReturnsEveryTime) {
    std::atomic<int> calls{0};
    KorThread t;
    t.Run(Count, &calls);
    EXPECT_TRUE(t.Join());
    // The finished state is not used up by the first Join, so the second returns at once.
    EXPECT_TRUE(t.Join());
    EXPECT_EQ(calls.load(), 1);
}

TEST(KOR_SUITE(KorThread), SecondRunThrowsWhetherFinishedOrRunning) {
    std::atomic<int> calls{0};
    KorThread finished;
    finished.Run(Count, &calls);
    finished.Join();

    // Holds the second thread inside its callback until SetEvent, so one Run below meets a
    // finished thread and the other a live one.
    KorEvent gate(true, false);
    KorThread running;
    running.Run(WaitFor, &gate);

    for (KorThread* t : {&finished, &running}) {
        testing::internal::CaptureStdout();
        std::string what;
        try {
            t->Run(Count, &calls);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(what, "Can't run thread that already running");
        // The text is logged before the exception is thrown, and only in builds that write logs.
        EXPECT_EQ(out, kLogs ? "::Run: Can't run thread that already running\n" : "");
    }
    gate.SetEvent();
    EXPECT_TRUE(running.Join());
    // Still 1: neither refused Run started Count again.
    EXPECT_EQ(calls.load(), 1);
}

TEST(KOR_SUITE(KorThread), NullCallbackStillCompletes) {
    KorThread t;
    t.Run(nullptr, nullptr);
    EXPECT_TRUE(t.Join());
}

// Filled in by Inspect on the new thread and read after Join. The starting -1 is neither detach
// state, so attributes that could not be read fail the check.
struct Probe {
    KorThread* thread = nullptr;
    bool inside = false;
    size_t stack = 0;
    int detach = -1;
};

void* Inspect(void* arg) {
    Probe* p = static_cast<Probe*>(arg);
    p->inside = p->thread->IsCurrentThread();
    pthread_attr_t attr;
    // This GNU extension reads the attributes of the running thread, not the ones it was asked to
    // have. It allocates into attr, hence the destroy.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &p->stack);
        pthread_attr_getdetachstate(&attr, &p->detach);
        pthread_attr_destroy(&attr);
    }
    return nullptr;
}

TEST(KOR_SUITE(KorThread), KnowsItsOwnThread) {
    KorThread t;
    // No handle is stored before Run, so the answer is false for any caller.
    EXPECT_FALSE(t.IsCurrentThread());
    Probe p;
    p.thread = &t;
    t.Run(Inspect, &p);
    ASSERT_TRUE(t.Join());
    EXPECT_TRUE(p.inside);
    EXPECT_FALSE(t.IsCurrentThread());
    EXPECT_EQ(p.detach, PTHREAD_CREATE_DETACHED);
}

// Runs in the child process of the death test and passes its findings back as text on stderr.
// _exit skips the normal cleanup, including the flushing of streams, so fflush comes first.
void ProbeStackAndExit() {
    KorThread t;
    Probe p;
    p.thread = &t;
    t.Run(Inspect, &p);
    t.Join();
    fprintf(stderr, "stack=%zu detached=%d\n", p.stack, p.detach == PTHREAD_CREATE_DETACHED ? 1 : 0);
    fflush(stderr);
    _exit(0);
}

// glibc hands a new thread any cached stack of up to four times the size asked
// for, so the size is read in a fresh process that has run no other thread.
TEST(KOR_SUITE(KorThread), RunsDetachedOnThisBuildsStackSize) {
    // This style starts the test program anew for the child instead of only forking, which gives
    // the fresh process needed here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string want = "stack=" + std::to_string(kStackSize) + " detached=1";
    EXPECT_EXIT(ProbeStackAndExit(), testing::ExitedWithCode(0), want);
}

}  // namespace
#endif
