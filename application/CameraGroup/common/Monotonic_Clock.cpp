#include "Monotonic_Clock.h"

#include <atomic>
#include <ctime>

namespace Monotonic_Clock {
namespace {

int64_t SystemNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<Source> g_source{nullptr};

}  // namespace

int64_t NowNs() {
  const Source source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? source() : SystemNowNs();
}

int64_t WholeSecondsSince(int64_t then_ns) {
  const int64_t gap = NowNs() - then_ns;
  // Floor, so a time a little in the future counts as -1 s rather than 0.
  return gap >= 0 ? gap / 1000000000 : -((-gap + 999999999) / 1000000000);
}

void SetSource(Source source) { g_source.store(source, std::memory_order_release); }

}  // namespace Monotonic_Clock
