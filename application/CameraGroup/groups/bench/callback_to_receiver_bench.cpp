// Latency from the camera call-back to the receiver: the viewer's video frame
// writer hands a frame to the distributor "LOOP", the stream center's host
// relays it, and a receiver "PLAYER" takes it, as the media player would.
// Each iteration is one frame's way; the frames carry their start time.
//
// By hand, in the sandbox with the box image (the host is started here):
//   tests/sandbox --box build/image/opt/box --bind $PWD --
//       build/application/CameraGroup/callback_to_receiver_bench
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Camera_Stream_Writers.h"
#include "UserStreamDistributor.h"
#include "vessant.h"

namespace {

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Center {
 public:
  Center() {
    m_host = fork();
    if (m_host == 0) {
      execl("/opt/box/bin/shmhost", "shmhost", "/opt/box/config/shmhost.json", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(300 * 1000);
    m_distributor.reset(new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true));
    for (int ch = 0; ch < 9; ++ch) {
      m_contexts.emplace_back();
      m_contexts.back().create_q_distributor(m_distributor.get(), ch, 0);
    }
    m_receiver.reset(new OXA_SHM_SINGLE_CLIENT_RECEIVER("PLAYER", "LOOP"));
    m_queue = dynamic_cast<OXA_SHM_Stream_Queue_Receiver*>(m_receiver->get_receiver());
    m_thread = std::thread([this] { Receive(); });
  }
  ~Center() {
    m_stop = true;
    m_thread.join();
    m_receiver.reset();
    m_distributor.reset();
    kill(m_host, SIGTERM);
    waitpid(m_host, nullptr, 0);
  }

  // One frame through, its latency in seconds.
  double Send(int channel, const std::string& payload) {
    tagVR_CODE_CALLBACK_INFO info{};
    std::string data = payload;
    const int64_t start = NowNs();
    std::memcpy(&data[0], &start, sizeof(start));
    info.data = reinterpret_cast<const uint8_t*>(data.data());
    info.length = static_cast<uint32_t>(data.size());
    info.header.biWidth = 1920;
    info.header.biHeight = 1080;
    info.header.biCompression = IPCamXFourCC('X', '2', '6', '4');
    info.key_frame = data.size() >= (100u << 10) ? 1 : 0;
    const uint64_t before = m_received.load();
    camera_video_stream_write(&m_contexts[static_cast<size_t>(channel)], &info, info.length, false);
    while (m_received.load() == before && !m_stop) std::this_thread::yield();
    return static_cast<double>(m_last_latency_ns.load()) / 1e9;
  }
  bool ready() const { return m_queue != nullptr; }

 private:
  void Receive() {
    while (!m_stop) {
      SHM_FRAME_NODE* node = m_queue->receive_frame_node();
      if (node == nullptr) continue;
      STREAM_FRAME_FORMAT f;
      node->get_frame(f);
      int64_t start = 0;
      if (f.payload != nullptr && f.length >= sizeof(start)) std::memcpy(&start, f.payload, sizeof(start));
      m_last_latency_ns = NowNs() - start;
      node->DecRef();
      ++m_received;
    }
  }

  pid_t m_host = -1;
  std::unique_ptr<OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR> m_distributor;
  std::vector<UserStreamDistributor> m_contexts;
  std::unique_ptr<OXA_SHM_SINGLE_CLIENT_RECEIVER> m_receiver;
  OXA_SHM_Stream_Queue_Receiver* m_queue = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_received{0};
  std::atomic<int64_t> m_last_latency_ns{0};
};

// Frames of a 1080p H.264 stream: about 40 KB, key frames 200 KB (these
// also rewrite the window's stream status file).
void BM_CallbackToReceiver(benchmark::State& state) {
  static Center center;
  if (!center.ready()) {
    state.SkipWithError("no stream center");
    return;
  }
  const std::string payload(static_cast<size_t>(state.range(0)), '\x5a');
  int channel = 0;
  for (auto _ : state) {
    state.SetIterationTime(center.Send(channel, payload));
    channel = (channel + 1) % 9;
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CallbackToReceiver)->Arg(40 << 10)->Arg(200 << 10)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
