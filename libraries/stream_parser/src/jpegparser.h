#pragma once
// JPEG marker walk up to the first frame header.

namespace korparser {

// The big-endian 16-bit word at p (a marker segment's length).
inline unsigned Be16(const unsigned char* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

class jpegparser {
 public:
  // 1 with the size of the first frame header; 0 (width and height
  // untouched) when there is none within size bytes.
  int GetJpgWidthHeight(unsigned char* buf, int size, int& width, int& height);
};

}  // namespace korparser
