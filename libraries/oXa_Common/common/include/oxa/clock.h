#pragma once
// The one clock the box's time rules read: monotonic time, sleeps and bounded
// waits. Programs use SystemClock(); tests hand their own to constructors.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace oxa {

// A flag that ends a sleep at once when set. A poke ends the current sleep
// (or the next one, when nobody sleeps) without setting it, so the sleeper
// looks again at what changed.
class Wakeup {
 public:
  void set();
  bool is_set();
  void poke();
  enum class Reason { kTimeout, kPoke, kSet };
  // Waits up to ms of real time (ms < 0: without a limit) for a set or a
  // poke, and uses up the poke.
  Reason wait(int ms);
  // The same: false when set.
  bool wait_ms(int ms) { return wait(ms) != Reason::kSet; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set = false;
  bool m_poked = false;
};

class Clock {
 public:
  static constexpr int64_t kNoDeadline = INT64_MAX;

  virtual ~Clock();
  // Monotonic nanoseconds.
  virtual int64_t now_ns() = 0;
  int64_t now_ms() { return now_ns() / 1000000; }
  int64_t now_s() { return now_ns() / 1000000000; }

  // The longest real wait, in ms, toward deadline_ms on this clock: -1 with
  // no deadline, 0 once it has passed. A clock whose time moves without
  // waking anyone (a test's) cuts this to short slices, so waiters look again.
  virtual int wait_slice_ms(int64_t deadline_ms);

  // Calls try_wait(slice) with real waits of wait_slice_ms until it returns
  // true (then true) or the deadline passes on this clock (then false). A
  // test's clock overrides it to know who waits on it.
  virtual bool wait_until(int64_t deadline_ms, const std::function<bool(int slice_ms)>& try_wait);

  // Sleeps ms on this clock, or until wake is set or poked: false when set.
  virtual bool sleep_ms(int ms, Wakeup* wake = nullptr);
};

// CLOCK_MONOTONIC.
Clock& SystemClock();

}  // namespace oxa
