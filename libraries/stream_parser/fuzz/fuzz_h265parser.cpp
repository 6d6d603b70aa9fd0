/*
 * Runs the H.265 VPS and SPS readers in turn on a new parser, over an exact-size copy of the
 * input.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include "h265parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korparser::h265parser parser;
  std::vector<unsigned char> copy(data, data + size);
  parser.decode_video_parameter_set(copy.data(), static_cast<int>(size));
  parser.decode_seq_parameter_set(copy.data(), static_cast<int>(size));
  return 0;
}
