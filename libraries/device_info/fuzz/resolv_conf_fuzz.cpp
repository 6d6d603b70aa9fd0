// /etc/resolv.conf as get_system_dns reads it: the address must fit the
// caller's 16 bytes with its NUL.
#include <cstdint>
#include <cstring>

#include "device_info.h"
#include "private_box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char text[16 + 16];
  std::memset(text, 0x55, sizeof text);
  {
    oxa_fuzz::QuietStderr quiet;
    get_system_dns_from(reinterpret_cast<const char*>(data), size, text);
  }
  if (std::memchr(text, '\0', 16) == nullptr) __builtin_trap();
  for (size_t i = 16; i < sizeof text; ++i)
    if (text[i] != 0x55) __builtin_trap();
  return 0;
}
