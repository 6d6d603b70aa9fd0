#pragma once
// JPEG marker walk up to the first frame header.

namespace korparser {

class jpegparser {
 public:
  // 1 with the size of the first frame header; 0 (width and height
  // untouched) when there is none within size bytes.
  int GetJpgWidthHeight(unsigned char* buf, int size, int& width, int& height);
};

}  // namespace korparser
