#pragma once
// What wakes a viewer's monitor before its next round: a camera client
// whose status changed, a window's first frame after a silence, a command
// that changed a window. One per viewer; Notify never blocks for long.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Monitor_Wakeup {
 public:
  // Counts the event and wakes the waiters.
  void Notify();

  // The events counted so far.
  uint64_t Count();

  // Waits until the count differs from `seen` or the time-out runs out; the
  // count then.
  uint64_t WaitFor(uint64_t seen, std::chrono::milliseconds timeout);
  // The same in milliseconds; a negative time-out waits without a limit.
  uint64_t WaitFor(uint64_t seen, int timeout_ms);

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  uint64_t m_count = 0;  // under m_lock
};
