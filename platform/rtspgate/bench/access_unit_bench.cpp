// Cost of turning one packet into an access unit.
#include <benchmark/benchmark.h>

#include <vector>

#include "access_unit_builder.h"

namespace {

std::vector<uint8_t> Frame(uint8_t type, size_t size) {
  std::vector<uint8_t> f = {0, 0, 0, 1, type};
  // Bit 0x10 keeps payload bytes at 16 or more, so no 0 or 1 can form a start code and the frame
  // stays one NAL unit.
  for (size_t i = 0; i < size; ++i) f.push_back(uint8_t(i * 7 + 3) | 0x10);
  return f;
}

// 0x41 & 0x1f is 1, an ordinary slice behind a four-byte start code, so Build takes its in-place
// path and the time is that of scanning.
void BM_InterFrame(benchmark::State& state) {
  rtspgate::AccessUnitBuilder b(rtspgate::VideoCodec::kH264);
  auto frame = Frame(0x41, size_t(state.range(0)));
  for (auto _ : state) {
    b.Build(frame.data(), frame.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InterFrame)->Arg(20000)->Arg(200000);

// 0x65 & 0x1f is 5, a key frame, so each Build copies both stored sets and the frame into the
// builder's buffer.
void BM_KeyFrame(benchmark::State& state) {
  rtspgate::AccessUnitBuilder b(rtspgate::VideoCodec::kH264);
  std::vector<uint8_t> sets = {0, 0, 0, 1, 0x67, 0x42, 0, 0x1e, 0xab, 0, 0, 0, 1, 0x68, 0xce};
  b.SetExtradata(sets.data(), sets.size());
  auto frame = Frame(0x65, size_t(state.range(0)));
  for (auto _ : state) {
    b.Build(frame.data(), frame.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_KeyFrame)->Arg(200000);

}  // namespace

BENCHMARK_MAIN();
