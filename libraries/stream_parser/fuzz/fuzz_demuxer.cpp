// The MPEG-TS demultiplexer on arbitrary bytes. The first byte picks the
// layout: raw bytes, or 188-byte pieces of the input each made a transport
// packet in a 192-byte unit (so that tables and PES headers are reached);
// the second byte the chunk size in units. Every chunk is an exact heap copy.

#include <cstdint>
#include <cstring>
#include <vector>

#include "KorStreamParser.h"
#include "tts.h"

namespace {
int Sink(void*, DEMUXEDPACKET* p) {
  volatile unsigned char x = 0;
  for (int i = 0; i < p->length; ++i) x ^= p->payload[i];
  (void)x;
  return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool packetise = data[0] & 1;
  const size_t chunkUnits = 1 + data[1] % 16;
  const size_t chunkExtra = data[1] % 7;
  data += 2;
  size -= 2;

  std::vector<unsigned char> stream;
  if (packetise) {
    for (size_t i = 0; i < size; i += 187) {
      const size_t n = size - i < 187 ? size - i : 187;
      stream.insert(stream.end(), {0, 0, 0, 0, 0x47});
      stream.insert(stream.end(), data + i, data + i + n);
      stream.insert(stream.end(), 187 - n, 0xFF);
    }
  } else {
    stream.assign(data, data + size);
  }

  DEMUXERPARAMS params = {};
  params.structVersion = 3;
  params.videoCallback = Sink;
  params.audioCallback = Sink;
  IStreamDemux* d = TTS::Create(params);
  if (d == nullptr) return 0;
  const size_t chunk = chunkUnits * 192 + chunkExtra;
  for (size_t pos = 0; pos < stream.size(); pos += chunk) {
    const size_t n = stream.size() - pos < chunk ? stream.size() - pos : chunk;
    std::vector<unsigned char> copy(stream.begin() + static_cast<long>(pos),
                                    stream.begin() + static_cast<long>(pos + n));
    DATAPACKET p{copy.data(), static_cast<uint32_t>(copy.size())};
    d->StreamDemux(&p);
  }
  delete d;
  return 0;
}
