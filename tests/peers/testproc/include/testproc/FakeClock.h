// Clocks for tests, handed to the code under test in place of
// oxa::SystemClock().
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "oxa/clock.h"

namespace testproc {

// Time moves only when the test moves it. Waits on it are cut to short real
// slices, so a waiter sees a move within a few milliseconds.
class ManualClock : public oxa::Clock {
 public:
  explicit ManualClock(int64_t start_ms = int64_t(1000000) * 1000) : ms_(start_ms) {}
  int64_t now_ns() override { return ms_.load() * 1000000; }
  int wait_slice_ms(int64_t deadline_ms) override {
    if (deadline_ms == kNoDeadline) return kSliceMs;
    const int64_t left = deadline_ms - ms_.load();
    return left <= 0 ? 0 : int(std::min<int64_t>(left, kSliceMs));
  }
  void set_ms(int64_t ms) { ms_ = ms; }
  void advance_ms(int64_t ms) { ms_ += ms; }
  void advance_s(int64_t s) { ms_ += s * 1000; }

 private:
  static constexpr int kSliceMs = 5;
  std::atomic<int64_t> ms_;
};

// Time moves by what the code sleeps, at once, up to a limit; a sleep past
// the limit parks until its wakeup is set (or for good, without one), so a
// test sees where a loop came to rest.
class SteppingClock : public oxa::Clock {
 public:
  explicit SteppingClock(int64_t limit_ms) : limit_(limit_ms) {}
  int64_t now_ns() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_ * 1000000;
  }
  bool sleep_ms(int ms, oxa::Wakeup* wake) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (now_ + ms > limit_) {
      parked_ = true;
      cv_.notify_all();
      lock.unlock();
      while (wake == nullptr || !wake->is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return false;
    }
    now_ += ms;
    return true;
  }
  // True once a sleep went past the limit (waits up to 30 s).
  bool WaitParked() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(30), [this] { return parked_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int64_t now_ = 0;
  const int64_t limit_;
  bool parked_ = false;
};

}  // namespace testproc
