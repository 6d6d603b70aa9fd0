// Frame header parsing with the payload checksum, per frame size.
#include <benchmark/benchmark.h>

#include "KorXStreamFrame.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Builds one extended video frame: 36 header bytes, 32 extension bytes, then the payload from
// offset 68.
std::vector<uint8_t> MakeFrame(size_t payload) {
    std::vector<uint8_t> f(68 + payload, 0);
    uint8_t n = 0;
    // The byte wraps modulo 256, and as 31 is odd the pattern runs through all 256 values before
    // it repeats.
    std::generate(f.begin() + 68, f.end(), [&n] { return n += 31; });
    uint32_t v = KORX_FRAME_SYNC;
    std::memcpy(&f[0], &v, 4);
    // The declared length covers the headers too: a payload of 200 gives 268.
    v = uint32_t(f.size());
    std::memcpy(&f[4], &v, 4);
    v = KORX_FRAME_STREAM_DATA;
    std::memcpy(&f[8], &v, 4);
    // Bit 25 is set in KORX_VIDEO_TYPE_MASK, so this type counts as video.
    uint16_t type = 25;
    std::memcpy(&f[14], &type, 2);
    f[32] = KORX_SIZE_INDEX_EXTENDED;
    v = 1920;
    std::memcpy(&f[36], &v, 4);
    v = 1080;
    std::memcpy(&f[40], &v, 4);
    // Must follow the payload fill, or the stored sum would not match.
    v = KorxPayloadSum(f.data() + 68, payload);
    std::memcpy(&f[36 + 28], &v, 4);
    return f;
}

void BM_ParseHeaderAndChecksum(benchmark::State& state) {
    std::vector<uint8_t> frame = MakeFrame(size_t(state.range(0)));
    for (auto _ : state) {
        KorxFrameInfo info;
        // The header goes first: it sets the payload length that the checksum call uses.
        KorxFrameCheck check = KorxParseFrameHeader(frame.data(), &info);
        KorxParseFrameExtension(frame.data() + 36, &info);
        bool ok = KorxChecksumPasses(info.extension.checksum, frame.data() + 68, info.payload_length);
        benchmark::DoNotOptimize(check);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
// A payload of 200 is summed whole; 4000 and 150000 both sum only 256 bytes, the first and last
// 128.
BENCHMARK(BM_ParseHeaderAndChecksum)->Arg(200)->Arg(4000)->Arg(150000);

void BM_ParseWholeFrame(benchmark::State& state) {
    std::vector<uint8_t> frame = MakeFrame(size_t(state.range(0)));
    for (auto _ : state) {
        KorxFrameInfo info;
        const uint8_t* payload;
        KorxFrameCheck check = KorxParseFrame(frame.data(), frame.size(), &info, &payload);
        bool ok = KorxChecksumPasses(info.extension.checksum, payload, info.payload_length);
        benchmark::DoNotOptimize(check);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseWholeFrame)->Arg(150000);

}  // namespace

BENCHMARK_MAIN();
