// Fuzzes the UiMessage parser: raw received frames, header and payload
// pairs, and well-formed frames of the known codes with random payloads.
#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ipc_message/IPC_Header.h"
#include "ipc_message/UiMessage.h"

namespace {
const uint32_t kCodes[] = {0xF0001, 0xF0002, 0xF0003, 0xF0005, 0xF0009, 0xF0010, 0xF0011,
                           0xF0012, 0xF0101, 0xF0104, 0xF0105, 0xF010F, 0xF0201, 0xF0405,
                           0xF0509, 0xF0607, 0xF0609, 0xF0701, 0xF0702, 0xF0801, 0xF0802,
                           0xF0804, 0xF0805, 0xC0001};

void Use(const UiMessage& m) {
  volatile size_t sink = m.ToString().size() + m.FrameLength() + m.IsCameraCommand();
  (void)sink;
  if (m.IsValid() && m.FrameLength() >= IPC_HEADER_SIZE) {
    volatile unsigned char last = m.Frame()[m.FrameLength() - 1];
    (void)last;
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = 3;  // the refusals would drown the run
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  // Exact-size copy so that any over-read is seen.
  std::vector<uint8_t> buf(rest, rest + n);
  if (mode == 0) {
    UiMessage m(buf.empty() ? nullptr : buf.data(), static_cast<unsigned>(buf.size()));
    Use(m);
  } else if (mode == 1) {
    if (n < sizeof(IPC_Header)) return 0;
    IPC_Header h;
    memcpy(&h, rest, sizeof(h));
    std::vector<uint8_t> payload(rest + sizeof(h), rest + n);
    // The caller's side of the contract: payload_length bytes at the pointer
    // when the header is small enough to be taken at all.
    if (h.payload_length <= IPC_MAX_FRAME_LENGTH && payload.size() < h.payload_length) {
      payload.resize(h.payload_length);
    }
    UiMessage m(h, payload.empty() ? nullptr : payload.data());
    Use(m);
  } else {
    if (n < 5) return 0;
    uint32_t value;
    memcpy(&value, rest + 1, 4);
    const uint32_t code = kCodes[rest[0] % (sizeof(kCodes) / sizeof(kCodes[0]))];
    IPC_Header h = IpcHeaderMake(code, value % 16, static_cast<uint32_t>(n - 5));
    std::vector<uint8_t> frame(sizeof(h) + n - 5);
    memcpy(frame.data(), &h, sizeof(h));
    memcpy(frame.data() + sizeof(h), rest + 5, n - 5);
    UiMessage m(frame.data(), static_cast<unsigned>(frame.size()));
    Use(m);
  }
  return 0;
}
