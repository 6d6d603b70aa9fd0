// Fuzzes the dispatch of hotplug event records: any 668 bytes a local peer
// could write, against the line A and line B windows with a recording host.

#include <QApplication>
#include <cstring>

#include "devtest/Profiles.h"
#include "devtest_test_support.h"
#include "private_box.h"

// Qt keeps its platform, font and style data for the process's life.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
         "leak:libqoffscreen.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

namespace {
QApplication* g_app = nullptr;
// Left at exit: they must not outlive the application in a static destructor.
devtest_test::Bench* g_bench[2] = {};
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
    delete g_bench[0];
    delete g_bench[1];
    g_bench[0] = new devtest_test::Bench(devtest::kDevtest);
    g_bench[1] = new devtest_test::Bench(devtest::kDevtestB);
  }
  char record[sizeof(devtest::HotplugIpcEvent)] = {};
  std::memcpy(record, data, size < sizeof record ? size : sizeof record);
  devtest_test::Bench& bench = *g_bench[size % 2];
  bench.window->mReceived_Hotplug(record);
  bench.host.log.clear();
  return 0;
}
