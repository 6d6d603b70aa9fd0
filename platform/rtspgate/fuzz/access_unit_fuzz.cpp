// Fuzzes the access-unit builder: the first byte picks the codec and how the
// rest splits into a decoder configuration and packets.
#include <cstddef>
#include <cstdint>

#include "access_unit_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  rtspgate::AccessUnitBuilder b(data[0] & 1 ? rtspgate::VideoCodec::kH265
                                            : rtspgate::VideoCodec::kH264);
  size_t extra = data[1] % (size - 1);
  b.SetExtradata(data + 2, extra > size - 2 ? size - 2 : extra);
  size_t pos = 2 + extra;
  while (pos < size) {
    size_t n = (data[pos] | 1) * 3;
    ++pos;
    if (n > size - pos) n = size - pos;
    if (b.Build(data + pos, n)) {
      // Every byte of the unit is read, wherever it lies.
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < b.size(); ++i) sink = sink ^ b.data()[i];
      (void)sink;
    }
    pos += n;
  }
  return 0;
}
