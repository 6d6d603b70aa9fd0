// /opt/box/etc/fw_version as getFirmwareVersion reads it, handed over as a
// file of its own (a memfd).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fw_version", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size))
    getFirmwareVersionFrom(("/proc/self/fd/" + std::to_string(fd)).c_str());
  close(fd);
  return 0;
}
