/*
 * Feeds each input, as an exact-size heap copy, to one MxPEG parser that is kept between inputs.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxpegparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static korparser::mxpegparser parser;  // the size carries over
  std::vector<unsigned char> copy(data, data + size);
  parser.parser(copy.data(), static_cast<int>(size));
  return 0;
}
