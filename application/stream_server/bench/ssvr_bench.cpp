// Frames from the server's write call to 1, 4 and 16 PC clients on loopback,
// against a plain TCP relay of the same bytes.
//   ssvr_bench [--benchmark_filter=...]
#include "ssvr_test_host.h"

#include <benchmark/benchmark.h>
#include <pcutil/pcutil.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <KorXMessageIO.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const unsigned kPayload = 32 * 1024;  // an 8 Mbit/s stream at 30 frames/s
const uint32_t kWindow = 16;          // frames in flight per client
// Serials from here up mark probe frames. Measured frames count up from 1, so the two ranges stay
// apart for the first 4294901759 frames, and the 1000 probes at most end well before the serial
// wraps.
const uint32_t kProbe = 0xFFFF0000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Binding to port 0 makes the kernel pick a port, which getsockname reads back. The socket is
// closed before returning so that the server can bind the port itself.
uint16_t FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Delivery bookkeeping shared by both benchmarks: per client the last serial
// seen, and the latency of every frame.
struct Tally {
  // Guards every field below: receiving threads write them while the benchmark thread waits on
  // them and reads them.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<uint32_t> last;
  // vector<bool> packs neighbouring clients into shared words, so even writes to different indexes
  // need the lock.
  std::vector<bool> probed;
  void Probed(size_t client) {
    std::lock_guard<std::mutex> l(mu);
    probed[client] = true;
  }
  bool AllProbed() {
    std::lock_guard<std::mutex> l(mu);
    return std::all_of(probed.begin(), probed.end(), [](bool b) { return b; });
  }
  std::vector<int64_t> latencies;
  // Must run before frames can arrive, because Got and Probed index the vectors without a bounds
  // check.
  void Reset(size_t clients) {
    std::lock_guard<std::mutex> l(mu);
    last.assign(clients, 0);
    probed.assign(clients, false);
    latencies.clear();
  }
  void Got(size_t client, uint32_t serial, int64_t sent_ns) {
    // Taken before the lock, so that waiting for the mutex does not count as delivery time.
    int64_t lat = NowNs() - sent_ns;
    std::lock_guard<std::mutex> l(mu);
    last[client] = serial;
    latencies.push_back(lat);
    cv.notify_all();
  }
  // Waits until every client has seen serial.
  void WaitAll(uint32_t serial) {
    std::unique_lock<std::mutex> l(mu);
    // The wait is capped at 10 s, so a client that stops receiving cannot block the caller
    // forever.
    cv.wait_for(l, std::chrono::seconds(10), [&] {
      return std::all_of(last.begin(), last.end(), [&](uint32_t s) { return s >= serial; });
    });
  }
  void Report(benchmark::State& state) {
    std::lock_guard<std::mutex> l(mu);
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = double(latencies[latencies.size() / 2]) / 1000.0;
    // With 200 samples the p50 is element 100 and the p99 element 198 of the sorted list; the
    // index stays below the size for any non-empty list.
    state.counters["p99_us"] = double(latencies[latencies.size() * 99 / 100]) / 1000.0;
  }
};

void Finish(benchmark::State& state, uint32_t frames, int clients, const char* /*name*/) {
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  // Counts the 68-byte header and the payload once per client: with 16 clients a frame adds 32836
  // * 16 = 525376 bytes.
  state.counters["delivered_MB_per_s"] =
      benchmark::Counter(double(frames) * (68 + kPayload) * clients / 1e6, benchmark::Counter::kIsRate);
}

