// MosaicView: the camera viewer program (watchdog parent and viewer child).
#include "Viewer_Process.h"

#ifdef OXA_VIEWER_TEST_CLOCK
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "Monotonic_Clock.h"

namespace {

// Test builds only: the viewer's time rules read CLOCK_MONOTONIC plus an
// offset in nanoseconds that a test moves on, kept in the 8-byte file named
// by OXA_VIEWER_CLOCK and mapped shared, so no test waits their real seconds.
const std::atomic<int64_t>* g_offset = nullptr;

int64_t OffsetNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec + g_offset->load(std::memory_order_acquire);
}

void FollowTestClock() {
  const char* path = std::getenv("OXA_VIEWER_CLOCK");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  void* map = mmap(nullptr, sizeof(int64_t), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  g_offset = static_cast<const std::atomic<int64_t>*>(map);
  Monotonic_Clock::SetSource(OffsetNowNs);
}

}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef OXA_VIEWER_TEST_CLOCK
  FollowTestClock();
#endif
  return viewer_main(argc, argv);
}
