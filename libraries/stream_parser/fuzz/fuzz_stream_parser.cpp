// StreamParser and StreamParserV2 on arbitrary buffers of three streams, so
// that a stream's remembered codec and readers carry over between buffers.
// Input: records of [stream (1 byte)][length (2 bytes)][bytes]. Each stream
// keeps one buffer (its address is the stream); the bytes past each call's
// length are poisoned, so any read beyond it is reported.

#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>

#include "KorStreamParser.h"

namespace {
constexpr size_t kCapacity = 65536 + 16;
unsigned char g_buffers[3][kCapacity];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  while (pos + 3 <= size) {
    const int stream = data[pos] % 3;
    const bool v2 = data[pos] & 0x80;
    size_t n = (static_cast<size_t>(data[pos + 1]) << 8) | data[pos + 2];
    pos += 3;
    if (n > size - pos) n = size - pos;
    unsigned char* buf = g_buffers[stream];
    ASAN_UNPOISON_MEMORY_REGION(buf, kCapacity);
    memcpy(buf, data + pos, n);
    ASAN_POISON_MEMORY_REGION(buf + n, kCapacity - n);
    pos += n;
    if (v2) {
      StreamInfoV2 out;
      memset(&out, 0, sizeof out);  // the VOL fields are written only for MPEG-4 with a VOL copy
      if (StreamParserV2(buf, static_cast<unsigned>(n), &out) && out.volHeader != nullptr &&
          out.volHeaderSize > 0) {
        volatile unsigned char x = out.volHeader[out.volHeaderSize - 1];
        (void)x;
      }
    } else {
      StreamInfo out;
      StreamParser(buf, static_cast<unsigned>(n), &out);
    }
    ASAN_UNPOISON_MEMORY_REGION(buf, kCapacity);
  }
  return 0;
}
