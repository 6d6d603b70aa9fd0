// By hand: streams a URL through librtspgate with a counting call-back and
// prints the time to the first key frame and the CPU time per second.
//   rtspgate_count URL [seconds] [mode]
#include <dlfcn.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "rtspgate/rtsp_gate_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The library's reader thread writes these fields while main reads them, hence the atomics.
class Counter : public CIPCamXObjectCallback {
 public:
  int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void*) override {
    // A default time_point means that no key frame has come yet, so only the first one leaves its
    // time.
    if (info->key_frame && first_key.load() == Clock::time_point{}) first_key = Clock::now();
    frames++;
    bytes += info->length;
    return 1;
  }
  std::atomic<Clock::time_point> first_key{Clock::time_point{}};
  std::atomic<long> frames{0};
  std::atomic<long> bytes{0};
};

// User plus system time of the whole process, so the threads the library starts are counted too.
double CpuSeconds() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL [seconds] [mode]\n", argv[0]);
    return 2;
  }
  int seconds = argc > 2 ? atoi(argv[2]) : 10;
  int mode = argc > 3 ? atoi(argv[3]) : RTSPGATE_TRANSPORT_TCP;
  void* lib = dlopen(RTSPGATE_LIBRARY, RTLD_NOW);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  auto create = reinterpret_cast<PFN_CreateKSR>(dlsym(lib, "CreateKSR"));
  auto release = reinterpret_cast<PFN_ReleaseKSR>(dlsym(lib, "ReleaseKSR"));
  RtspGateClient* client = create();
  Counter counter;
  double cpu0 = CpuSeconds();
  auto t0 = Clock::now();
  if (!client->Open(argv[1], "", "", mode, 0, 0, &counter, 30)) {
    fprintf(stderr, "open failed\n");
    return 1;
  }
  // Polling does not blur the result, because the call-back itself stamps the time; the loop gives
  // up 30 seconds after t0.
  while (counter.first_key.load() == Clock::time_point{} && Clock::now() - t0 < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double first_key_ms =
      std::chrono::duration<double, std::milli>(counter.first_key.load() - t0).count();
  // Splits the CPU cost: cpu0 to cpu1 covers connecting and the wait for a key frame, cpu1 to cpu2
  // the running stream only.
  double cpu1 = CpuSeconds();
  auto t1 = Clock::now();
  // Frames that arrived before the measured interval are subtracted below.
  long frames0 = counter.frames;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double cpu2 = CpuSeconds();
  double wall = std::chrono::duration<double>(Clock::now() - t1).count();
  long frames = counter.frames - frames0;
  // Must come before counter goes out of scope: the reader thread calls into it until Close has
  // joined that thread.
  client->Close();
  release(client);
  printf("first key frame after %.1f ms (open+setup cpu %.3f s)\n", first_key_ms, cpu1 - cpu0);
  printf("%ld frames, %.1f MB in %.2f s: cpu %.4f s per second of stream\n", frames,
         double(counter.bytes) / 1e6, wall, (cpu2 - cpu1) / wall);
  return 0;
}
