// Clocks for tests, handed to the code under test in place of
// oxa::SystemClock().
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "oxa/clock.h"

namespace testproc {

// Time moves only when the test moves it. Waits on it are cut to short real
// slices, so a waiter sees a move within a few milliseconds.
//
// It knows who waits on it: a thread waits from the start of its wait_until
// or sleep_ms until that returns, and code that polls with wait_slice_ms of
// its own from that call until it next reads this clock. Move time only once
// the code under test waits (WaitForWaiters): a move made before the code has
// read its start time is lost, and its deadline never comes.
class ManualClock : public oxa::Clock {
 public:
  // How long the waits for the code under test give it, in real time: far
  // beyond any event on a loaded machine, only there to end a hung test.
  static constexpr int kEventWaitMs = 60000;

  explicit ManualClock(int64_t start_ms = int64_t(1000000) * 1000) : ms_(start_ms) {}

  int64_t now_ns() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // A poll of the code's own ends when it reads the time.
    auto it = waiters_.find(std::this_thread::get_id());
    if (it != waiters_.end() && !it->second.whole) Forget(it);
    return ms_ * 1000000;
  }
  int wait_slice_ms(int64_t deadline_ms) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const int slice = Slice(deadline_ms);
    auto it = waiters_.find(std::this_thread::get_id());
    if (it == waiters_.end() || !it->second.whole) {
      if (slice == 0) {
        if (it != waiters_.end()) Forget(it);
      } else {
        Note(deadline_ms, false);
      }
    }
    return slice;
  }
  bool wait_until(int64_t deadline_ms, const std::function<bool(int slice_ms)>& try_wait) override {
    struct Stay {
      ManualClock& clock;
      bool nested;
      Waiter outer;
      ~Stay() { clock.Leave(nested, outer); }
    } stay{*this, false, {}};
    stay.nested = Enter(deadline_ms, &stay.outer);
    return oxa::Clock::wait_until(deadline_ms, try_wait);
  }

  void set_ms(int64_t ms) { Move([ms](int64_t) { return ms; }); }
  void advance_ms(int64_t ms) { Move([ms](int64_t now) { return now + ms; }); }
  void advance_s(int64_t s) { advance_ms(s * 1000); }

  // Threads that wait on this clock now for a time still to come (or for
  // none: a wait that only a wakeup ends).
  size_t Waiters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return Waiting();
  }
  // True once at least n threads wait on this clock; false after timeout_ms
  // of real time.
  bool WaitForWaiters(size_t n, int timeout_ms = kEventWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return Waiting() >= n; });
  }
  // Moves time on by ms, then waits until every thread whose deadline that
  // reached has run what was due and waits on this clock again, for a time
  // still to come: what it did can be checked, and that it did nothing more.
  // A thread that goes on to wait elsewhere never comes back: move the clock
  // with advance_ms and wait for what the thread does. False when one had not
  // come back after timeout_ms of real time.
  bool AdvanceAndSettle(int64_t ms, int timeout_ms = kEventWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    ms_ += ms;
    changed_.notify_all();
    std::vector<std::pair<std::thread::id, uint64_t>> woken;
    for (const auto& w : waiters_)
      if (w.second.deadline_ms != kNoDeadline && w.second.deadline_ms <= ms_) woken.emplace_back(w.first, w.second.serial);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const auto& w : woken) {
        auto it = waiters_.find(w.first);
        if (it == waiters_.end() || it->second.serial == w.second || it->second.deadline_ms <= ms_) return false;
      }
      return true;
    });
  }

 private:
  static constexpr int kSliceMs = 5;
  struct Waiter {
    int64_t deadline_ms = kNoDeadline;
    bool whole = false;  // a wait_until or sleep_ms, not a poll of the code's own
    uint64_t serial = 0;
  };

  int Slice(int64_t deadline_ms) const {
    if (deadline_ms == kNoDeadline) return kSliceMs;
    const int64_t left = deadline_ms - ms_;
    return left <= 0 ? 0 : int(std::min<int64_t>(left, kSliceMs));
  }
  size_t Waiting() const {
    size_t n = 0;
    for (const auto& w : waiters_) n += w.second.deadline_ms > ms_ ? 1 : 0;
    return n;
  }
  void Note(int64_t deadline_ms, bool whole) {
    waiters_[std::this_thread::get_id()] = Waiter{deadline_ms, whole, ++serial_};
    changed_.notify_all();
  }
  void Forget(std::map<std::thread::id, Waiter>::iterator it) {
    waiters_.erase(it);
    changed_.notify_all();
  }
  // True when the thread was already in a wait on this clock (its entry in *outer).
  bool Enter(int64_t deadline_ms, Waiter* outer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiters_.find(std::this_thread::get_id());
    const bool nested = it != waiters_.end() && it->second.whole;
    if (nested) *outer = it->second;
    Note(deadline_ms, true);
    return nested;
  }
  void Leave(bool nested, const Waiter& outer) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiters_.find(std::this_thread::get_id());
    if (nested) {
      waiters_[std::this_thread::get_id()] = outer;
      changed_.notify_all();
    } else if (it != waiters_.end()) {
      Forget(it);
    }
  }
  template <typename To>
  void Move(To to) {
    std::lock_guard<std::mutex> lock(mutex_);
    ms_ = to(ms_);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t ms_;
  std::map<std::thread::id, Waiter> waiters_;
  uint64_t serial_ = 0;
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
