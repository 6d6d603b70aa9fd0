/*
 * Waits that end at a deadline or when another thread signals. sleep_ms turns its length into a
 * deadline and gives wait_until a callback; wait_until asks wait_slice_ms how long each try may
 * block, and loops until a try succeeds or time is up. A Wakeup keeps two flags under one mutex:
 * wait uses up a poke but leaves a set in place.
 */
#include "oxa/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace oxa {

void Wakeup::set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
  }
  m_cv.notify_all();
}

bool Wakeup::is_set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_set;
}

void Wakeup::poke() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_poked = true;
  }
  m_cv.notify_all();
}

Wakeup::Reason Wakeup::wait(int ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  const auto ready = [&] { return m_set || m_poked; };
  if (ms < 0)
    m_cv.wait(lock, ready);
  else
    m_cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
  const bool poked = m_poked;
  m_poked = false;
  if (m_set) return Reason::kSet;
  return poked ? Reason::kPoke : Reason::kTimeout;
}

Clock::~Clock() = default;

int Clock::wait_slice_ms(int64_t deadline_ms) {
  if (deadline_ms == kNoDeadline) return -1;
  const int64_t left = deadline_ms - now_ms();
  if (left <= 0) return 0;
  // A longer wait is cut to what an int holds, about 24 days; wait_until then loops for the rest.
  return int(std::min<int64_t>(left, INT32_MAX));
}

bool Clock::wait_until(int64_t deadline_ms, const std::function<bool(int slice_ms)>& try_wait) {
  for (;;) {
    const int slice = wait_slice_ms(deadline_ms);
    if (try_wait(slice)) return true;
    // Tested after the try, so a deadline already past still gets one try with slice 0.
    if (slice == 0 || (deadline_ms != kNoDeadline && now_ms() >= deadline_ms)) return false;
  }
}

bool Clock::sleep_ms(int ms, Wakeup* wake) {
  const int64_t deadline = now_ms() + std::max(ms, 0);
  const bool woken = wait_until(deadline, [&](int slice) {
    if (wake != nullptr) return wake->wait(slice) != Wakeup::Reason::kTimeout;
    if (slice > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    return false;
  });
  // woken is true only when wake is not null, so the short circuit guards the call.
  return !woken || !wake->is_set();
}

namespace {

class MonotonicClock : public Clock {
 public:
  int64_t now_ns() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
};

}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

}  // namespace oxa
