// Fuzzes the dispatch of hotplug event records: any 668 bytes a local peer
// could write, against the line A and line B windows with a recording host.

#include <QApplication>
#include <cstring>
#include <memory>

#include "devtest/Profiles.h"
#include "devtest_test_support.h"
#include "private_box.h"

namespace {
QApplication* g_app = nullptr;
std::unique_ptr<devtest_test::Bench> g_bench[2];
int g_runs = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  oxa_fuzz::EnterPrivateBox();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  g_app = new QApplication(*argc, *argv);
  devtest::InitResources();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Panels replaced by events stay in memory until the window goes: a fresh
  // window now and then keeps the run small.
  if (g_runs++ % 256 == 0) {
    g_bench[0].reset();
    g_bench[1].reset();
    g_bench[0] = std::make_unique<devtest_test::Bench>(devtest::kDevtest);
    g_bench[1] = std::make_unique<devtest_test::Bench>(devtest::kDevtestB);
  }
  char record[sizeof(devtest::HotplugIpcEvent)] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  devtest_test::Bench& bench = *g_bench[size % 2];
  bench.window->mReceived_Hotplug(record);
  bench.host.log.clear();
  return 0;
}
