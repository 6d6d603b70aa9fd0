#include "mxpegparser.h"

#include "jpegparser.h"

namespace korparser {

namespace {
bool SkipsPayload(unsigned code) {
  return code == 0xC4 || code == 0xDB || code == 0xDD || (code >= 0xE0 && code <= 0xEF) ||
         code == 0xFE || code == 0xDA;
}
}  // namespace

int mxpegparser::parser(unsigned char* buf, int size) {
  if (buf == nullptr || size < 1) return 0;
  const int64_t n = size;
  int64_t pos = 0;
  for (;;) {
    if (pos == n) return 1;  // ran out right after a marker or a segment
    while (pos < n && buf[pos] != 0xFF) ++pos;
    if (pos >= n - 1) return 0;  // no marker, or 0xFF as the last byte
    const unsigned code = buf[pos + 1];
    pos += 2;
    if (code == 0xD8) continue;
    if (code != 0xC0 && !SkipsPayload(code)) return 1;  // ends the scan
    if (pos == n) return 1;
    if (pos + 2 > n) return 0;
    const unsigned len = Be16(buf + pos);
    // A length below 2 would step backwards; the frame header needs its
    // precision, height and width.
    if (len < 2) return 0;
    if (pos + len > n) return 0;
    if (code == 0xC0) {
      if (len - 2 < 5) return 0;
      const unsigned char* payload = buf + pos + 2;
      height = static_cast<int32_t>(Be16(payload + 1));
      width = static_cast<int32_t>(Be16(payload + 3));
    }
    pos += len;
  }
}

}  // namespace korparser
