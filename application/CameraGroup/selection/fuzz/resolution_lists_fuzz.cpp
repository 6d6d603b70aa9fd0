// /opt/box/config/camera_resolution.json as the viewer reads it at start.
// The text is handed over as a file of its own (a memfd), so no path of the
// host is touched.
#include <sys/mman.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cstdint>
#include <string>

#include "Camera_Resolution_Lists.h"
#include "private_box.h"

namespace {

class Lists : public Camera_Resolution_Lists {
 public:
  const Resolution_List& allow() const { return m_whitelist; }
  const Resolution_List& deny() const { return m_blacklist; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  FLAGS_logtostderr = true;
  oxa_fuzz::QuietStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("camera_resolution.json", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Lists lists;
  {
    oxa_fuzz::QuietStderr quiet;
    lists.EnableSpeciallyResolution(path);
  }
  close(fd);
  // Sizes the camera may report: within the supported size always valid;
  // beyond it a listed size is decided by the lists.
  if (!lists.IsValidResolution("fuzz", kMaxSupportWidth, kMaxSupportHeight)) __builtin_trap();
  for (const Resolution_List* list : {&lists.allow(), &lists.deny()})
    for (const Resolution_Pair& r : *list) lists.IsValidResolution("fuzz", r.first, r.second);
  return 0;
}
