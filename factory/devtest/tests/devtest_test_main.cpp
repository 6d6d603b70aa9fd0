// GoogleTest inside a QApplication: offscreen for logic, or an Xvfb screen of
// the test's own (DEVTEST_TEST_SCREEN=WxH) for geometry and screenshots.

#include <gtest/gtest.h>

#include <QApplication>

#include "devtest/DeviceState.h"
#include "testscreen/QtLeakSuppressions.h"
#include "testscreen/TestScreen.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
#ifdef DEVTEST_TEST_SCREEN
  if (!listing && !testscreen::StartXvfbScreen(DEVTEST_TEST_SCREEN)) {
    fprintf(stderr, "cannot start Xvfb at %s\n", DEVTEST_TEST_SCREEN);
    return 1;
  }
#endif
  if (listing || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  devtest::InitResources();
  return RUN_ALL_TESTS();
}
