#include "stream_server/SsvrClock.h"

#include <atomic>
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

void SetClock(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

}  // namespace ssvr
