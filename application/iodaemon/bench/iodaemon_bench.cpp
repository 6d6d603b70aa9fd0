// Plug-to-report time for a ready stick, and the all-status reply while a
// port that never becomes ready sits in the queue. Run by hand; the daemon's
// printouts go to /dev/null, so ask for the report in a file:
//   iodaemon_bench --benchmark_out=/tmp/iodaemon_bench.txt --benchmark_out_format=console
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include "../tests/fake_board.h"
#include "../tests/fake_tree.h"
#include "plug_ports.h"

namespace {

using namespace iodaemon_test;

class CountingSink : public Abstract_CallBack_Update {
 public:
  void update(const void*, int) override {}
  void global_update(const void*, int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cv_.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

std::string TreeRoot() { return "/tmp/iodaemon-bench-" + std::to_string(::getpid()); }

// The fixture's board on the real clock, its sink counting.
struct Bench : BoardFixture {
  FakeTree tree{TreeRoot()};
  CountingSink counter;
  Bench() : BoardFixture(TreeRoot(), &oxa::SystemClock()) {
    Abstract_IO_Interface::cb = &counter;
    std::freopen("/dev/null", "w", stdout);  // the daemon's printouts
  }
};

const std::string kAdd = "add@/devices/platform/f9100000.u2host/usb1/1-1/1-1.3/1-1.3:1.0";
const std::string kRemove = "remove@/devices/platform/f9100000.u2host/usb1/1-1/1-1.3/1-1.3:1.0";

void BM_UeventToAddBroadcast(benchmark::State& state) {
  Bench b;
  b.tree.AddStick(1, 3);
  Vantrel_Trevik_Plug_Port_Composite ports(b.seams);
  int seen = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ports.handle_uevent(kAdd.c_str(), static_cast<int>(kAdd.size() + 1));
    if (!b.counter.WaitFor(++seen)) state.SkipWithError("no add broadcast");
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    ports.handle_uevent(kRemove.c_str(), static_cast<int>(kRemove.size() + 1));
    ++seen;  // the remove broadcast
  }
}
BENCHMARK(BM_UeventToAddBroadcast)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AllStatusWithAStuckPort(benchmark::State& state) {
  Bench b;
  b.tree.AddUsb(1, 3, "0781", "5567", {}, 0);  // never gets interfaces
  Vantrel_Trevik_Plug_Port_Composite ports(b.seams);
  ports.handle_uevent(kAdd.c_str(), static_cast<int>(kAdd.size() + 1));
  char msg[HOTPLUG_ALL_DEV_SIZE];
  for (auto _ : state) {
    ports.build_all_status(msg);
    benchmark::DoNotOptimize(msg);
  }
  if (ports.queue()->count() != 1) state.SkipWithError("the port left the queue");
}
BENCHMARK(BM_AllStatusWithAStuckPort)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