void BM_StreamServer(benchmark::State& state) {
  const int clients = int(state.range(0));
  uint16_t port = FreePort();
  ssvrtest::TestHost host;
  if (!host.Start(port)) {
    state.SkipWithError("server did not start");
    return;
  }
  Tally tally;
  tally.Reset(size_t(clients));
  // Declared after tally, so the clients are destroyed before the tally their callbacks refer to,
  // on the early returns too.
  std::vector<std::unique_ptr<pcutil::Client>> pcs;
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_unique<pcutil::Client>();
    pcutil::Options o;
    // Receiving starts only once the frame callback is set, further down.
    o.start_receivers = false;
    if (c->Login("127.0.0.1", port, "admin", "x", o) != ERR_OK) {
      state.SkipWithError("login failed");
      return;
    }
    size_t index = size_t(i);
    c->SetFrameCallback([&tally, index](const pcutil::Frame& f) {
      // Probes carry no payload, so they must leave before the timestamp is read from it.
      if (f.info.header.serial >= kProbe) {
        tally.Probed(index);
        return;
      }
      int64_t sent;
      std::memcpy(&sent, f.payload.data(), sizeof(sent));
      tally.Got(index, f.info.header.serial, sent);
    });
    c->StartReceivers();
    libssvr_video_stream_enable(host.transport(), 1, 0, c->ClientId(), 1);
    pcs.push_back(std::move(c));
  }
  // The host attaches data sockets after answering their logins.
  for (uint32_t probe = kProbe; !tally.AllProbed() && probe < kProbe + 1000; ++probe) {
    libssvr_input_vs_buffer_stream(host.transport(), 0, 0, ssvrtest::MakeVideoFrame(0, probe, false, nullptr, 0),
                                   SSVR_ALL_CLIENTS, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!tally.AllProbed()) {
    state.SkipWithError("data sockets not attached");
    return;
  }
  std::vector<uint8_t> payload(kPayload, 0x42);
  uint32_t serial = 0;
  for (auto _ : state) {
    ++serial;
    // Serial 17 waits until every client has serial 1, which leaves at most 16 frames in flight.
    // The test also keeps the unsigned subtraction from wrapping for the first 16 serials.
    if (serial > kWindow) tally.WaitAll(serial - kWindow);
    // Stamped after the window wait, so the latency covers only the road from the server call to
    // the client.
    int64_t now = NowNs();
    std::memcpy(payload.data(), &now, sizeof(now));
    // What the front end does per frame: one buffer with header and payload, fanned out.
    IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, serial, false, payload.data(), kPayload);
    libssvr_input_vs_buffer_stream(host.transport(), 0, 0, f, SSVR_VIDEO, 0);
  }
  // Drains the last window, so that its latencies are in the report.
  tally.WaitAll(serial);
  Finish(state, serial, clients, "server");
  tally.Report(state);
  for (auto& c : pcs) c->Close();
  host.Stop();
}

// The floor: one thread writes the same bytes to each client's TCP socket in turn.
void BM_PlainRelay(benchmark::State& state) {
  const int clients = int(state.range(0));
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  listen(ls, 64);
  socklen_t len = sizeof(a);
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len);
  uint16_t port = ntohs(a.sin_port);

  Tally tally;
  tally.Reset(size_t(clients));
  std::vector<int> out, in;
  std::vector<std::thread> readers;
  for (int i = 0; i < clients; ++i) {
    // The kernel completes the handshake from the listen backlog, so one thread can connect and
    // then accept. Doing one pair at a time matches each accepted socket to its reader.
    int c = pcutil::ConnectTcp("127.0.0.1", port);
    int s = accept(ls, nullptr, nullptr);
    int one = 1;
    // Without this, Nagle's algorithm could hold back the last partial segment of a frame until
    // earlier data is acknowledged.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    out.push_back(s);
    in.push_back(c);
    readers.emplace_back([&tally, c, i] {
      std::vector<uint8_t> payload;
      KorxFrameInfo info;
      while (KorxRecvStreamFrame(c, payload, &info) == KORX_READ_OK) {
        int64_t sent;
        std::memcpy(&sent, payload.data(), sizeof(sent));
        tally.Got(size_t(i), info.header.serial, sent);
      }
    });
  }
  std::vector<uint8_t> payload(kPayload, 0x42);
  uint32_t serial = 0;
  for (auto _ : state) {
    ++serial;
    if (serial > kWindow) tally.WaitAll(serial - kWindow);
    int64_t now = NowNs();
    std::memcpy(payload.data(), &now, sizeof(now));
    IVS_BUFFER* f = ssvrtest::MakeVideoFrame(0, serial, false, payload.data(), kPayload);
    unsigned size;
    void* p = f->GetPointer(size);
    // All clients share one timestamp, so a later client's latency includes the writes to those
    // before it.
    for (int s : out) _Rsend(s, p, int(size), 0);
    f->DecRef();
  }
  tally.WaitAll(serial);
  Finish(state, serial, clients, "relay");
  tally.Report(state);
  // Shutdown ends each reader's receive loop so that join returns. The descriptors are closed only
  // afterwards, as the readers use theirs until then.
  for (int s : out) shutdown(s, SHUT_RDWR);
  for (auto& t : readers) t.join();
  for (int s : out) close(s);
  for (int c : in) close(c);
  close(ls);
}

}  // namespace

// Delivery runs on other threads, so rates and the two-second minimum go by wall time, not this
// thread's CPU time.
BENCHMARK(BM_StreamServer)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainRelay)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
