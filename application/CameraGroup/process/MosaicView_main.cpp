// MosaicView: the camera viewer program (watchdog parent and viewer child).
#include "Viewer_Process.h"

#ifdef OXA_VIEWER_TEST_CLOCK
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

// Test builds only: the viewer's time rules read CLOCK_MONOTONIC plus an
// offset in nanoseconds that a test moves on, kept in the 8-byte file named
// by OXA_VIEWER_CLOCK and mapped shared, so no test waits their real seconds.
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
    return slice > kSliceMs ? kSliceMs : slice;
  }

 private:
  static constexpr int kSliceMs = 50;
  const std::atomic<int64_t>* m_offset;
};

// The clock OXA_VIEWER_CLOCK names, or the system's.
oxa::Clock& FollowTestClock() {
  const char* path = std::getenv("OXA_VIEWER_CLOCK");
  if (path == nullptr || *path == '\0') return oxa::SystemClock();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return oxa::SystemClock();
  void* map = mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return oxa::SystemClock();
  static Offset_Clock clock(static_cast<const std::atomic<int64_t>*>(map));
  return clock;
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef OXA_VIEWER_TEST_CLOCK
  oxa::Clock& clock = FollowTestClock();
#else
  oxa::Clock& clock = oxa::SystemClock();
#endif
  const Viewer_Seams seams{clock, oxa::SystemRunner()};
  return viewer_main(argc, argv, seams);
}
