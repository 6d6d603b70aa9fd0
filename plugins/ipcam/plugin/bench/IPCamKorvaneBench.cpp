// Video frames per second from the test camera through the plug-in's video
// call-back, 1080p H.264 with direct delivery. Run by hand; it makes its
// test stream with ffmpeg in a temporary folder.
#include <benchmark/benchmark.h>

#include "../tests/PluginLoader.h"
#include "korcam.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

// Counts what the plug-in delivers. The atomics let the benchmark thread read while the call-back
// adds, and bytes is raised before frames, so a frame that shows in the count already has its
// length in the total.
class Counter : public CIPCamXObjectCallback {
public:
    int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* f, void*) override {
        bytes += f->length;
        frames.fetch_add(1);
        return 1;
    }
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
};

void BM_FramesThroughTheCallBack1080p(benchmark::State& state) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char dir[] = "/tmp/korbenchXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string path = std::string(dir) + "/1080p.h264";
    if (!korcam::MakeH264(path, 1920, 1080, 50, 25, 12)) {
        state.SkipWithError("ffmpeg failed");
        return;
    }
    korcam::Config config;
    config.h264_path = path;
    config.frame_interval_ms = 0;  // as fast as the connection takes them
    config.width = 1920;
    config.height = 1080;
    korcam::Camera cam(config);
    cam.Start();
    IPCamPlugin plugin(IPCAM_KORVANE_SO);
    LoginRecorder login;
    Counter counter;
    CONNECT_INFO info;
    info.cmd_port = cam.port();
    std::strcpy(info.user, "admin");
    std::strcpy(info.password, "secret");
    IIPCamXObject* object = nullptr;
    IPCAMX_HANDLE h = plugin.Connect(&info, &login, &object);
    // Connect hands back a handle before the login has ended, so results[0] is read only once Wait
    // has succeeded.
    if (!login.Wait() || login.results[0] != 0) {
        state.SkipWithError("login failed");
        plugin.Disconnect(h);
        return;
    }
    // The receiver is registered before the stream is requested, so the first frames are counted
    // too.
    object->RegCallback(&counter);
    object->video->Set_Buffer_Msec(0);
    object->video->GetStream(true, 0, nullptr);
    const uint64_t batch = uint64_t(state.range(0));
    uint64_t start_frames = 0, start_bytes = 0;
    for (auto _ : state) {
        // Each iteration waits for a fresh batch: starting at 1200 frames with a batch of 200, it
        // ends at 1400 or slightly above.
        start_frames = counter.frames;
        while (counter.frames < start_frames + batch) {
            usleep(100);
        }
    }
    state.SetBytesProcessed(int64_t(counter.bytes.load() - start_bytes));
    state.counters["bytes/frame"] = double(counter.bytes.load()) / double(counter.frames.load());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * batch), benchmark::Counter::kIsRate);
    // counter and login live on this stack, so the plug-in must let go of them before the function
    // returns.
    plugin.Disconnect(h);
    cam.Stop();
    unlink(path.c_str());
    rmdir(dir);
}
// The benchmark thread mostly sleeps in usleep, so the rate has to rest on wall time, not on its
// CPU time.
BENCHMARK(BM_FramesThroughTheCallBack1080p)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
