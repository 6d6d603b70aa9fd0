// The video frame writer's hot path: record, one payload copy, hand-over.
#include <benchmark/benchmark.h>

#include <string>

#include "Camera_Stream_Writers.h"
#include "UserStreamDistributor.h"
#include "vessant/SHM_Stream_Distributor.h"

namespace {

// Accepts a frame and returns 1 at once, so the benchmark needs no stream center and no receiver.
class Null_Distributor : public OXA_SHM_Stream_Distributor {
 public:
  static constexpr bool kStandIn = true;
  Null_Distributor() : SHM_Payload_Owner_Seal(this) {}
  using OXA_SHM_Stream_Distributor::distribute_frame;
  int distribute_frame(STREAM_FRAME_FORMAT*) override { return 1; }
};

void BM_VideoWrite(benchmark::State& state) {
  Null_Distributor distributor;
  UserStreamDistributor ctx;
  ctx.distributor = &distributor;
  // 4 MiB lies above the largest payload, 2 MiB, so no run measures the size refusal.
  ctx.page_size = 4 << 20;
  std::string payload(static_cast<size_t>(state.range(0)), 'x');
  // The key flag stays 0 and no key frame is asked for, so frames pass without a status update.
  tagVR_CODE_CALLBACK_INFO info{};
  info.data = reinterpret_cast<const uint8_t*>(payload.data());
  info.length = static_cast<uint32_t>(payload.size());
  info.header.biCompression = IPCamXFourCC('H', 'E', 'V', 'C');
  for (auto _ : state) benchmark::DoNotOptimize(camera_video_stream_write(&ctx, &info, info.length, false));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VideoWrite)->Arg(16 << 10)->Arg(256 << 10)->Arg(2 << 20);

}  // namespace

BENCHMARK_MAIN();
