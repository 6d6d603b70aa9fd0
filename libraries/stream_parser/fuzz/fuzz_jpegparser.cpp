#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpegparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korparser::jpegparser parser;
  // Most inputs should get past the start of image.
  std::vector<unsigned char> copy = {0xFF, 0xD8};
  copy.insert(copy.end(), data, data + size);
  int w, h;
  parser.GetJpgWidthHeight(copy.data(), static_cast<int>(copy.size()), w, h);
  return 0;
}
