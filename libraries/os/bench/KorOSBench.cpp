/*
 * Times the KorOS locks, events and 64-bit tick, mostly on one thread without contention; the
 * ping-pong case adds a second thread to measure a wake-up in both directions. It needs the server
 * variant, which has both the locks and GetTickCount64.
 */
#include <benchmark/benchmark.h>

#include "KorOS.h"

#include <atomic>
#include <thread>

namespace {

void BM_SyncLockUnlock(benchmark::State& state) {
    KorOS::KorSyncLock lock;
    for (auto _ : state) {
        lock.Lock();
        lock.Unlock();
    }
}
BENCHMARK(BM_SyncLockUnlock);

void BM_SyncLockNested(benchmark::State& state) {
    KorOS::KorSyncLock lock;
    // Held across the loop, so the timed pair is a re-entry by the owner and never a first
    // acquisition.
    lock.Lock();
    for (auto _ : state) {
        lock.Lock();
        lock.Unlock();
    }
    lock.Unlock();
}
BENCHMARK(BM_SyncLockNested);

void BM_ReadLock(benchmark::State& state) {
    KorOS::KorReadWriteLock rw;
    for (auto _ : state) {
        rw.LockRead();
        rw.UnlockRead();
    }
}
BENCHMARK(BM_ReadLock);

// One round trip: this thread sets ping and waits for pong from the other.
void BM_EventPingPong(benchmark::State& state) {
    KorOS::KorEvent ping(false, false);
    KorOS::KorEvent pong(false, false);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (;;) {
            ping.Wait();
            if (stop.load()) {
                return;
            }
            pong.SetEvent();
        }
    });
    for (auto _ : state) {
        ping.SetEvent();
        pong.Wait();
    }
    // The flag must be set before the last ping: the peer reads it just after waking, and would
    // otherwise answer and wait again, leaving join stuck.
    stop = true;
    ping.SetEvent();
    peer.join();
}
// The timed thread sleeps in Wait, which CPU time would leave out.
BENCHMARK(BM_EventPingPong)->UseRealTime();

void BM_EventSetWaitSameThread(benchmark::State& state) {
    KorOS::KorEvent ev(false, false);
    for (auto _ : state) {
        ev.SetEvent();
        // The event is already set, so this returns without reading the clock and clears it for
        // the next round.
        ev.Wait(0);
    }
}
BENCHMARK(BM_EventSetWaitSameThread);

void BM_TickCount64(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetTickCount64());
    }
}
BENCHMARK(BM_TickCount64);

}  // namespace

BENCHMARK_MAIN();
