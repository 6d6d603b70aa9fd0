// The first byte picks the NAL unit kind; the reader keeps its tables
// across inputs as a stream's does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "h264parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static korparser::h264parser parser;
  if (size < 1) return 0;
  const int n = static_cast<int>(size - 1);
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size - 1 + 1]);
  memcpy(copy.get(), data + 1, size - 1);
  int c, f, m;
  switch (data[0] % 3) {
    case 0:
      parser.decode_seq_parameter_set(copy.get(), n, nullptr);
      break;
    case 1:
      parser.decode_picture_parameter_set(copy.get(), n);
      break;
    default:
      parser.decode_slice_header(copy.get(), n, &c, &f, &m);
      break;
  }
  return 0;
}
