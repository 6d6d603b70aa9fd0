/*
 * Feeds each input to one MPEG-4 parser kept between inputs, and traps when the consumed count or
 * the stored VOL size exceeds its bound.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpeg4parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static korparser::mpeg4parser parser;  // the VOL copy carries over
  std::vector<unsigned char> copy(data, data + size);
  const int used = parser.Decode(copy.data(), static_cast<int>(size), 0);
  if (used < 0 || static_cast<size_t>(used) > size) __builtin_trap();
  if (parser.vol_header_size() > parser.vol_buffer_size()) __builtin_trap();
  return 0;
}
