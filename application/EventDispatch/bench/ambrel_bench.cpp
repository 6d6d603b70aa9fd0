// Forwarding through a real Ambrel: GUI to viewer latency, a live-view start
// burst, and a status burst from the viewer to the GUI. Uses the box's
// socket paths, so run it in the sandbox:
//   tests/sandbox --box build/image/opt/box --bind $PWD --
//       build/application/EventDispatch/bench/ambrel_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "framedpeer/FramedPeer.h"
#include "ipc_message/DisplayStatusTag.h"

namespace {

using framedpeer::Bytes;
using framedpeer::MakeFrame;
using Clock = std::chrono::steady_clock;

// Holds the sockets of the processes around Ambrel plus the Ambrel child itself. pid stays -1
// until the fork, so the destructor signals and reaps only a child that was really started.
struct Box {
  framedpeer::FramedPeer gui_ui, gui, viewer, recorder, host;
  framedpeer::DatagramPeer player;
  pid_t pid = -1;

  bool Start() {
    signal(SIGPIPE, SIG_IGN);
    // The peers listen before the fork, so the child cannot reach for one of these paths while
    // nobody listens there yet.
    if (!gui_ui.Listen("/tmp/server_ui") || !viewer.Listen("/tmp/sd_event2cameraloop") ||
        !recorder.Listen("/tmp/sd_event2camerarecord") ||
        !host.Listen("/tmp/sd_event2streamserver") || !player.Bind("/tmp/IPC_STREAM_MEDIA_PLAYER")) {
      return false;
    }
    ::unlink("/tmp/server_video");
    char* argv[] = {const_cast<char*>(AMBREL_PATH), nullptr};
    pid = ::fork();
    if (pid == 0) {
      // The child's standard streams go to /dev/null, which keeps its printf output out of the
      // benchmark's report.
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(AMBREL_PATH, argv);
      // Reached only when execv fails; _exit ends the child without running the exit handlers and
      // static destructors it copied from the parent.
      _exit(127);
    }
    // The order matters: gui connects first, and Ambrel connects back to /tmp/server_ui when it
    // accepts a GUI client, which is the connection gui_ui waits for.
    return gui.Connect("/tmp/server_video", 5000) && viewer.WaitConnections(1) &&
           gui_ui.WaitConnections(1);
  }
  ~Box() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Started once; stopped (Ambrel with SIGTERM) at exit.
Box* TheBox() {
  static Box box;
  static bool started = [] {
    // The initializer of a static runs once, so later benchmarks reuse the same process. box is
    // complete before this runs, so even exit(1) calls its destructor and stops a child already
    // forked.
    if (!box.Start()) {
      fprintf(stderr, "cannot start Ambrel and its peers (run in the sandbox)\n");
      exit(1);
    }
    return true;
  }();
  (void)started;
  return &box;
}

void Report(benchmark::State& state, std::vector<double>& us) {
  // The median and the last element below need at least one sample.
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  // With 200 sorted samples this reads index 198, with 2000 index 1980.
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["worst_us"] = us.back();
}

void BM_ForwardGuiToViewer(benchmark::State& state) {
  Box* box = TheBox();
  std::vector<double> us;
  uint32_t n = 0;
  for (auto _ : state) {
    // Old frames are dropped before the clock starts, so the wait below counts this iteration's
    // frame alone.
    box->viewer.ClearFrames();
    auto t0 = Clock::now();
    box->gui.SendFrame(0xF0012, ++n & 0xFFFF, Bytes(4, 1));
    if (!box->viewer.WaitFrames(1, 5000)) state.SkipWithError("frame lost");
    double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    us.push_back(t);
    // Google Benchmark takes seconds, while t is in microseconds: 150 becomes 0.00015.
    state.SetIterationTime(t / 1e6);
  }
  Report(state, us);
}
BENCHMARK(BM_ForwardGuiToViewer)->UseManualTime()->Iterations(2000);

// What the GUI sends to start the live view of 62 cameras: 130 frames.
Bytes StartBurst(size_t* count) {
  std::vector<Bytes> frames = {
      MakeFrame(0xF0002, 0xFFFF, Bytes(8, 0)), MakeFrame(0xF0201, 0xFFFF),
      MakeFrame(0xF0609, 0xFFFF), MakeFrame(0xF0204, 62), MakeFrame(0xF0208, 200)};
  // Two frames for each of 62 cameras make 124; with the five above and the one below that is 130,
  // and *count becomes 129. The second argument wraps at 16, while the payload byte keeps the full
  // index.
  for (uint32_t i = 0; i < 62; ++i) {
    frames.push_back(MakeFrame(0xF0001, i % 16, Bytes(1024, static_cast<unsigned char>(i))));
    frames.push_back(MakeFrame(0xF0016, i % 16, Bytes(384, static_cast<unsigned char>(i))));
  }
  frames.push_back(MakeFrame(0xF0205, 62));
  Bytes all;
  for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
  *count = frames.size() - 1;  // 0xF0609 goes to the player only
  return all;
}

void BM_LiveViewStartBurst(benchmark::State& state) {
  Box* box = TheBox();
  size_t count = 0;
  // Built once outside the loop, so framing the burst costs no measured time.
  const Bytes burst = StartBurst(&count);
  std::vector<double> us;
  for (auto _ : state) {
    box->viewer.ClearFrames();
    auto t0 = Clock::now();
    box->gui.Send(burst);
    if (!box->viewer.WaitFrames(count, 5000)) state.SkipWithError("frames lost");
    double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    us.push_back(t);
    state.SetIterationTime(t / 1e6);
  }
  state.counters["frames"] = static_cast<double>(count);
  Report(state, us);
}
BENCHMARK(BM_LiveViewStartBurst)->UseManualTime()->Iterations(200);

void BM_StatusBurstViewerToGui(benchmark::State& state) {
  Box* box = TheBox();
  _DisplayStatusTag tag{};
  Bytes burst;
  for (int i = 0; i < 130; ++i) {
    tag.channel = i % 16;
    // The frame's own channel argument and the one inside the tag are kept equal; both run through
    // 0 to 15.
    Bytes f = MakeFrame(0xC0001, static_cast<uint32_t>(tag.channel), &tag, sizeof(tag));
    burst.insert(burst.end(), f.begin(), f.end());
  }
  std::vector<double> us;
  for (auto _ : state) {
    box->gui_ui.ClearFrames();
    auto t0 = Clock::now();
    box->viewer.Send(burst);
    // Status frames arrive on the connection Ambrel made to the GUI, hence gui_ui and not gui.
    if (!box->gui_ui.WaitFrames(130, 5000)) state.SkipWithError("frames lost");
    double t = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    us.push_back(t);
    state.SetIterationTime(t / 1e6);
  }
  Report(state, us);
}
BENCHMARK(BM_StatusBurstViewerToGui)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
