// GoogleTest inside a QApplication: offscreen for logic, or an Xvfb screen of
// the test's own (DEVTEST_TEST_SCREEN=WxH) for geometry and screenshots.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <string>

#include "devtest/DeviceState.h"
#include "oxa/run_program.h"

extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
         "leak:libqoffscreen.so\n"
         "leak:libqxcb.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

#ifdef DEVTEST_TEST_SCREEN
namespace {
int g_xvfb = -1;
void StopXvfb() {
  if (g_xvfb > 0) {
    ::kill(g_xvfb, SIGTERM);
    oxa::WaitProgram(g_xvfb);
  }
}

bool StartXvfb(const char* size) {
  const int display = 100 + static_cast<int>(::getpid() % 800);
  const std::string name = ":" + std::to_string(display);
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
  g_xvfb = oxa::StartProgram({"Xvfb", name, "-screen", "0", std::string(size) + "x24", "-nolisten", "tcp"});
  if (g_xvfb < 0) return false;
  std::atexit(StopXvfb);
  QElapsedTimer clock;
  clock.start();
  struct stat st;
  while (::stat(socket.c_str(), &st) != 0) {
    if (clock.elapsed() > 60000) return false;
    QThread::msleep(20);
  }
  qputenv("DISPLAY", name.c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  return true;
}
}  // namespace
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
#ifdef DEVTEST_TEST_SCREEN
  if (!listing && !StartXvfb(DEVTEST_TEST_SCREEN)) {
    fprintf(stderr, "cannot start Xvfb at %s\n", DEVTEST_TEST_SCREEN);
    return 1;
  }
#endif
  if (listing || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  devtest::InitResources();
  return RUN_ALL_TESTS();
}
