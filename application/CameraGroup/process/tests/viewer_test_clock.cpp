/*
 * Builds a clock that adds an offset, read from a shared file mapping, to the system clock, so
 * another process can move this one's time while it runs.
 */
#include "viewer_test_clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

class Offset_Clock : public oxa::Clock {
 public:
  explicit Offset_Clock(const std::atomic<int64_t>* offset) : m_offset(offset) {}
  int64_t now_ns() override {
    return oxa::SystemClock().now_ns() + m_offset->load(std::memory_order_acquire);
  }
  // A moved offset wakes nobody: a waiter toward a deadline looks again at
  // least this often.
  int wait_slice_ms(int64_t deadline_ms) override {
    const int slice = oxa::Clock::wait_slice_ms(deadline_ms);
    // A base slice of 400 ms becomes 50, while one of 20 ms stays 20.
    return slice > kSliceMs ? kSliceMs : slice;
  }

 private:
  static constexpr int kSliceMs = 50;
  const std::atomic<int64_t>* m_offset;
};

}  // namespace

oxa::Clock& ViewerTestClock() {
  const char* path = std::getenv("OXA_VIEWER_CLOCK");
  if (path == nullptr || *path == '\0') return oxa::SystemClock();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return oxa::SystemClock();
  void* map = mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
  // The mapping outlives the descriptor.
  close(fd);
  if (map == MAP_FAILED) return oxa::SystemClock();
  // Constructed once, so the mapping of the first successful call must stay in place.
  static Offset_Clock clock(static_cast<const std::atomic<int64_t>*>(map));
  return clock;
}
