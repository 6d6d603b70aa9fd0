// Any frame: the filter's result lies inside the buffer and is never longer
// than the frame. The buffer is exactly the frame's size, so ASan sees any
// read or write past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../H264_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(buffer.get(), data, size);
  H264_filter filter;
  int out_len = -1;
  unsigned char* p = filter.data_remove_264(buffer.get(), int(size), 1920, 1080, &out_len, 1);
  if (p < buffer.get() || out_len < 0 || size_t(out_len) > size ||
      p + out_len > buffer.get() + size)
    std::abort();
  // Touch every byte delivered.
  volatile unsigned sum = 0;
  for (int i = 0; i < out_len; ++i) sum = sum + p[i];
  return 0;
}
