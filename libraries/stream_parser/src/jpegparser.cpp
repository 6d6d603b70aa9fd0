/*
 * Hops from marker to marker by segment length until a frame header gives the size, and gives up
 * at the end of image or start of scan.
 */
#include "jpegparser.h"

#include <cstdint>

namespace korparser {

namespace {
bool IsFrameHeader(unsigned code) {
  return (code >= 0xC0 && code <= 0xCF) && code != 0xC4 && code != 0xC8 && code != 0xCC;
}
}  // namespace

int jpegparser::GetJpgWidthHeight(unsigned char* buf, int size, int& width, int& height) {
  if (buf == nullptr || size < 2 || buf[0] != 0xFF || buf[1] != 0xD8) return 0;
  const int64_t n = size;
  int64_t pos = 2;
  for (;;) {
    while (pos < n && buf[pos] != 0xFF) ++pos;
    while (pos < n && buf[pos] == 0xFF) ++pos;
    if (pos >= n) return 0;
    const int64_t code_at = pos;
    const unsigned code = buf[code_at];
    if (IsFrameHeader(code)) {
      if (code_at + 7 >= n) return 0;
      height = static_cast<int>(Be16(buf + code_at + 4));
      width = static_cast<int>(Be16(buf + code_at + 6));
      return 1;
    }
    if (code == 0xD9 || code == 0xDA) return 0;
    if (code_at + 2 >= n) return 0;
    const unsigned len = Be16(buf + code_at + 1);
    if (len < 2) return 0;
    // The length includes its own two bytes: with code_at 3 and len 16 the segment fills 4 to 19,
    // and the walk resumes at 20.
    pos = code_at + 1 + len;
  }
}

}  // namespace korparser
