#pragma once
// MxPEG frame reader: walks the JPEG marker stream and keeps the picture
// size of the last baseline frame header from call to call.

#include <cstdint>

namespace korparser {

class mxpegparser {
 public:
  // 1 when the marker stream is well formed up to its end or up to a marker
  // that ends the scan; 0 for a short or broken segment.
  int parser(unsigned char* buf, int size);

  int32_t width = -1;
  int32_t height = -1;
};

}  // namespace korparser
