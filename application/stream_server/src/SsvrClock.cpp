/*
 * Supplies the process-wide time source: a built-in monotonic clock unless SetClock has published
 * another through an atomic pointer, which is stored without taking ownership. WaitMsUntil turns a
 * deadline on that clock into a wait timeout.
 */
#include "stream_server/SsvrClock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

namespace ssvr {
namespace {

class MonotonicClock : public Clock {
 public:
  int64_t NowSeconds() override { return NowMs() / 1000; }
  int64_t NowMs() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  bool WaitEvent(KorOS::KorEvent& event, unsigned long ms) override { return event.Wait(ms); }
};

MonotonicClock g_monotonic;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& GetClock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_monotonic;
}

int WaitMsUntil(int64_t deadlineMs) {
  Clock* c = g_clock.load(std::memory_order_acquire);
  if (c && c != &g_monotonic) {
    // Another clock need not run at real speed, so waits are cut into slices: 50 ms left gives 20,
    // 7 gives 7.
    if (deadlineMs == kNoDeadline) return 20;
    int64_t left = deadlineMs - c->NowMs();
    return left <= 0 ? 0 : int(std::min<int64_t>(left, 20));
  }
  if (deadlineMs == kNoDeadline) return -1;
  int64_t left = deadlineMs - g_monotonic.NowMs();
  if (left <= 0) return 0;
  return int(std::min<int64_t>(left, INT32_MAX));
}

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace ssvr
