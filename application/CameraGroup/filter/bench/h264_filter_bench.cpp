// The frame filter on 1080p-sized frames, in bytes of frame per second.
#include <benchmark/benchmark.h>

#include "H264_filter.h"
#include "../tests/h264_frame_builder.h"

namespace {

// A frame of `payload` bytes as a camera of the family sends it: start marker
// or closing group, metadata blocks, footer.
Bytes camera_frame(size_t payload, bool marker) {
  Frame_Builder b;
  if (marker) b.raw({185, 186, 187, 188, 189});
  b.raw(plain_data(payload, 42));
  if (!marker) {
    b.chain(Chain::Text9, 40).group(175, 0x01020304, 0x05060708, 142);
  }
  b.record10000().record10004();
  b.chain(Chain::Text123, 64).chain(Chain::Hdr111, 32).mask(200).footer(true);
  return b.bytes();
}

void run(benchmark::State& state, size_t payload, bool marker) {
  Bytes frame = camera_frame(payload, marker);
  for (auto _ : state) {
    // Descrambling flips the same bytes each round; the work per frame is
    // the same either way.
    H264_filter filter;
    int len = 0;
    unsigned char* p = filter.data_remove_264(frame.data(), int(frame.size()), 1920, 1080, &len, 1);
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// Typical 1080p H.264 at 4-8 Mbit/s: I frames around 200 KB, P frames 15 KB.
void BM_Filter_IFrame_Marker(benchmark::State& s) { run(s, 200 * 1024, true); }
void BM_Filter_PFrame_Marker(benchmark::State& s) { run(s, 15 * 1024, true); }
void BM_Filter_IFrame_Closing(benchmark::State& s) { run(s, 200 * 1024, false); }
void BM_Filter_PFrame_Closing(benchmark::State& s) { run(s, 15 * 1024, false); }

}  // namespace

BENCHMARK(BM_Filter_IFrame_Marker);
BENCHMARK(BM_Filter_PFrame_Marker);
BENCHMARK(BM_Filter_IFrame_Closing);
BENCHMARK(BM_Filter_PFrame_Closing);
BENCHMARK_MAIN();
