#include <cstddef>
#include <cstdint>
#include <vector>

#include "h263parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static korparser::h263parser parser;  // flags carry over as in a stream
  std::vector<unsigned char> copy(data, data + size);
  parser.h263_decode_picture_header(copy.data(), static_cast<int>(size));
  return 0;
}
