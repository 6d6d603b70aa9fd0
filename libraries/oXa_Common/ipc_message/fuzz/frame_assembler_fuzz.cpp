// Reassembly of frames from arbitrary bytes in arbitrary pieces: every frame
// given out is sound and no larger than the service's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ipc_message/FrameAssembler.h"
#include "ipc_message/IPC_Header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte sets the piece size.
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  ++data;
  --size;
  FrameAssembler a;
  size_t fed = 0;
  while (fed < size) {
    size_t n = size - fed < piece ? size - fed : piece;
    a.Append(data + fed, n);
    fed += n;
    const unsigned char* f;
    uint32_t len, word;
    FrameAssembler::Result r;
    while ((r = a.Next(&f, &len, &word)) != FrameAssembler::kNeedMore) {
      if (r != FrameAssembler::kFrame) continue;
      IPC_Header h;
      if (len < sizeof(h) || len > FrameAssembler::kMaxFrame) abort();
      memcpy(&h, f, sizeof(h));
      if (h.sync != IPC_HEADER_SYNC || h.total_length != len ||
          h.payload_length + sizeof(h) != len) {
        abort();
      }
    }
    if (a.Buffered() > FrameAssembler::kMaxFrame + piece) abort();
  }
  return 0;
}
