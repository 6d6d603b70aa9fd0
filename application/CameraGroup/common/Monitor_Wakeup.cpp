/*
 * Events are a running count, not a flag: a waiter passes the count it last saw, so a Notify that
 * lands before the wait begins ends it at once instead of being lost.
 */
#include "Monitor_Wakeup.h"

void Monitor_Wakeup::Notify() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_count;
  }
  m_cond.notify_all();
}

uint64_t Monitor_Wakeup::Count() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_count;
}

uint64_t Monitor_Wakeup::WaitFor(uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_cond.wait_for(hold, timeout, [&] { return m_count != seen; });
  return m_count;
}

uint64_t Monitor_Wakeup::WaitFor(uint64_t seen, int timeout_ms) {
  if (timeout_ms >= 0) return WaitFor(seen, std::chrono::milliseconds(timeout_ms));
  std::unique_lock<std::mutex> hold(m_lock);
  m_cond.wait(hold, [&] { return m_count != seen; });
  return m_count;
}
