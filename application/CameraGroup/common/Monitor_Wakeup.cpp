#include "Monitor_Wakeup.h"

#include <condition_variable>
#include <mutex>

namespace Monitor_Wakeup {

namespace {

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

std::condition_variable& Cond() {
  static std::condition_variable c;
  return c;
}

uint64_t g_count = 0;  // under Lock()

}  // namespace

void Notify() {
  {
    std::lock_guard<std::mutex> hold(Lock());
    ++g_count;
  }
  Cond().notify_all();
}

uint64_t Count() {
  std::lock_guard<std::mutex> hold(Lock());
  return g_count;
}

uint64_t WaitFor(uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(Lock());
  Cond().wait_for(hold, timeout, [seen] { return g_count != seen; });
  return g_count;
}

uint64_t WaitFor(uint64_t seen, int timeout_ms) {
  if (timeout_ms >= 0) return WaitFor(seen, std::chrono::milliseconds(timeout_ms));
  std::unique_lock<std::mutex> hold(Lock());
  Cond().wait(hold, [seen] { return g_count != seen; });
  return g_count;
}

}  // namespace Monitor_Wakeup
